/*
 * Gives errors a readable form: a fixed phrase for the kind, followed by the detail if there is
 * one, so an Io error with detail "DNS answer" reads "i/o error: DNS answer".
 */
#include "platform/p2p/error.hpp"

namespace platform::p2p {
std::string_view to_string(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Malformed: return "malformed input";
    case ErrorKind::TooLarge: return "too large";
    case ErrorKind::Io: return "i/o error";
    case ErrorKind::Closed: return "closed";
    case ErrorKind::Reset: return "reset";
    case ErrorKind::Protocol: return "protocol error";
    case ErrorKind::Crypto: return "verification failed";
    case ErrorKind::PeerMismatch: return "unexpected peer";
    case ErrorKind::Timeout: return "timed out";
    case ErrorKind::Unsupported: return "unsupported";
    case ErrorKind::Denied: return "denied";
  }
  // Reached for a value outside the cases above; with no default label, compilers can warn when a
  // new kind lacks its phrase.
  return "error";
}

std::string to_string(const Error& error) {
  if (error.detail.empty()) return std::string(to_string(error.kind));
  return fmt::format("{}: {}", to_string(error.kind), error.detail);
}
}  // namespace platform::p2p
