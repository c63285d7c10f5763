#pragma once

#include <cstddef>
#include <expected>
#include <span>

#include <asio/awaitable.hpp>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"

namespace platform::p2p {
template <typename T>
using Result = std::expected<T, Error>;

/// A reliable, ordered, bidirectional byte pipe (socket, secure channel, multiplexed stream).
/// Used from one executor at a time.
class ByteStream {
 public:
  virtual ~ByteStream() = default;

  /// Reads at least one byte into `out`; Closed once the other side has finished.
  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> out);
  /// Fills `out` completely; Closed when the stream ends first.
  asio::awaitable<Result<void>> read_exact(std::span<std::uint8_t> out);
  /// Writes every byte of `data`.
  virtual asio::awaitable<Result<void>> write_all(ByteView data) = 0;
  /// Writes `parts` one after the other, as one write of them joined would.
  virtual asio::awaitable<Result<void>> write_parts(std::span<const ByteView> parts);
  /// Finishes the write direction; reading goes on.
  virtual asio::awaitable<Result<void>> close_write() = 0;
  /// Aborts both directions at once.
  virtual void reset() = 0;

  /// Bytes read ahead by a negotiation, served before anything else.
  void unread(ByteView bytes);

 protected:
  virtual asio::awaitable<Result<std::size_t>> do_read_some(std::span<std::uint8_t> out) = 0;

 private:
  Bytes pushback_;
  std::size_t pushback_pos_ = 0;
};
}  // namespace platform::p2p
