/*
 * Decides whether two taps form a double tap, measures distances between points, and reads a
 * diagnostic switch.
 */
#include "quorvel_ui/detail/eventloop/input/gestos.hpp"

#include <cmath>

#include "platform/env/env.hpp"

namespace quorvel_ui::eventloop::input {
// Both limits are inclusive; without an earlier tap the answer is false.
bool double_tap_qualifies(std::optional<Instant> last, double last_x, double last_y, Instant now, double x, double y) {
  return last && now - *last <= kVentanaDobleTap && distancia(last_x, last_y, x, y) <= kDistanciaDobleTap;
}

double distancia(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

bool click_diag_enabled() {
  static const bool on = platform::env::is_set("MEDIA_CLICK_DIAG");
  return on;
}
}  // namespace quorvel_ui::eventloop::input
