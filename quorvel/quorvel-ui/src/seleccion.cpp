/*
 * Holds the selected text in one mutex-guarded slot: publishing replaces it, reading returns a
 * copy, and an empty string reads as no selection.
 */
#include "quorvel_ui/detail/seleccion.hpp"

#include <utility>

namespace quorvel_ui {
RanuraSeleccion SELECCION_TEXTO;

void publicar_seleccion(std::optional<std::string> texto) {
  const std::lock_guard guard(SELECCION_TEXTO.lock);
  SELECCION_TEXTO.texto = std::move(texto);
}

std::optional<std::string> texto_seleccionado() {
  const std::lock_guard guard(SELECCION_TEXTO.lock);
  if (!SELECCION_TEXTO.texto || SELECCION_TEXTO.texto->empty()) return std::nullopt;
  return SELECCION_TEXTO.texto;
}
}  // namespace quorvel_ui
