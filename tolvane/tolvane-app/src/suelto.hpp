#pragma once

#include <system_error>
#include <thread>
#include <utility>

#include "platform/diag/fatal.hpp"

namespace tolvane_app {
/// Runs `cuerpo` on a new unnamed thread with the default stack and lets it go; a thread that
/// cannot be started stops the program.
template <class F, class... Args>
void arrancar_suelto(F&& cuerpo, Args&&... args) {
  try {
    std::thread(std::forward<F>(cuerpo), std::forward<Args>(args)...).detach();
  } catch (const std::system_error&) {
    platform::diag::fatal("no se pudo arrancar un hilo");
  }
}
}  // namespace tolvane_app
