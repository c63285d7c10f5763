#include "platform/diag/fatal.hpp"

#include <csignal>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "platform/diag/thread_name.hpp"
#include "platform/diag/warning_writer.hpp"

namespace platform::diag {
void fatal(std::string_view label, std::source_location where) {
  write_line(fmt::format("thread '{}' stopped at {}:{}:{}: {}", thread_name(), where.file_name(),
                         where.line(), where.column(), label));
  std::_Exit(101);
}

void install_process_hooks() {
  std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate([] {
    std::string label = "uncaught exception";
    if (const auto current = std::current_exception()) {
      try {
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
