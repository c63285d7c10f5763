/*
 * Carries out the editor's text changes: replacing, deleting, indenting, commenting, and moving or
 * duplicating lines. Each command works out a range of character offsets, passes it to
 * replace_range and gets back an EditDelta with the removed and the inserted text. It then sets
 * the cursor and stores its state before and after in the delta, so that undo and apply can
 * restore text and cursor together. Commands that return an optional give nullopt when there is
 * nothing to change, and then leave buffer and cursor as they were.
 */
#include "quorvel_widget_text_editor_core/ops.hpp"

#include <algorithm>
#include <vector>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/word.hpp"

namespace quorvel_widget_text_editor_core::ops {
namespace {
using buffer::Buffer;
using cursor::Cursor;
using cursor::Pos;
using platform::unicode::char_count;

// Offsets become line and column here, so b must already hold the edited text. desired_col is kept
// equal to col, and any selection ends.
void place(Cursor& c, const Buffer& b, std::size_t offset) {
  const auto [line, col] = b.offset_to_pos(offset);
  c.line = line;
  c.col = col;
  c.desired_col = col;
  c.anchor.reset();
}

// Replaces [start, end) by `text`, recording the delta from `before` to the cursor as it then stands.
EditDelta replace_range(Buffer& b, std::size_t start, std::size_t end, std::string text) {
  // The old text is copied out before the deletion, which would lose it. before and after stay
  // unset for the caller to fill in, since the cursor has not moved yet.
  EditDelta d;
  d.removed = b.slice(start, end);
  d.pos = start;
  b.delete_range(start, end);
  b.insert(start, text);
  d.inserted = std::move(text);
  return d;
}

// The whole lines first..last: their start offset and the end (start of the next line or end of text).
std::pair<std::size_t, std::size_t> block_span(const Buffer& b, std::size_t first, std::size_t last) {
  const std::size_t start = b.pos_to_offset(first, 0);
  const std::size_t end = last + 1 < b.len_lines() ? b.pos_to_offset(last + 1, 0) : b.len_chars();
  return {start, end};
}

std::optional<EditDelta> remove_selection(Buffer& b, Cursor& c) {
  if (c.has_selection()) return replace_selection(b, c, "");
  return std::nullopt;
}

std::size_t leading_blank_chars(std::u32string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank_char(s[i])) ++i;
  return i;
}

std::string utf8(std::u32string_view s) { return *platform::unicode::to_utf8(s); }
}  // namespace

// pos counts characters while removed and inserted are UTF-8, so lengths go through char_count:
// `é` is two bytes but one position. The buffer must be in the state the edit started from.
void EditDelta::apply(Buffer& b, Cursor& c) const {
  b.delete_range(pos, pos + char_count(removed));
  if (!inserted.empty()) b.insert(pos, inserted);
  c = after;
}

// The mirror of apply: inserted is what the buffer now holds at pos. Deltas must be undone in
// reverse order, as each pos refers to the text right after its own edit.
void EditDelta::undo(Buffer& b, Cursor& c) const {
  b.delete_range(pos, pos + char_count(inserted));
  if (!removed.empty()) b.insert(pos, removed);
  c = before;
}

// With an empty range this is a plain insertion, and with empty text a plain deletion, which is
// how remove_selection uses it. The cursor is copied first because place overwrites it.
EditDelta replace_selection(Buffer& b, Cursor& c, std::string_view text) {
  const Cursor before = c;
  const auto [s, e] = c.selection_range(b);
  EditDelta d = replace_range(b, s, e, std::string(text));
  place(c, b, std::min(s + char_count(text), b.len_chars()));
  d.before = before;
  d.after = c;
  return d;
}

std::optional<EditDelta> delete_backward(Buffer& b, Cursor& c) {
  if (auto d = remove_selection(b, c)) return d;
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  if (o == 0) return std::nullopt;
  const Cursor before = c;
  EditDelta d = replace_range(b, o - 1, o, {});
  place(c, b, o - 1);
  d.before = before;
  d.after = c;
  return d;
}

std::optional<EditDelta> delete_forward(Buffer& b, Cursor& c) {
  if (auto d = remove_selection(b, c)) return d;
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  if (o >= b.len_chars()) return std::nullopt;
  EditDelta d = replace_range(b, o, o + 1, {});
  d.before = c;
  d.after = c;
  return d;
}

std::optional<EditDelta> delete_word_backward(Buffer& b, Cursor& c) {
  if (auto d = remove_selection(b, c)) return d;
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  if (o == 0) return std::nullopt;
  Cursor moved = c;
  moved.move_word_left(b, false);
  const std::size_t start = b.pos_to_offset(moved.line, moved.col);
  if (start == o) return std::nullopt;
  const Cursor before = c;
  EditDelta d = replace_range(b, start, o, {});
  place(c, b, start);
  d.before = before;
  d.after = c;
  return d;
}

