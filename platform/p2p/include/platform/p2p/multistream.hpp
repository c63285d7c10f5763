#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "platform/p2p/byte_stream.hpp"

namespace platform::p2p::multistream {
inline constexpr std::string_view kHeader = "/multistream/1.0.0";
/// Longest message accepted (length prefix value, newline included).
inline constexpr std::size_t kMaxMessage = 1024;
/// Proposals a listener answers before it gives up on a peer.
inline constexpr int kMaxRounds = 32;

/// uvarint(len + 1) ‖ text ‖ '\n'.
Bytes encode(std::string_view message);

/// Splits incoming bytes into messages; bytes after the last complete message stay buffered.
class Decoder {
 public:
  void feed(ByteView bytes);
  /// The next complete message without its newline, nothing when more bytes are needed, or an error
  /// (overlong, missing newline, bad varint).
  [[nodiscard]] Result<std::optional<std::string>> next();
  /// True when a whole message (or a malformed one) is buffered.
  bool has_message() const;
  /// Bytes after the messages taken so far.
  ByteView rest() const { return ByteView(buffer_).subspan(pos_); }

 private:
  Bytes buffer_;
  std::size_t pos_ = 0;
};

/// Dialer side: proposes each protocol in turn (the header and the first proposal go out together)
/// and gives the accepted one.
asio::awaitable<Result<std::string>> select(ByteStream& stream, std::span<const std::string> protocols);

/// Listener side: answers proposals until `supported` accepts one ("na" for the others). Data that
/// arrived with the proposal stays readable on `stream`.
asio::awaitable<Result<std::string>> negotiate(ByteStream& stream,
                                              std::function<bool(std::string_view)> supported);
}  // namespace platform::p2p::multistream
