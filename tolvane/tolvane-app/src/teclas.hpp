#pragma once

#include <optional>

#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_text_editor_core/clipboard.hpp"
#include "tolvane_app/mensajes.hpp"
#include "tolvane_app/modelo.hpp"

namespace tolvane_app {
/// The key bindings of the focused part: the message a key press stands for, if any. Keys a focused
/// text field takes go into that field's state in `m`, cutting, copying and pasting through
/// `portapapeles`.
std::optional<Msg> tecla(Modelo& m, const quorvel_entrada::KeyEvent& k,
                         quorvel_widget_text_editor_core::clipboard::Clipboard& portapapeles);
}  // namespace tolvane_app
