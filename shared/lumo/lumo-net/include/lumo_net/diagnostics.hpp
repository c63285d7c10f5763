#pragma once

#include <string_view>

namespace lumo_net::diagnostics {
/// PENDREL_DEBUG is set to valid UTF-8 (the empty value included); read anew on every call.
bool debug_enabled();
/// Writes the line to standard error when debugging is on.
void debug_line(std::string_view line);
/// Writes the line to standard error.
void always_line(std::string_view line);
}  // namespace lumo_net::diagnostics
