#pragma once

#include <string>
#include <utility>

#include <fmt/format.h>

namespace platform::p2p {
enum class ErrorKind {
  Malformed,      ///< bytes that do not decode
  TooLarge,       ///< a length above the protocol's bound
  Io,             ///< the operating system refused (socket, resolver)
  Closed,         ///< the other side finished or the connection is gone
  Reset,          ///< the stream was reset
  Protocol,       ///< a well-formed message that breaks the protocol
  Crypto,         ///< a signature, key or tag that does not verify
  PeerMismatch,   ///< the peer is not the one dialled
  Timeout,        ///< a deadline passed
  Unsupported,    ///< no transport or protocol serves the request
  Denied,         ///< refused by policy (block list, limits)
};

/// A failure of the peer-to-peer stack: its kind and a human-readable detail.
struct [[nodiscard]] Error {
  ErrorKind kind = ErrorKind::Malformed;
  std::string detail;
  friend bool operator==(const Error&, const Error&) = default;
};

inline Error make_error(ErrorKind kind, std::string detail) { return Error{kind, std::move(detail)}; }

/// The display text: "<kind>: <detail>".
std::string to_string(const Error& error);
std::string_view to_string(ErrorKind kind);
}  // namespace platform::p2p

template <>
struct fmt::formatter<platform::p2p::Error> : fmt::formatter<std::string_view> {
  auto format(const platform::p2p::Error& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(platform::p2p::to_string(e), ctx);
  }
};
