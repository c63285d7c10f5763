#pragma once

#include <source_location>
#include <string_view>

namespace platform::diag {
/// Reports a violated invariant (thread name, file:line:col, label) and ends the process with 101,
/// without unwinding; callable from any thread.
[[noreturn]] void fatal(std::string_view label,
                        std::source_location where = std::source_location::current());

/// Routes uncaught exceptions into fatal and ignores SIGPIPE; call at the very start of main.
void install_process_hooks();
}  // namespace platform::diag
