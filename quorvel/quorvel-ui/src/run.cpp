/*
 * Makes a fatal report run the previous hook first, then exits with status 101, flushing C streams
 * but skipping static destructors and atexit handlers.
 */
#include <cstdio>
#include <cstdlib>

#include "platform/diag/fatal.hpp"
#include "quorvel_ui/run.hpp"

namespace quorvel_ui::detail {
void instalar_hook_fatal() {
  platform::diag::install_process_hooks();
  auto previous = std::make_shared<platform::diag::FatalHook>();
  *previous = platform::diag::set_fatal_hook([previous](std::string_view report) {
    (*previous)(report);
    salir(101);
  });
}

void salir(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}
}  // namespace quorvel_ui::detail
