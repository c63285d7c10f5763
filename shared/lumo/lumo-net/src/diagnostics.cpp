#include "lumo_net/diagnostics.hpp"

#include "platform/diag/warning_writer.hpp"
#include "platform/env/env.hpp"

namespace lumo_net::diagnostics {
bool debug_enabled() { return platform::env::var("PENDREL_DEBUG").has_value(); }

void debug_line(std::string_view line) {
  if (debug_enabled()) platform::diag::write_line(line);
}

void always_line(std::string_view line) { platform::diag::write_line(line); }
}  // namespace lumo_net::diagnostics
