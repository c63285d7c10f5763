/*
 * Bounds the handshake steps of the relay protocol in time and size. Deadline guards a block of
 * reads and writes by resetting the stream when its timer expires, and open_within races stream
 * negotiation against a timer. The read and write functions move whole length-prefixed messages,
 * so callers see either a decoded message or an error.
 */
#include "relay_io.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "platform/async/signal.hpp"
#include "platform/p2p/identify.hpp"

namespace platform::p2p::relay::detail {
// The handler shares ownership of the flags but holds the stream by raw pointer, so the stream
// must outlive this object.
Deadline::Deadline(const asio::any_io_executor& executor, std::chrono::milliseconds timeout, ByteStream& stream)
    : timer_(executor, timeout) {
  timer_.async_wait([state = state_, raw = &stream](const std::error_code& ec) {
    if (ec || !state->armed) return;
    state->fired = true;
    raw->reset();
  });
}

Deadline::~Deadline() {
  // Cancelling cannot recall a handler that is already queued with success, so this flag is what
  // keeps it from touching the stream.
  state_->armed = false;
  timer_.cancel();
}

asio::awaitable<Result<std::unique_ptr<yamux::Stream>>> open_within(std::shared_ptr<Swarm> swarm, ConnectionId id,
                                                                    std::string_view protocol,
                                                                    std::chrono::milliseconds timeout) {
  struct Race {
    std::optional<Result<std::unique_ptr<yamux::Stream>>> result;
    bool abandoned = false;
    platform::async::Signal done;
  };
  const auto executor = swarm->executor();
  auto race = std::make_shared<Race>();
  std::vector<std::string> wanted{std::string(protocol)};
  // Everything is captured by value because negotiation may still be running after the caller has
  // timed out and returned.
  asio::co_spawn(
      executor,
      [swarm, id, wanted, race]() -> asio::awaitable<void> {
        auto opened = co_await swarm->open_stream_on(id, wanted);
        if (race->abandoned) {
          if (opened) (*opened)->reset();
          co_return;
        }
        race->result = std::move(opened);
        race->done.notify();
      },
      asio::detached);
  asio::steady_timer timer(executor, timeout);
  timer.async_wait([race](const std::error_code& ec) {
    if (!ec) race->done.notify();
  });
  co_await race->done.wait();
  timer.cancel();
  // The result decides, not who woke the wait: a stream that arrived together with the timer is
  // still returned.
  if (!race->result) {
    race->abandoned = true;
    co_return std::unexpected(make_error(ErrorKind::Timeout, "stream negotiation took too long"));
  }
  co_return std::move(*race->result);
}

namespace {
template <typename M, typename Decode>
asio::awaitable<Result<M>> read_message(ByteStream& stream, Decode decode) {
  auto bytes = co_await read_length_prefixed(stream, kMaxMessageSize);
  if (!bytes) co_return std::unexpected(bytes.error());
  co_return decode(*bytes);
}

asio::awaitable<Result<void>> write_bytes(ByteStream& stream, Bytes encoded) {
  // Checked before anything is sent, so an oversized message leaves the stream untouched.
  if (encoded.size() > kMaxMessageSize)
    co_return std::unexpected(make_error(ErrorKind::TooLarge, "relay message over the bound"));
  co_return co_await write_length_prefixed(stream, encoded);
}
}  // namespace

asio::awaitable<Result<HopMessage>> read_hop(ByteStream& stream) {
  return read_message<HopMessage>(stream, [](ByteView b) { return decode_hop(b); });
}

asio::awaitable<Result<StopMessage>> read_stop(ByteStream& stream) {
  return read_message<StopMessage>(stream, [](ByteView b) { return decode_stop(b); });
}

asio::awaitable<Result<void>> write(ByteStream& stream, const HopMessage& message) {
  return write_bytes(stream, encode(message));
}

asio::awaitable<Result<void>> write(ByteStream& stream, const StopMessage& message) {
  return write_bytes(stream, encode(message));
}
}  // namespace platform::p2p::relay::detail
