#pragma once

#include <string>

namespace platform::window::testing {
/// Whether a program is on the PATH.
bool have_tool(const char* tool);
/// What a shell command writes to standard output.
std::string output_of(const std::string& command);
}  // namespace platform::window::testing