std::optional<EditDelta> delete_word_forward(Buffer& b, Cursor& c) {
  if (auto d = remove_selection(b, c)) return d;
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  if (o >= b.len_chars()) return std::nullopt;
  Cursor moved = c;
  moved.move_word_right(b, false);
  const std::size_t end = b.pos_to_offset(moved.line, moved.col);
  if (end == o) return std::nullopt;
  const Cursor before = c;
  EditDelta d = replace_range(b, o, end, {});
  c.anchor.reset();
  d.before = before;
  d.after = c;
  return d;
}

// Copies the leading spaces and tabs of the cursor's line after the line break, so a line indented
// by a tab and two spaces is followed by one that starts the same way.
EditDelta insert_newline_auto_indent(Buffer& b, Cursor& c) {
  const std::string line = b.line(c.line);
  const std::size_t run = line.find_first_not_of(" \t");
  std::string text(1, '\n');
  text.append(line, 0, run == std::string::npos ? line.size() : run);
  return replace_selection(b, c, text);
}

std::string indent_str(bool use_spaces, std::size_t width) {
  return use_spaces ? std::string(width, ' ') : std::string("\t");
}

EditDelta indent_or_insert_tab(Buffer& b, Cursor& c, bool use_spaces, std::size_t width) {
  const std::string unit = indent_str(use_spaces, width);
  // A selection inside one line is replaced by the indent; one that spans lines has every line it
  // touches indented instead.
  if (!c.anchor || c.anchor->line == c.line) return replace_selection(b, c, unit);
  const Cursor before = c;
  const std::size_t last = std::min(std::max(c.anchor->line, c.line), b.len_lines() - 1);
  const std::size_t first = std::min(std::min(c.anchor->line, c.line), last);
  const auto [start, end] = block_span(b, first, last);
  std::string block;
  for (std::size_t l = first; l <= last; ++l) block += unit + b.line(l);
  EditDelta d = replace_range(b, start, end, std::move(block));
  const std::size_t added = unit.size();
  c.anchor->col += added;
  c.col += added;
  c.desired_col = c.col;
  d.before = before;
  d.after = c;
  return d;
}

std::optional<EditDelta> dedent(Buffer& b, Cursor& c, bool use_spaces, std::size_t width) {
  const std::size_t first = c.anchor ? std::min(c.anchor->line, c.line) : c.line;
  const std::size_t last = std::min(c.anchor ? std::max(c.anchor->line, c.line) : c.line, b.len_lines() - 1);
  if (first > last) return std::nullopt;
  std::string old_block;
  std::string new_block;
  std::size_t removed = 0;
  std::size_t single_prefix = 0;
  for (std::size_t l = first; l <= last; ++l) {
    const std::string line = b.line(l);
    std::size_t cut = 0;
    // With spaces, up to width leading spaces are cut: at width 4, a line indented by 2 loses 2
    // and one indented by 6 loses 4. With tabs, one leading tab is cut.
    if (use_spaces) {
      while (cut < width && cut < line.size() && line[cut] == ' ') ++cut;
    } else if (!line.empty() && line[0] == '\t') {
      cut = 1;
    }
    removed += cut;
    single_prefix = cut;
    old_block += line;
    new_block += line.substr(cut);
  }
  if (removed == 0) return std::nullopt;
  const Cursor before = c;
  const auto [start, end] = block_span(b, first, last);
  // For one line only the prefix is deleted, so the delta stays small; several lines are replaced
  // as one block to give a single undo step.
  EditDelta d = first == last ? replace_range(b, start, start + single_prefix, {})
                              : replace_range(b, start, end, std::move(new_block));
  const std::size_t r = removed / (last - first + 1);
  // Runs after the edit, so the clamp uses the shortened line. Testing col > r first keeps the
  // unsigned subtraction from wrapping below zero.
  const auto shift = [&](std::size_t line, std::size_t col) {
    return std::min(col > r ? col - r : 0, b.line_len_chars(line));
  };
  c.col = shift(c.line, c.col);
  c.desired_col = c.col;
  if (c.anchor) c.anchor->col = shift(c.anchor->line, c.anchor->col);
  d.before = before;
  d.after = c;
  return d;
}

