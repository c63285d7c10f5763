#pragma once

#include <string>
#include <string_view>

#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace notacion {
// A text with its cursors marked: '|' the primary caret, '^' the primary anchor, '#' an extra caret.
// Markers are not part of the text, so test texts never hold these three chars.
quorvel_widget_text_editor::state::EditorState estado(
    std::string_view marked, quorvel_widget_text_editor::state::EditorOptions options = {});
// The state's text with its cursors marked the same way.
std::string marcado(const quorvel_widget_text_editor::state::EditorState& s);

quorvel_entrada::KeyEvent tecla(quorvel_entrada::NamedKey key, quorvel_entrada::Modifiers m = {});
// A character key; its text is what it types.
quorvel_entrada::KeyEvent caracter(std::string text, quorvel_entrada::Modifiers m = {});
quorvel_entrada::KeyEvent ctrl(std::string text, bool shift = false);
// A character key that produces no text.
quorvel_entrada::KeyEvent sin_texto(std::string key, quorvel_entrada::Modifiers m = {});
quorvel_entrada::KeyEvent soltada(quorvel_entrada::NamedKey key);
}  // namespace notacion
