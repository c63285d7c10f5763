/*
 * Writes diagnostic lines, checking PENDREL_DEBUG afresh for each debug line so that a change
 * takes effect at once.
 */
#include "lumo_net/diagnostics.hpp"

#include <fmt/format.h>

#include "platform/diag/warning_writer.hpp"
#include "platform/env/env.hpp"

namespace lumo_net::diagnostics {
bool debug_enabled() { return platform::env::var("PENDREL_DEBUG").has_value(); }

void debug_line(std::string_view line) {
  if (debug_enabled()) platform::diag::write_line(line);
}

void always_line(std::string_view line) { platform::diag::write_line(line); }

void hole_punch_line(const platform::p2p::DcutrEvent& event) {
  // The result converts to true on success, so error() is read only in the other branch.
  if (event.result) {
    always_line(fmt::format("pendrel: dcutr promovió a directa con {}", event.remote));
  } else {
    always_line(fmt::format("pendrel: dcutr NO pudo con {}: {}", event.remote, event.result.error()));
  }
}
}  // namespace lumo_net::diagnostics
