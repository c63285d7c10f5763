#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace quorvel_ui {
/// The text selected in a window, readable from any thread: every access holds the lock for one copy.
struct RanuraSeleccion {
  std::mutex lock;
  std::optional<std::string> texto;
};

/// The process-wide selected-text slot; empty until a selection publishes its text.
extern RanuraSeleccion SELECCION_TEXTO;

/// Replaces the selected text (none clears it).
void publicar_seleccion(std::optional<std::string> texto);
/// The selected text when it is not empty.
std::optional<std::string> texto_seleccionado();
}  // namespace quorvel_ui
