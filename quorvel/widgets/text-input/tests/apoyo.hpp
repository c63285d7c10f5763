#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel_entrada/teclado.hpp"
#include "quorvel_widget_text_input/text_input_state.hpp"

namespace apoyo {
using quorvel_entrada::KeyEvent;
using quorvel_entrada::Modifiers;
using quorvel_entrada::NamedKey;
using quorvel_widget_text_input::TextInputState;

inline KeyEvent tecla(NamedKey key, Modifiers m = {}) {
  KeyEvent e;
  e.key = key;
  e.modifiers = m;
  return e;
}
/// A printable key that types its text.
inline KeyEvent letra(std::string text) {
  KeyEvent e;
  e.key = quorvel_entrada::Character{text};
  e.text = std::move(text);
  return e;
}
/// A character key with Ctrl held.
inline KeyEvent ctrl(std::string text) {
  KeyEvent e;
  e.key = quorvel_entrada::Character{std::move(text)};
  e.modifiers.ctrl = true;
  return e;
}

/// `state` holding `text` with the caret at (line, col).
inline TextInputState con_texto(TextInputState state, std::string_view text, std::size_t line, std::size_t col) {
  state.editor.set_text(text);
  state.editor.set_caret_at(line, col);
  return state;
}

/// The caret of the primary cursor.
inline std::pair<std::size_t, std::size_t> caret(const TextInputState& s) {
  return {s.editor.cursor.line, s.editor.cursor.col};
}

/// A fixed instant; clicks a second apart never make a double click.
inline quorvel_widget_text_input::Instante instante(int seconds) {
  return quorvel_widget_text_input::Instante{} + std::chrono::seconds(seconds + 1000);
}
}  // namespace apoyo
