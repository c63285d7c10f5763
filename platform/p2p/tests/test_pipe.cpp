/*
 * Two shared buffers, one per direction, form an in-memory duplex stream. One end appends to the
 * buffer the other drains, and a signal wakes its reader. Writes never wait, so unread data piles
 * up without limit.
 */
#include "test_pipe.hpp"

#include <algorithm>
#include <cstring>

namespace p2p_test {
using platform::p2p::ErrorKind;
using platform::p2p::make_error;

asio::awaitable<Result<void>> PipeEnd::write_all(ByteView data) {
  if (out_->broken || in_->broken) co_return std::unexpected(make_error(ErrorKind::Io, "pipe broken"));
  if (out_->finished) co_return std::unexpected(make_error(ErrorKind::Closed, "pipe finished"));
  platform::p2p::append(out_->data, data);
  written_ += data.size();
  out_->readable.notify();
  co_return Result<void>{};
}

asio::awaitable<Result<void>> PipeEnd::close_write() {
  out_->finished = true;
  out_->readable.notify();
  co_return Result<void>{};
}

// Breaks both directions, so readers waiting at either end wake and later writes from either fail.
void PipeEnd::reset() {
  in_->broken = out_->broken = true;
  in_->readable.notify();
  out_->readable.notify();
}

asio::awaitable<Result<std::size_t>> PipeEnd::do_read_some(std::span<std::uint8_t> out) {
  for (;;) {
    // Like a socket closed by the peer: bytes already sent are still delivered.
    if (!in_->data.empty()) {
      // With 10 bytes buffered and room for 4, this read returns 4 and leaves 6.
      const std::size_t n = std::min(out.size(), in_->data.size());
      std::memcpy(out.data(), in_->data.data(), n);
      in_->data.erase(in_->data.begin(), in_->data.begin() + static_cast<std::ptrdiff_t>(n));
      co_return n;
    }
    // Tested before finished, so a reset after close_write reads as Io, not Closed.
    if (in_->broken) co_return std::unexpected(make_error(ErrorKind::Io, "pipe broken"));
    if (in_->finished) co_return std::unexpected(make_error(ErrorKind::Closed, "pipe finished"));
    co_await in_->readable.wait();
  }
}

std::pair<std::unique_ptr<PipeEnd>, std::unique_ptr<PipeEnd>> make_pipe() {
  auto a = std::make_shared<PipeBuffer>();
  auto b = std::make_shared<PipeBuffer>();
  // Crossed over: each end's output is the other's input.
  return {std::make_unique<PipeEnd>(a, b), std::make_unique<PipeEnd>(b, a)};
}
}  // namespace p2p_test
