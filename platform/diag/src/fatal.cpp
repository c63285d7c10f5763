/*
 * Ends the process with status 101 after handing one formatted report to the installed hook, or to
 * standard error when there is none. The hook sits behind a mutex as a shared pointer, so a fatal
 * stop can hold its own reference while another thread replaces it. Uncaught exceptions take the
 * same path through the terminate handler.
 */
#include "platform/diag/fatal.hpp"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "platform/diag/thread_name.hpp"
#include "platform/diag/warning_writer.hpp"

namespace platform::diag {
namespace {
std::mutex& hook_mutex() {
  // Leaked: a fatal stop may come from a thread still running while statics are destroyed.
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<const FatalHook>& hook_slot() {
  static auto* slot = new std::shared_ptr<const FatalHook>();
  return *slot;
}
}  // namespace

FatalHook set_fatal_hook(FatalHook hook) {
  const std::lock_guard lock(hook_mutex());
  auto previous = std::exchange(hook_slot(), std::make_shared<const FatalHook>(std::move(hook)));
  // The first call finds an empty slot and returns the default writer instead, so a caller can
  // chain to the result without checking it.
  if (previous && *previous) return *previous;
  return [](std::string_view report) { write_line(report); };
}

void fatal(std::string_view label, std::source_location where) {
  const std::string report = fmt::format("thread '{}' stopped at {}:{}:{}: {}", thread_name(),
                                         where.file_name(), where.line(), where.column(), label);
  std::shared_ptr<const FatalHook> hook;
  {
    const std::lock_guard lock(hook_mutex());
    // Only the pointer is copied under the lock; a hook that calls set_fatal_hook would otherwise
    // lock the same mutex twice.
    hook = hook_slot();
  }
  if (hook && *hook) {
    (*hook)(report);
  } else {
    write_line(report);
  }
  // Skips static destructors and atexit handlers, which other threads may still depend on.
  std::_Exit(101);
}

void install_process_hooks() {
  std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate([] {
    std::string label = "uncaught exception";
    if (const auto current = std::current_exception()) {
      try {
        // Rethrowing is how the exception's type, and so its what() text, is recovered; other
        // types keep the generic label.
        std::rethrow_exception(current);
      } catch (const std::exception& e) {
        label = fmt::format("uncaught exception: {}", e.what());
      } catch (...) {
      }
    }
    fatal(label);
  });
}
}  // namespace platform::diag
