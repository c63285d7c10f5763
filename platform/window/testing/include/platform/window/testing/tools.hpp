#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace platform::window::testing {
/// Whether a program is on the PATH.
bool have_tool(const char* tool);
/// What a shell command writes to standard output.
std::string output_of(const std::string& command);
/// The exit status of the child `pid` (128 + the signal for a killed one) once it has ended, waiting
/// at most `limit`; nothing when it is still running then.
std::optional<int> exit_status_within(pid_t pid, std::chrono::milliseconds limit);
}  // namespace platform::window::testing
