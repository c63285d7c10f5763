#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/keys.hpp"
#include "platform/p2p/noise.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p {
inline constexpr std::string_view kNoiseProtocol = "/noise";
inline constexpr std::string_view kNoiseSignaturePrefix = "noise-libp2p-static-key:";

/// A byte stream encrypted with the transport ciphers of a finished Noise handshake, in frames of a
/// 2-byte big-endian length.
class SecureChannel final : public ByteStream {
 public:
  SecureChannel(std::unique_ptr<ByteStream> inner, noise::CipherState send, noise::CipherState receive);
  asio::awaitable<Result<void>> write_all(ByteView data) override;
  /// Seals the parts straight from where they lie, frames spanning parts as they come.
  asio::awaitable<Result<void>> write_parts(std::span<const ByteView> parts) override;
  asio::awaitable<Result<void>> close_write() override;
  void reset() override;

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override;

 private:
  /// Reads until a whole frame starts at `in_pos_`; gives its sealed size.
  asio::awaitable<Result<std::size_t>> fill_frame();

  std::unique_ptr<ByteStream> inner_;
  noise::CipherState send_;
  noise::CipherState receive_;
  // Bytes read from the connection lie in in_[in_pos_, in_end_); frames before in_pos_ were opened
  // in place, and the plaintext of the last one still to be read is in_[plain_pos_, plain_end_).
  // in_'s size is only room.
  Bytes in_;
  std::size_t in_pos_ = 0;
  std::size_t in_end_ = 0;
  std::size_t plain_pos_ = 0;
  std::size_t plain_end_ = 0;
  std::optional<Error> read_error_;
  Bytes out_;
  std::vector<ByteView> frame_parts_;  // what the frame being sealed takes from each part
};

struct Secured {
  std::unique_ptr<SecureChannel> channel;
  PeerId remote;
};

/// Runs the Noise XX handshake with the libp2p identity payload over `inner` (after "/noise" was
/// negotiated). Fails with Crypto for a bad identity signature and PeerMismatch when `expected` is
/// given and the remote is someone else.
asio::awaitable<Result<Secured>> secure(std::unique_ptr<ByteStream> inner, const Keypair& identity, bool initiator,
                                        std::optional<PeerId> expected);

/// Reads one 2-byte-length handshake frame.
asio::awaitable<Result<Bytes>> read_noise_frame(ByteStream& stream);
}  // namespace platform::p2p
