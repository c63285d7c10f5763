/*
 * Builds whole reads, multi-part writes and pushback on a stream's basic operations; bytes given
 * to unread are served by read_some before it asks the stream for more.
 */
#include "platform/p2p/byte_stream.hpp"

#include <algorithm>
#include <cstring>

namespace platform::p2p {
asio::awaitable<Result<std::size_t>> ByteStream::read_some(std::span<std::uint8_t> out) {
  // Pushed-back bytes are not topped up from the stream, so a read may return fewer bytes than
  // asked; read_exact loops for that reason.
  if (pushback_pos_ < pushback_.size()) {
    const std::size_t n = std::min(out.size(), pushback_.size() - pushback_pos_);
    std::memcpy(out.data(), pushback_.data() + pushback_pos_, n);
    pushback_pos_ += n;
    if (pushback_pos_ == pushback_.size()) {
      pushback_.clear();
      pushback_pos_ = 0;
    }
    co_return n;
  }
  co_return co_await do_read_some(out);
}

asio::awaitable<Result<void>> ByteStream::write_parts(std::span<const ByteView> parts) {
  for (const ByteView part : parts) {
    if (part.empty()) continue;
    if (auto ok = co_await write_all(part); !ok) co_return ok;
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> ByteStream::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = co_await read_some(out.subspan(done));
    if (!n) co_return std::unexpected(n.error());
    done += *n;
  }
  co_return Result<void>{};
}

void ByteStream::unread(ByteView bytes) {
  if (bytes.empty()) return;
  Bytes joined(bytes.begin(), bytes.end());
  // The returned bytes go before those still waiting: with "cd" left, unread of "ab" makes the
  // next reads give "abcd".
  joined.insert(joined.end(), pushback_.begin() + static_cast<std::ptrdiff_t>(pushback_pos_), pushback_.end());
  pushback_ = std::move(joined);
  pushback_pos_ = 0;
}
}  // namespace platform::p2p
