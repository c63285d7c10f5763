#pragma once

#include <chrono>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/relay_message.hpp"
#include "platform/p2p/swarm.hpp"

namespace platform::p2p::relay::detail {
/// Resets `stream` when `timeout` passes before this object goes away; a silent peer cannot hold a
/// handshake open.
class Deadline {
 public:
  Deadline(const asio::any_io_executor& executor, std::chrono::milliseconds timeout, ByteStream& stream);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  bool fired() const { return state_->fired; }

 private:
  struct State {
    bool armed = true;
    bool fired = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  asio::steady_timer timer_;
};

/// Opens a stream for `protocol` on connection `id`, giving up after `timeout` (a stream that
/// arrives later is reset).
asio::awaitable<Result<std::unique_ptr<yamux::Stream>>> open_within(std::shared_ptr<Swarm> swarm, ConnectionId id,
                                                                    std::string_view protocol,
                                                                    std::chrono::milliseconds timeout);

/// One uvarint-framed message of at most kMaxMessageSize bytes.
asio::awaitable<Result<HopMessage>> read_hop(ByteStream& stream);
asio::awaitable<Result<StopMessage>> read_stop(ByteStream& stream);
asio::awaitable<Result<void>> write(ByteStream& stream, const HopMessage& message);
asio::awaitable<Result<void>> write(ByteStream& stream, const StopMessage& message);
}  // namespace platform::p2p::relay::detail
