/*
 * Connects a window to an accessibility adapter and keeps that adapter told where the window is.
 * Attaching moves the three handlers into the adapter, converting each action request on the way,
 * and later moves are forwarded to the same adapter.
 */
#include "quorvel_ui/detail/eventloop/a11y_rt.hpp"

#include "platform/a11y/platform_adapter.hpp"
#include "quorvel_hal/aviso.hpp"

namespace quorvel_ui::a11y_rt {
// Returned by reference, so a factory assigned here takes precedence in later calls of adjuntar.
FabricaAdaptador& fabrica() {
  static FabricaAdaptador instalada;
  return instalada;
}

EstadoA11y adjuntar(const std::shared_ptr<platform::window::Window>& window, Manejadores m) {
  namespace pa = platform::a11y;
  pa::Handlers handlers{
      .on_initial_tree_requested = std::move(m.arbol_inicial),
      .on_action =
          [accion = std::move(m.accion)](pa::ActionRequest r) {
            accion(a11y_evento::Accion{static_cast<std::uint8_t>(r.action), r.target, std::move(r.data)});
          },
      .on_deactivated = std::move(m.desactivado),
  };
  EstadoA11y estado;
  if (const auto& hecha = fabrica()) {
    estado.adapter = hecha(*window, std::move(handlers));
  } else if (window->x11_handles()) {
    estado.adapter = pa::make_platform_adapter(
        std::move(handlers), {.application_name = kEtiquetaRaiz,
                              .toolkit_name = "quorvel",
                              .diagnostic = [](std::string_view line) { quorvel_hal::aviso::escribir("quorvel-ui: {}", line); }});
  }
  // Also covers a factory that returned null; the lines below dereference the adapter without a
  // check.
  if (!estado.adapter) estado.adapter = std::make_unique<pa::NullAdapter>();
  const auto [x, y] = window->position();
  estado.adapter->set_window_position(x, y);
  return estado;
}

void ventana_movida(EstadoA11y& estado, std::int32_t x, std::int32_t y) {
  if (estado.adapter) estado.adapter->set_window_position(x, y);
}
}  // namespace quorvel_ui::a11y_rt
