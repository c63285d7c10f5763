#pragma once

#include "platform/vector/color.hpp"
#include "platform/window/window.hpp"

namespace quorvel_ui::eventloop {
namespace redraw {
/// What every window's frame is cleared to under its scene.
inline constexpr platform::vector::Color kBase{0, 0, 0, 1};
/// `QUORVEL_SKIP` is set (to any valid UTF-8 value); read once.
bool skip_habilitado();
}  // namespace redraw

/// The vsync-frame switch, `QUORVEL_VSYNC_FRAMES` not "off", "no" or "0"; read once.
bool modo_vsync_activo();
/// Tells the window a frame is about to be presented, unless `QUORVEL_FRAME_CALLBACK` is "off",
/// "no" or "0" (read once).
void notificar_present(platform::window::Window& window);

namespace detail {
/// A switch that is on unless the value is exactly "off", "no" or "0".
bool encendido_salvo_apagado(const char* variable);
}  // namespace detail
}  // namespace quorvel_ui::eventloop
