/*
 * Reads the switches for frame skipping, vsync pacing and the notice sent before presenting, each
 * once per process.
 */
#include "quorvel_ui/detail/eventloop/present.hpp"

#include "platform/env/env.hpp"

namespace quorvel_ui::eventloop {
namespace redraw {
bool skip_habilitado() {
  // Off unless the variable exists; its value is ignored.
  static const bool on = platform::env::var("QUORVEL_SKIP").has_value();
  return on;
}
}  // namespace redraw

namespace detail {
bool encendido_salvo_apagado(const char* variable) {
  const auto value = platform::env::var(variable);
  // On by default: only the exact lowercase words "off" and "no", or "0", switch it off.
  return !(value && (*value == "off" || *value == "no" || *value == "0"));
}
}  // namespace detail

bool modo_vsync_activo() {
  static const bool on = detail::encendido_salvo_apagado("QUORVEL_VSYNC_FRAMES");
  return on;
}

void notificar_present(platform::window::Window& window) {
  static const bool on = detail::encendido_salvo_apagado("QUORVEL_FRAME_CALLBACK");
  if (on) window.pre_present_notify();
}
}  // namespace quorvel_ui::eventloop
