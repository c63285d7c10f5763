/*
 * Applies input-method events. A preedit is held apart from the buffer, while a commit replaces
 * the selection at every cursor through apply_edit_all and raises version once for them all. An
 * empty text drops the preedit and counts as handled only if there was one.
 */
#include <variant>

#include "quorvel_widget_text_editor/state/editor_state.hpp"
#include "state/edicion.hpp"

namespace quorvel_widget_text_editor::state {
// A commit goes in as given: no control-char filter, pairs, single-line conversion or guard check.
Resultado EditorState::apply_ime_event(const quorvel_entrada::ImeEvent& event) {
  namespace ime = quorvel_entrada::ime;
  const auto clear = [this] {
    const bool had = preedit.has_value();
    preedit.reset();
    return had ? Resultado::Manejado : Resultado::NoManejado;
  };
  if (std::holds_alternative<ime::Enabled>(event)) return Resultado::NoManejado;
  if (const auto* p = std::get_if<ime::Preedit>(&event)) {
    if (p->text.empty()) return clear();
    preedit = Preedit{p->text, p->cursor};
    return Resultado::Manejado;
  }
  if (const auto* commit = std::get_if<ime::Commit>(&event)) {
    if (commit->text.empty()) return clear();
    // Cleared before the edit, so a commit that changes nothing still ends the preedit.
    preedit.reset();
    const std::string& text = commit->text;
    if (!apply_edit_all([&text](Buffer& b, Cursor& c) { return core::ops::replace_selection(b, c, text); },
                        false)) {
      return Resultado::NoManejado;
    }
    ++version;
    return Resultado::TextoCambiado;
  }
  return clear();
}
}  // namespace quorvel_widget_text_editor::state
