#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p {
namespace yamux {
class Stream;
}

/// A negotiated protocol stream for code outside the swarm's strand: every operation hops onto the
/// strand. Dropping it finishes our side (the peer still reads what was written); data the peer
/// sends after that is refused.
class ProtocolStream {
 public:
  ProtocolStream(asio::any_io_executor strand, std::unique_ptr<yamux::Stream> inner, PeerId peer, std::string protocol);
  ~ProtocolStream();
  ProtocolStream(const ProtocolStream&) = delete;
  ProtocolStream& operator=(const ProtocolStream&) = delete;

  const PeerId& peer() const { return peer_; }
  const std::string& protocol() const { return protocol_; }

  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out);
  /// Closed when the stream ends first.
  asio::awaitable<Result<void>> read_exact(std::span<std::uint8_t> out);
  /// A zero-byte write is an error.
  asio::awaitable<Result<void>> write_all(ByteView data);
  /// Waits until everything written has gone to the connection.
  asio::awaitable<Result<void>> flush();
  /// Finishes our side now.
  asio::awaitable<Result<void>> close();
  /// Aborts both directions.
  void reset();

 private:
  asio::any_io_executor strand_;
  std::unique_ptr<yamux::Stream> inner_;  // touched on the strand only
  PeerId peer_;
  std::string protocol_;
};
}  // namespace platform::p2p