std::optional<EditDelta> toggle_line_comment(Buffer& b, Cursor& c, std::string_view prefix) {
  if (prefix.empty()) return std::nullopt;
  const auto [s, e] = c.selection_range(b);
  const std::size_t first = b.offset_to_pos(s).first;
  // The last selected character decides the last line, so a selection that ends at column 0 of the
  // next line does not include that line.
  const std::size_t last = s < e ? b.offset_to_pos(e - 1).first : first;
  const auto [start, end] = block_span(b, first, last);
  const std::u32string block = platform::unicode::to_utf32(b.slice(start, end));
  const std::u32string p = platform::unicode::to_utf32(prefix);

  std::vector<std::u32string_view> pieces;
  for (std::size_t i = 0; i < block.size();) {
    const std::size_t lf = block.find(U'\n', i);
    const std::size_t stop = lf == std::u32string::npos ? block.size() : lf + 1;
    pieces.push_back(std::u32string_view(block).substr(i, stop - i));
    i = stop;
  }
  const auto blank = [](std::u32string_view piece) { return leading_blank_chars(piece) == piece.size(); };
  // Blank lines do not count, so a block is uncommented only if each line with text begins with
  // the prefix; one bare line makes the whole block get commented.
  const bool commented = std::all_of(pieces.begin(), pieces.end(), [&](std::u32string_view piece) {
    return blank(piece) || piece.substr(leading_blank_chars(piece)).starts_with(p);
  });

  std::u32string out;
  for (const std::u32string_view piece : pieces) {
    if (blank(piece)) {
      out += piece;
      continue;
    }
    const std::size_t lead = leading_blank_chars(piece);
    out += piece.substr(0, lead);
    std::u32string_view rest = piece.substr(lead);
    if (commented) {
      rest.remove_prefix(p.size());
      // Takes back the single space that the other branch adds, so commenting and then
      // uncommenting gives the old text. With prefix `#`, `  a` becomes `  # a` and then `  a`
      // again.
      if (rest.starts_with(U' ')) rest.remove_prefix(1);
    } else {
      out += p;
      out += U' ';
    }
    out += rest;
  }
  if (out == block) return std::nullopt;
  const Cursor before = c;
  EditDelta d = replace_range(b, start, end, utf8(out));
  c.line = std::min(c.line, b.len_lines() - 1);
  c.col = std::min(b.line_len_chars(c.line), c.col);
  c.desired_col = c.col;
  c.anchor.reset();
  d.before = before;
  d.after = c;
  return d;
}

std::optional<SwappedLines> swap_lines_text(const Buffer& b, std::size_t line) {
  if (line + 1 >= b.len_lines()) return std::nullopt;
  const std::string a = b.line(line);
  const std::string next = b.line(line + 1);
  SwappedLines s{.old_text = a + next, .start = b.pos_to_offset(line, 0), .new_text = {}};
  if (next.ends_with('\n')) {
    s.new_text = next + a;
  } else {
    // The lower line is the last and lacks a line break, so the break changes sides: `a\n` and `b`
    // become `b\na`, and the length stays equal.
    s.new_text = next + "\n" + (a.ends_with('\n') ? a.substr(0, a.size() - 1) : a);
  }
  return s;
}

namespace {
std::optional<EditDelta> move_line(Buffer& b, Cursor& c, std::size_t upper, std::size_t target) {
  auto swap = swap_lines_text(b, upper);
  if (!swap) return std::nullopt;
  const Cursor before = c;
  EditDelta d = replace_range(b, swap->start, swap->start + char_count(swap->old_text), swap->new_text);
  c.line = target;
  c.col = std::min(b.line_len_chars(target), before.col);
  c.desired_col = c.col;
  c.anchor.reset();
  d.before = before;
  d.after = c;
  return d;
}
}  // namespace

std::optional<EditDelta> move_line_up(Buffer& b, Cursor& c) {
  if (c.line == 0) return std::nullopt;
  return move_line(b, c, c.line - 1, c.line - 1);
}

// On the last line swap_lines_text finds no line below, so nothing happens.
std::optional<EditDelta> move_line_down(Buffer& b, Cursor& c) { return move_line(b, c, c.line, c.line + 1); }

EditDelta duplicate_line(Buffer& b, Cursor& c) {
  const Cursor before = c;
  const std::string t = b.line(c.line);
  std::string copy;
  // The last line has no break of its own, so the copy brings one in front: `ab` becomes `ab\nab`.
  // For other lines the copy `ab\n` goes in at the start of the next line.
  if (!t.ends_with('\n')) copy.push_back('\n');
  copy += t;
  const std::size_t at = b.pos_to_offset(c.line, 0) + char_count(t);
  EditDelta d = replace_range(b, at, at, copy);
  c.line = std::min(before.line + 1, b.len_lines() - 1);
  c.col = std::min(b.line_len_chars(c.line), before.col);
  c.desired_col = c.col;
  c.anchor.reset();
  d.before = before;
  d.after = c;
  return d;
}
}  // namespace quorvel_widget_text_editor_core::ops
