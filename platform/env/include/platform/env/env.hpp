#pragma once

#include <optional>
#include <string>

namespace platform::env {
/// The variable's value when it is set and valid UTF-8; nothing otherwise.
std::optional<std::string> var(const char* name);

/// True when the variable is set (whatever its bytes).
bool is_set(const char* name);
}  // namespace platform::env
