#include <variant>

#include "quorvel_widget_text_editor/state/editor_state.hpp"
#include "state/edicion.hpp"

namespace quorvel_widget_text_editor::state {
// A commit goes in as given: no control-char filter, pairs, single-line conversion or guard check.
std::uint8_t EditorState::apply_ime_event(const quorvel_entrada::ImeEvent& event) {
  namespace ime = quorvel_entrada::ime;
  const auto clear = [this] {
    const bool had = preedit.has_value();
    preedit.reset();
    return had ? kManejado : kNoManejado;
  };
  if (std::holds_alternative<ime::Enabled>(event)) return kNoManejado;
  if (const auto* p = std::get_if<ime::Preedit>(&event)) {
    if (p->text.empty()) return clear();
    preedit = Preedit{p->text, p->cursor};
    return kManejado;
  }
  if (const auto* commit = std::get_if<ime::Commit>(&event)) {
    if (commit->text.empty()) return clear();
    preedit.reset();
    const std::string& text = commit->text;
    if (!apply_edit_all([&text](Buffer& b, Cursor& c) { return core::ops::replace_selection(b, c, text); },
                        false)) {
      return kNoManejado;
    }
    ++version;
    return kTextoCambiado;
  }
  return clear();
}
}  // namespace quorvel_widget_text_editor::state
