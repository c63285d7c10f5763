#pragma once

#include <functional>
#include <source_location>
#include <string_view>

namespace platform::diag {
/// Reports a violated invariant (thread name, file:line:col, label) and ends the process with 101,
/// without unwinding; callable from any thread.
[[noreturn]] void fatal(std::string_view label,
                        std::source_location where = std::source_location::current());

/// What `fatal` does with its report line before the process ends with 101; the default writes the
/// line to standard error.
using FatalHook = std::function<void(std::string_view report)>;

/// Installs `hook` for every later fatal stop, on any thread, and returns the hook it replaces.
FatalHook set_fatal_hook(FatalHook hook);

/// Routes uncaught exceptions into fatal and ignores SIGPIPE; call at the very start of main.
void install_process_hooks();
}  // namespace platform::diag
