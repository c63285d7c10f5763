/*
 * Writes timestamped milestones when timing is switched on, and plain error notices at any time.
 */
#include "quorvel_ui/detail/eventloop/timing.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/env/env.hpp"
#include "quorvel_hal/aviso.hpp"

namespace quorvel_ui::eventloop {
void timing_hito(std::string_view etiqueta) {
  // Looked up at every mark, so a running program can be switched.
  if (!platform::env::var("QUORVEL_TIMING")) return;
  const auto desde_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = desde_epoch.count() < 0
                      ? 0
                      : std::chrono::duration_cast<std::chrono::milliseconds>(desde_epoch).count();
  quorvel_hal::aviso::escribir("[quorvel-timing] {} epoch_ms={}", etiqueta, static_cast<std::uint64_t>(ms));
}

void timing_primer_present() {
  static std::atomic<bool> hecho{false};
  // The exchange lets one call through even when threads race. The flag is spent even if timing is
  // off, so enabling it later does not bring this mark back.
  if (hecho.exchange(true)) return;
  timing_hito("primer-present");
}

// Passed as an argument, so braces in the text are not taken as format fields.
void aviso_error(std::string_view texto) { quorvel_hal::aviso::escribir("{}", texto); }
}  // namespace quorvel_ui::eventloop
