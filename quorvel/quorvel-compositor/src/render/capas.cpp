/*
 * Debugging aids: an environment switch and a text form for optional rectangles.
 */
#include "quorvel_compositor/render/capas.hpp"

#include "platform/env/env.hpp"

namespace quorvel_compositor::render::capas {
bool debug_over_enabled() {
  // Read once per process; the variable's presence counts, not its value.
  static const bool on = platform::env::var("QUORVEL_DEBUG_OVER").has_value();
  return on;
}

std::string rect_debug(const std::optional<quorvel_layout::Rect>& rect) {
  if (!rect) return "ninguno";
  return fmt::format("{{x: {}, y: {}, w: {}, h: {}}}", rect->x, rect->y, rect->w, rect->h);
}
}  // namespace quorvel_compositor::render::capas
