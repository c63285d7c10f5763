#pragma once

#include <memory>
#include <utility>

#include "platform/async/signal.hpp"
#include "platform/p2p/byte_stream.hpp"

namespace p2p_test {
using platform::p2p::ByteView;
using platform::p2p::Bytes;
using platform::p2p::Result;

/// One direction of an in-memory pipe.
struct PipeBuffer {
  Bytes data;
  bool finished = false;
  bool broken = false;
  platform::async::Signal readable;
};

/// One end of an in-memory duplex pipe, for protocol tests on a single executor.
class PipeEnd final : public platform::p2p::ByteStream {
 public:
  PipeEnd(std::shared_ptr<PipeBuffer> in, std::shared_ptr<PipeBuffer> out) : in_(std::move(in)), out_(std::move(out)) {}
  asio::awaitable<Result<void>> write_all(ByteView data) override;
  asio::awaitable<Result<void>> close_write() override;
  void reset() override;
  /// Bytes written to this end so far, for tests that inspect the wire.
  std::size_t written() const { return written_; }

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override;

 private:
  std::shared_ptr<PipeBuffer> in_;
  std::shared_ptr<PipeBuffer> out_;
  std::size_t written_ = 0;
};

std::pair<std::unique_ptr<PipeEnd>, std::unique_ptr<PipeEnd>> make_pipe();

/// Runs `io` until `done` or the time limit; true when done.
template <typename Io, typename Done>
bool run_until(Io& io, Done done, int max_ms = 10000) {
  for (int i = 0; i < max_ms && !done(); ++i) {
    io.run_for(std::chrono::milliseconds(1));
    if (io.stopped()) io.restart();
  }
  return done();
}
}  // namespace p2p_test
