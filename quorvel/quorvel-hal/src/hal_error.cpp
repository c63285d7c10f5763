/*
 * Renders HAL errors as text, in one form as a readable sentence and in another as the kind's name
 * with its quoted detail.
 */
#include "quorvel_hal/hal_error.hpp"

namespace quorvel_hal {
std::string to_string(const HalError& error) {
  switch (error.kind) {
    case HalErrorKind::NoAdapter:
      return "no GPU adapter available";
    case HalErrorKind::RequestDevice:
      return "request_device failed: " + error.texto;
    case HalErrorKind::CreateSurface:
      return "create_surface failed: " + error.texto;
  }
  return {};
}

std::string debug_quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // The backslash goes out first and the character itself follows at the end of the loop, so a"b
    // becomes a\"b; a newline is replaced whole and skips that last step.
    if (c == '"' || c == '\\') out.push_back('\\');
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string debug_string(const HalError& error) {
  switch (error.kind) {
    case HalErrorKind::NoAdapter:
      return "NoAdapter";
    case HalErrorKind::RequestDevice:
      return "RequestDevice(" + debug_quoted(error.texto) + ")";
    case HalErrorKind::CreateSurface:
      return "CreateSurface(" + debug_quoted(error.texto) + ")";
  }
  return {};
}
}  // namespace quorvel_hal
