#pragma once

#include <string>

namespace quorvel_hal {
enum class HalErrorKind { NoAdapter, RequestDevice, CreateSurface };

/// Why the GPU device bundle or its surface could not be made.
struct [[nodiscard]] HalError {
  HalErrorKind kind = HalErrorKind::NoAdapter;
  std::string texto;  ///< the GPU API's text (empty for NoAdapter)
  friend bool operator==(const HalError&, const HalError&) = default;
};

/// "no GPU adapter available", "request_device failed: …", "create_surface failed: …".
std::string to_string(const HalError& error);
/// NoAdapter, RequestDevice("…"), CreateSurface("…").
std::string debug_string(const HalError& error);
/// Quotes a text as a debug form does: in double quotes, with quotes and backslashes escaped.
std::string debug_quoted(const std::string& text);
}  // namespace quorvel_hal
