#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "platform/p2p/noise.hpp"
#include "platform/p2p/secure_channel.hpp"

namespace {
using namespace platform::p2p;

// Hands out the wire in pieces of the sizes given, in turn, then the end.
class Feed final : public ByteStream {
 public:
  Feed(Bytes wire, std::vector<std::size_t> pieces) : wire_(std::move(wire)), pieces_(std::move(pieces)) {}
  asio::awaitable<Result<void>> write_all(ByteView) override { co_return Result<void>{}; }
  asio::awaitable<Result<void>> close_write() override { co_return Result<void>{}; }
  void reset() override { at_ = wire_.size(); }

 protected:
  asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) override {
    if (at_ == wire_.size()) co_return std::unexpected(make_error(ErrorKind::Closed, "end of input"));
    const std::size_t piece = pieces_[next_++ % pieces_.size()];
    const std::size_t n = std::min({out.size(), wire_.size() - at_, piece});
    std::memcpy(out.data(), wire_.data() + at_, n);
    at_ += n;
    co_return n;
  }

 private:
  Bytes wire_;
  std::vector<std::size_t> pieces_;
  std::size_t next_ = 0;
  std::size_t at_ = 0;
};

noise::Key fixed_key() {
  noise::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return key;
}

constexpr std::size_t kMaxWire = 1 << 20;
}  // namespace

// The receiving side of an encrypted connection under a real session key. The input is a script:
// a count and the sizes of the pieces the connection delivers, then records of four bytes (what,
// length, fill) that put on the wire a frame sealed under the key, the same with one bit flipped,
// or unframed bytes. What the channel gives must be the plaintext of the frames before the first
// damaged one, and after that only failures.
namespace {
int one_input(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t at = 0;
  const std::size_t count = data[at++] % 8 + 1;
  std::vector<std::size_t> pieces;
  for (std::size_t i = 0; i < count && at < size; ++i) pieces.push_back(1 + std::size_t{data[at++]} * 97);
  if (pieces.empty()) return 0;
  const std::size_t read_size = at < size ? 1 + std::size_t{data[at++]} * 61 : 4096;
  // Every piece and every read costs a resumption: small ones get a short wire.
  const std::size_t budget = std::min(kMaxWire, 256 * std::min(read_size, *std::ranges::min_element(pieces)));

  noise::CipherState sender(fixed_key());
  Bytes wire;
  Bytes expected;
  bool damaged = false;
  while (at + 4 <= size && wire.size() < budget) {
    const std::uint8_t what = data[at] % 4;
    const std::size_t length = std::size_t{data[at + 1]} << 8 | data[at + 2];
    const std::uint8_t fill = data[at + 3];
    at += 4;
    if (what == 3) {
      for (std::size_t i = 0; i < length % 64; ++i) wire.push_back(static_cast<std::uint8_t>(fill + i));
      damaged = damaged || length % 64 > 0;
      continue;
    }
    Bytes plain(std::min(length, noise::kMaxPlaintext));
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(fill ^ (i * 13));
    Bytes sealed;
    if (!sender.encrypt({}, plain, sealed)) __builtin_trap();
    if (sealed.size() != plain.size() + noise::kTagSize) __builtin_trap();
    const std::size_t frame_at = wire.size();
    wire.push_back(static_cast<std::uint8_t>(sealed.size() >> 8));
    wire.push_back(static_cast<std::uint8_t>(sealed.size()));
    wire.insert(wire.end(), sealed.begin(), sealed.end());
    if (what == 2) {
      const std::size_t bit = (std::size_t{fill} * 2654435761u) % ((wire.size() - frame_at) * 8);
      wire[frame_at + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      damaged = true;
    }
    if (!damaged) expected.insert(expected.end(), plain.begin(), plain.end());
  }

  asio::io_context io;
  SecureChannel channel(std::make_unique<Feed>(std::move(wire), std::move(pieces)), noise::CipherState(),
                        noise::CipherState(fixed_key()));
  Bytes got;
  bool failed = false;
  bool failed_again = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Bytes buffer(read_size);
        for (;;) {
          auto n = co_await channel.read_some(buffer);
          if (!n) break;
          if (*n == 0 || *n > buffer.size()) __builtin_trap();
          got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
        }
        failed = true;
        failed_again = !(co_await channel.read_some(buffer));
      },
      asio::detached);
  io.run();
  if (!failed || !failed_again) __builtin_trap();
  if (got != expected) __builtin_trap();
  return 0;
}
}  // namespace

// The coroutine lambdas above live in a C++ function: g++ gives those of an extern "C" function
// clashing symbols.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return one_input(data, size);
}
