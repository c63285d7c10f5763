#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace quorvel_widget_text_editor::state {
namespace detail {
/// Where a position at char offset `q` goes when [pos, pos + removed) is replaced by `inserted` chars.
inline std::size_t tras_edicion(std::size_t q, std::size_t pos, std::size_t removed, std::size_t inserted) {
  if (q < pos) return q;
  if (q >= pos + removed) return q - removed + inserted;
  return pos + std::min(q - pos, inserted);
}

/// The char offsets of a cursor's caret and anchor before an edit elsewhere.
struct Offsets {
  std::size_t caret = 0;
  std::optional<std::size_t> anchor;
};

inline Offsets offsets_de(const Buffer& b, const Cursor& c) {
  Offsets o{b.pos_to_offset(c.line, c.col), std::nullopt};
  if (c.anchor) o.anchor = b.pos_to_offset(c.anchor->line, c.anchor->col);
  return o;
}

/// Moves a cursor whose offsets were `before` to where an edit at `pos` put its text.
void reubicar(const Buffer& b, Cursor& c, const Offsets& before, std::size_t pos, std::size_t removed,
              std::size_t inserted);
}  // namespace detail

// Runs `op` at every cursor from the last caret in the text to the first, so that the edits of the
// cursors still to come do not move. The cursors already done are moved along with their text by the
// edits made before them, so each stays where its own edit put it.
template <class Op>
bool EditorState::apply_edit_all(Op op, bool typing) {
  struct Entrada {
    std::size_t indice = 0;
    std::size_t offset = 0;
  };
  const auto cursor_de = [this](std::size_t i) -> Cursor& { return i == 0 ? cursor : extra_cursors[i - 1]; };
  std::vector<Entrada> orden;
  orden.reserve(extra_cursors.size() + 1);
  for (std::size_t i = 0; i <= extra_cursors.size(); ++i) {
    const Cursor& c = cursor_de(i);
    orden.push_back({i, buffer.pos_to_offset(c.line, c.col)});
  }
  std::stable_sort(orden.begin(), orden.end(),
                   [](const Entrada& a, const Entrada& b) { return a.offset > b.offset; });
  const bool coalesce = typing && extra_cursors.empty();
  bool edited = false;
  std::vector<std::size_t> hechos;
  std::vector<detail::Offsets> antes;
  for (const Entrada& e : orden) {
    antes.clear();
    for (const std::size_t h : hechos) antes.push_back(detail::offsets_de(buffer, cursor_de(h)));
    std::optional<core::ops::EditDelta> delta = op(buffer, cursor_de(e.indice));
    hechos.push_back(e.indice);
    if (!delta) continue;
    const std::size_t removed = platform::unicode::char_count(delta->removed);
    const std::size_t inserted = platform::unicode::char_count(delta->inserted);
    for (std::size_t k = 0; k < antes.size(); ++k) {
      detail::reubicar(buffer, cursor_de(hechos[k]), antes[k], delta->pos, removed, inserted);
    }
    anotar(*delta);
    if (typing) {
      undo.push_coalesce(std::move(*delta), coalesce);
    } else {
      undo.push(std::move(*delta));
    }
    edited = true;
  }
  dedupe_cursors();
  return edited;
}

template <class Move>
void EditorState::apply_move_all(Move move) {
  move(cursor);
  for (Cursor& c : extra_cursors) move(c);
  dedupe_cursors();
}
}  // namespace quorvel_widget_text_editor::state
