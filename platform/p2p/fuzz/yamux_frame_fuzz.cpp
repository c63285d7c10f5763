#include <cstddef>
#include <cstdint>
#include <cstring>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "platform/p2p/yamux.hpp"

namespace {
using namespace platform::p2p;

// Delivers the fuzz input as what the peer sends, then the end; what the session writes is dropped.
class Feed final : public ByteStream {
 public:
  explicit Feed(ByteView input) : input_(input) {}
  asio::awaitable<Result<void>> write_all(ByteView) override { co_return Result<void>{}; }
  asio::awaitable<Result<void>> close_write() override { co_return Result<void>{}; }
  void reset() override { input_ = {}; }

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override {
    if (input_.empty()) co_return std::unexpected(make_error(ErrorKind::Closed, "end of input"));
    const std::size_t n = std::min(out.size(), input_.size());
    std::memcpy(out.data(), input_.data(), n);
    input_ = input_.subspan(n);
    co_return n;
  }

 private:
  ByteView input_;
};
}  // namespace

namespace {
int one_input(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at + yamux::kHeaderSize <= size && at < 64 * yamux::kHeaderSize; at += yamux::kHeaderSize)
    (void)yamux::decode(ByteView(data + at, yamux::kHeaderSize));

  asio::io_context io;
  auto session = yamux::Session::create(std::make_unique<Feed>(ByteView(data, size)), size % 2 == 0);
  session->start(io.get_executor());
  // Take the inbound streams and read them dry, as an application would.
  asio::co_spawn(
      io,
      [session]() -> asio::awaitable<void> {
        while (auto stream = co_await session->accept()) {
          std::array<std::uint8_t, 512> buf{};
          for (int i = 0; i < 64; ++i) {
            auto n = co_await (*stream)->read_some(buf);
            if (!n) break;
          }
        }
      },
      asio::detached);
  for (int i = 0; i < 100000 && io.poll() > 0; ++i) {
  }
  session->close();
  io.poll();
  return 0;
}
}  // namespace

// The coroutine lambdas above live in a C++ function: g++ gives those of an extern "C" function
// clashing symbols.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return one_input(data, size);
}
