/*
 * Turns key presses into messages according to which part has the focus. On the canvas a key maps
 * straight to a message; in a text field Enter and Escape do, while the other keys go to the
 * field's state in the model and yield nothing.
 */
#include "teclas.hpp"

#include <string>

#include "tolvane_quorvel/tolvane_ui_state.hpp"

namespace tolvane_app {
namespace {
using quorvel_entrada::NamedKey;

std::optional<Msg> en_lienzo(const quorvel_entrada::KeyEvent& k) {
  if (const auto* nombrada = std::get_if<NamedKey>(&k.key)) {
    if (*nombrada == NamedKey::Escape) return msg::Usar{tolvane_quorvel::Herramienta::Seleccion};
    if (*nombrada == NamedKey::Backspace || *nombrada == NamedKey::Delete) return msg::Borrar{};
    return std::nullopt;
  }
  std::string texto = std::get<quorvel_entrada::Character>(k.key).text;
  if (k.modifiers.ctrl) {
    // Only ASCII letters can lower-case to the one byte a binding needs.
    for (char& c : texto) {
      // Shift or caps lock may deliver a capital, so Ctrl+Shift+Z can arrive as 'Z' and is matched
      // as 'z' below, where shift picks redo over undo.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (texto.size() != 1) return std::nullopt;
    switch (texto[0]) {
      case 'n': return msg::Nueva{};
      case 'o':
        return msg::Panel{Lateral::Cajon};
      case 's': return msg::Guardar{};
      case 'y': return msg::Rehacer{};
      case 'z': return k.modifiers.shift ? Msg{msg::Rehacer{}} : Msg{msg::Deshacer{}};
      default: return std::nullopt;
    }
  }
  if (texto.size() != 1) return std::nullopt;
  // The digit is an index into the tools: '1' gives value 0 and '7' gives 6, so reordering
  // `Herramienta` changes the bindings.
  if (texto[0] >= '1' && texto[0] <= '7')
    return msg::Usar{static_cast<tolvane_quorvel::Herramienta>(texto[0] - '1')};
  if (texto[0] == 'f') return msg::Encuadrar{};
  return std::nullopt;
}

bool es(const quorvel_entrada::KeyEvent& k, NamedKey nombre) {
  const auto* nombrada = std::get_if<NamedKey>(&k.key);
  return nombrada != nullptr && *nombrada == nombre;
}

// A key for a text field. Shift+Insert pastes, as everywhere on X11: it reaches the field as the
// Ctrl+V its bindings know.
void en_campo(quorvel_widget_text_input::TextInputState& campo, quorvel_entrada::KeyEvent k,
              quorvel_widget_text_editor_core::clipboard::Clipboard& portapapeles) {
  const auto& mods = k.modifiers;
  // With a further modifier held the key reaches the field unchanged. `k` is a copy, so the
  // rewriting stays out of the caller's event.
  if (es(k, NamedKey::Insert) && mods.shift && !mods.ctrl && !mods.alt && !mods.meta) {
    k.key = quorvel_entrada::Character{"v"};
    k.text.reset();
    k.modifiers = {.ctrl = true};
  }
  campo.apply_key_with_clipboard(k, portapapeles);
}
}  // namespace

std::optional<Msg> tecla(Modelo& m, const quorvel_entrada::KeyEvent& k,
                         quorvel_widget_text_editor_core::clipboard::Clipboard& portapapeles) {
  // Without this a key would act twice, once on the press and once on the release.
  if (k.state == quorvel_entrada::KeyState::Released) return std::nullopt;
  switch (m.foco) {
    case Enfoque::Lienzo:
      return en_lienzo(k);
    case Enfoque::Texto:
      if (es(k, NamedKey::Enter)) return msg::ConfirmarTexto{};
      if (es(k, NamedKey::Escape)) return msg::CancelarTexto{};
      en_campo(m.entrada_texto, k, portapapeles);
      return std::nullopt;
    // Whatever is neither canvas nor board text is handled as the address field for joining.
    default:
      if (es(k, NamedKey::Enter)) return msg::Unirse{};
      if (es(k, NamedKey::Escape)) return msg::Foco{Enfoque::Lienzo};
      en_campo(m.entrada_union, k, portapapeles);
      return std::nullopt;
  }
}
}  // namespace tolvane_app
