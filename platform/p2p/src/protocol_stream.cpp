/*
 * Lets code on other executors use a yamux stream that may only be touched on its own strand. Each
 * awaitable call spawns a small coroutine on the strand, waits for its result and passes that back
 * to the caller. The inner stream is owned here but also destroyed on the strand.
 */
#include "platform/p2p/protocol_stream.hpp"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/yamux.hpp"

namespace platform::p2p {
ProtocolStream::ProtocolStream(asio::any_io_executor strand, std::unique_ptr<yamux::Stream> inner, PeerId peer,
                               std::string protocol)
    : strand_(std::move(strand)), inner_(std::move(inner)), peer_(std::move(peer)), protocol_(std::move(protocol)) {}

ProtocolStream::~ProtocolStream() {
  // The stream belongs to the strand: let it go there.
  if (inner_) asio::post(strand_, [inner = std::move(inner_)]() mutable { inner.reset(); });
}

// The spawned coroutine holds a bare pointer and the caller's span. This object and the buffer
// must both stay alive until the await completes; the same goes for the calls below.
asio::awaitable<Result<std::size_t>> ProtocolStream::read_some(std::span<std::uint8_t> out) {
  auto op = asio::co_spawn(
      strand_, [s = inner_.get(), out]() -> asio::awaitable<Result<std::size_t>> { co_return co_await s->read_some(out); },
      asio::use_awaitable);
  co_return co_await std::move(op);
}

asio::awaitable<Result<void>> ProtocolStream::read_exact(std::span<std::uint8_t> out) {
  auto op = asio::co_spawn(
      strand_, [s = inner_.get(), out]() -> asio::awaitable<Result<void>> { co_return co_await s->read_exact(out); },
      asio::use_awaitable);
  co_return co_await std::move(op);
}

asio::awaitable<Result<void>> ProtocolStream::write_all(ByteView data) {
  auto op = asio::co_spawn(
      strand_, [s = inner_.get(), data]() -> asio::awaitable<Result<void>> { co_return co_await s->write_all(data); },
      asio::use_awaitable);
  co_return co_await std::move(op);
}

asio::awaitable<Result<void>> ProtocolStream::flush() {
  auto op = asio::co_spawn(
      strand_, [s = inner_.get()]() -> asio::awaitable<Result<void>> { co_return co_await s->flush(); }, asio::use_awaitable);
  co_return co_await std::move(op);
}

// Ends only our writing side through close_write(); reading may go on until the peer ends its
// side.
asio::awaitable<Result<void>> ProtocolStream::close() {
  auto op = asio::co_spawn(
      strand_, [s = inner_.get()]() -> asio::awaitable<Result<void>> { co_return co_await s->close_write(); },
      asio::use_awaitable);
  co_return co_await std::move(op);
}

void ProtocolStream::reset() {
  // Returns before the reset has happened and reports nothing. If the object is destroyed right
  // after, the destructor's post comes later on the same strand, so the pointer is still valid
  // when this runs.
  asio::post(strand_, [s = inner_.get()] { s->reset(); });
}
}  // namespace platform::p2p
