/*
 * Replaces the text, selects, records edits and keeps the cursors distinct. An edit described by a
 * delta goes through anotar, which queues an InputEdit in pending_edits or, once saltos_ajenos is
 * set, drops the cached trees instead. That step runs when the buffer already holds the new text
 * and before the delta is moved into undo. Edits at several cursors use reubicar to carry along
 * the cursors already handled.
 */
#include "quorvel_widget_text_editor/state/editor_state.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"
#include "state/edicion.hpp"
#include "state/saltos.hpp"

namespace quorvel_widget_text_editor::state {
namespace {
void soltar_arboles() {
  core::highlight::invalidate_tree_cache(Language::Rust);
  core::highlight::invalidate_tree_cache(Language::Python);
}

// Rows count LF only and columns are bytes, not chars. From row 4, column 10, the text "ab\ncde"
// ends at row 5, column 3; without a break its length is added to the start column.
core::highlight::Point fin_de(core::highlight::Point start, std::string_view text) {
  const std::size_t lf = text.rfind('\n');
  if (lf == std::string_view::npos)
    return {start.row, start.column + static_cast<std::uint32_t>(text.size())};
  const auto breaks = static_cast<std::uint32_t>(std::count(text.begin(), text.end(), '\n'));
  return {start.row + breaks, static_cast<std::uint32_t>(text.size() - lf - 1)};
}
}  // namespace

namespace detail {
// The offsets in `before` were taken before the edit, while `b` already holds its result. For an
// edit at 5 that removes 2 chars and inserts 6, a caret at 12 goes to 16.
void reubicar(const Buffer& b, Cursor& c, const Offsets& before, std::size_t pos, std::size_t removed,
              std::size_t inserted) {
  const std::size_t caret = tras_edicion(before.caret, pos, removed, inserted);
  // An unchanged offset at or after the edit is still converted again: replacing one char by a
  // line break keeps later offsets equal but puts them on another line.
  if (caret != before.caret || before.caret >= pos) {
    const auto [line, col] = b.offset_to_pos(caret);
    // The remembered column survives when the visible one did not change, so a later vertical move
    // still aims at it.
    if (col != c.col) c.desired_col = col;
    c.line = line;
    c.col = col;
  }
  if (c.anchor && before.anchor) {
    const std::size_t anchor = tras_edicion(*before.anchor, pos, removed, inserted);
    if (anchor != *before.anchor || *before.anchor >= pos) {
      const auto [line, col] = b.offset_to_pos(anchor);
      c.anchor = core::cursor::Pos{line, col};
    }
  }
}
}  // namespace detail

EditorState EditorState::with_options(EditorOptions options) {
  EditorState s;
  s.options = options;
  return s;
}

void EditorState::set_text(std::string_view text) {
  buffer.set_text(text);
  guard_lines.clear();
  const std::size_t last = buffer.len_lines() - 1;
  const std::size_t col = buffer.line_len_chars(last);
  cursor = Cursor{.anchor = std::nullopt, .line = last, .col = col, .desired_col = col};
  undo.clear();
  ++version;
  // This full scan can clear the flag; the edit paths in this file can only turn it on.
  saltos_ajenos = hay_salto_ajeno(text);
  soltar_arboles();
}

void EditorState::select_all() {
  extra_cursors.clear();
  const std::size_t last = buffer.len_lines() - 1;
  const std::size_t col = buffer.line_len_chars(last);
  cursor = Cursor{.anchor = core::cursor::Pos{0, 0}, .line = last, .col = col, .desired_col = col};
}

std::optional<std::string> EditorState::selected_text() const {
  if (!cursor.has_selection()) return std::nullopt;
  const auto [start, end] = cursor.selection_range(buffer);
  if (start == end) return std::nullopt;
  return buffer.slice(start, end);
}

std::vector<Cursor> EditorState::all_cursors() const {
  std::vector<Cursor> all;
  all.reserve(extra_cursors.size() + 1);
  all.push_back(cursor);
  all.insert(all.end(), extra_cursors.begin(), extra_cursors.end());
  return all;
}

Resultado EditorState::apply_key(const quorvel_entrada::KeyEvent& event) {
  core::clipboard::NullClipboard none;
  return apply_key_with_clipboard(event, none);
}

void EditorState::registrar_edicion(core::ops::EditDelta delta) {
  // Must come before the push, which moves the delta away.
  anotar(delta);
  undo.push(std::move(delta));
  ++version;
}

void EditorState::dedupe_cursors() {
  // Starting with the primary caret makes an extra cursor on the same spot the one to go; among
  // extras the earliest stays. Anchors are not compared.
  std::vector<core::cursor::Pos> seen{cursor.caret()};
  std::erase_if(extra_cursors, [&](const Cursor& c) {
    if (std::find(seen.begin(), seen.end(), c.caret()) != seen.end()) return true;
    seen.push_back(c.caret());
    return false;
  });
}

void EditorState::insert_pair(char32_t open, char32_t close) {
  std::string pair;
  platform::unicode::append_utf8(pair, open);
  platform::unicode::append_utf8(pair, close);
  const Cursor before = cursor;
  const std::size_t pos = buffer.pos_to_offset(cursor.line, cursor.col);
  buffer.insert(pos, pair);
  // One char past the insertion point puts the caret between the two halves of the pair.
  const auto [line, col] = buffer.offset_to_pos(pos + 1);
  cursor = Cursor{.anchor = std::nullopt, .line = line, .col = col, .desired_col = col};
  // Reads `pair`, so it has to run before the text is moved into undo.
  cambio_sin_descripcion(pos, pair);
  undo.push({.before = before, .after = cursor, .removed = {}, .inserted = std::move(pair), .pos = pos});
}

void EditorState::anotar(const core::ops::EditDelta& delta) {
  saltos_ajenos = saltos_ajenos || hay_salto_ajeno_cerca(buffer, delta.pos, delta.inserted);
  if (saltos_ajenos) {
    soltar_arboles();
    return;
  }
  pending_edits.push_back(compute_input_edit(buffer, delta));
}

void EditorState::cambio_sin_descripcion(std::size_t pos, std::string_view inserted) {
  saltos_ajenos = saltos_ajenos || hay_salto_ajeno_cerca(buffer, pos, inserted);
  soltar_arboles();
}

InputEdit compute_input_edit(const Buffer& buffer, const core::ops::EditDelta& delta) {
  // Only the start is looked up in the buffer, since text before the edit did not shift. The old
  // end comes from the removed text, which the buffer no longer has.
  const auto start_byte = static_cast<std::uint32_t>(buffer.char_to_byte(delta.pos));
  const std::size_t row = buffer.char_to_line(delta.pos);
  const core::highlight::Point start{static_cast<std::uint32_t>(row),
                                     start_byte - static_cast<std::uint32_t>(buffer.line_to_byte(row))};
  return {.start_byte = start_byte,
          .old_end_byte = start_byte + static_cast<std::uint32_t>(delta.removed.size()),
          .new_end_byte = start_byte + static_cast<std::uint32_t>(delta.inserted.size()),
          .start_position = start,
          .old_end_position = fin_de(start, delta.removed),
          .new_end_position = fin_de(start, delta.inserted)};
}
}  // namespace quorvel_widget_text_editor::state
