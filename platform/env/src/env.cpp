/*
 * Reads environment variables; a value that is not valid UTF-8 counts as absent for var but as set
 * for is_set.
 */
#include "platform/env/env.hpp"

#include <cstdlib>

#include "platform/unicode/utf8.hpp"

namespace platform::env {
std::optional<std::string> var(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!platform::unicode::is_valid_utf8(text)) return std::nullopt;
  return text;
}

bool is_set(const char* name) { return std::getenv(name) != nullptr; }
}  // namespace platform::env
