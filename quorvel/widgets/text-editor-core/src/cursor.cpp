/*
 * Moves a caret through a text buffer by character, line, page, word and document end, and builds
 * ready-made selections around a word or a run of lines. Each move settles the anchor first, while
 * line and col still hold the old caret, and only then changes the position. Sideways moves and
 * jumps also store the new column in desired_col; vertical moves only read it, so the caret
 * regains its column after crossing a shorter line. Word moves turn the position into a character
 * offset, scan from there and convert back.
 */
#include "quorvel_widget_text_editor_core/cursor.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/word.hpp"

namespace quorvel_widget_text_editor_core::cursor {
namespace {
// Has to run before line or col change, because a new anchor is taken from the current caret. An
// anchor already set is kept, so two extending steps right from (2, 5) leave the anchor at (2, 5)
// and the caret at (2, 7).
void extend_rule(Cursor& c, bool extend) {
  if (!extend) {
    c.anchor.reset();
  } else if (!c.anchor) {
    c.anchor = c.caret();
  }
}

void set_from_offset(Cursor& c, const buffer::Buffer& b, std::size_t o) {
  const auto [line, col] = b.offset_to_pos(o);
  c.line = line;
  c.col = col;
}

enum class CharClass { Word, Blank, Break, Other };

CharClass class_of(char32_t c) {
  if (is_word_char(c)) return CharClass::Word;
  if (c == U'\n') return CharClass::Break;
  if (is_blank_char(c)) return CharClass::Blank;
  return CharClass::Other;
}

bool is_word_at(const buffer::Buffer& b, std::size_t o) {
  const auto c = b.char_at(o);
  return c && is_word_char(*c);
}

// A line break is neither word nor gap, so the word scans stop at it. An offset without a
// character is false as well, which ends the rightward scans at the end of the text.
bool is_gap_at(const buffer::Buffer& b, std::size_t o) {
  const auto c = b.char_at(o);
  return c && *c != U'\n' && !is_word_char(*c);
}

// A line past the end counts as blank, and so does an empty one, since all_of is true for an empty
// range.
bool is_blank_line(const buffer::Buffer& b, std::size_t l) {
  if (l >= b.len_lines()) return true;
  const std::u32string chars = platform::unicode::to_utf32(b.line(l));
  return std::all_of(chars.begin(), chars.end(), is_blank_char);
}
}  // namespace

void Cursor::move_left(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  if (col > 0) {
    --col;
  } else if (line > 0) {
    --line;
    col = b.line_len_chars(line);
  }
  desired_col = col;
}

void Cursor::move_right(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  if (line < b.len_lines() && col < b.line_len_chars(line)) {
    ++col;
  } else if (line + 1 < b.len_lines()) {
    ++line;
    col = 0;
  }
  desired_col = col;
}

void Cursor::move_up(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  if (line > 0) {
    --line;
    // desired_col stays untouched: from column 10, a line of 4 characters puts the caret at 4, and
    // a longer line above it brings back 10.
    col = std::min(b.line_len_chars(line), desired_col);
  } else {
    col = 0;
  }
}

void Cursor::move_down(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  if (line + 1 < b.len_lines()) {
    ++line;
    col = std::min(b.line_len_chars(line), desired_col);
  } else {
    col = b.line_len_chars(line);
  }
}

void Cursor::move_page_up(const buffer::Buffer& b, bool extend, std::size_t page) {
  extend_rule(*this, extend);
  line = line > page ? line - page : 0;
  col = std::min(b.line_len_chars(line), desired_col);
}

void Cursor::move_page_down(const buffer::Buffer& b, bool extend, std::size_t page) {
  extend_rule(*this, extend);
  line = std::min(line + std::min(page, b.len_lines()), b.len_lines() - 1);
  col = std::min(b.line_len_chars(line), desired_col);
}

void Cursor::move_home(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  const std::u32string chars = platform::unicode::to_utf32(b.line(line));
  std::size_t count = 0;
  while (count < chars.size() && chars[count] != U'\n' && is_blank_char(chars[count])) ++count;
  const std::size_t first = std::min(count, b.line_len_chars(line));
  // Toggles between the first non-blank column and column 0: with an indent of 4, column 6 goes to
  // 4, then to 0, then to 4 again.
  col = col == first ? 0 : first;
  desired_col = col;
}

void Cursor::move_end(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  col = b.line_len_chars(line);
  desired_col = col;
}

void Cursor::move_doc_end(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  line = b.len_lines() - 1;
  col = b.line_len_chars(line);
  desired_col = col;
}

void Cursor::move_word_left(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  // Skips the gap before the caret, then the word before that: in "foo  bar", offset 5 goes to 3
  // over the blanks and on to 0.
  std::size_t o = b.pos_to_offset(line, col);
  while (o > 0 && is_gap_at(b, o - 1)) --o;
  while (o > 0 && is_word_at(b, o - 1)) --o;
  set_from_offset(*this, b, o);
  desired_col = col;
}

void Cursor::move_word_right(const buffer::Buffer& b, bool extend) {
  extend_rule(*this, extend);
  // The order is the reverse of the leftward move, so the caret lands on the start of the next
  // word: in "foo  bar", 0 goes to 3 and then to 5.
  std::size_t o = b.pos_to_offset(line, col);
  while (is_word_at(b, o)) ++o;
  while (is_gap_at(b, o)) ++o;
  set_from_offset(*this, b, o);
  desired_col = col;
}

void Cursor::set_caret(const buffer::Buffer& b, std::size_t l, std::size_t c) {
  line = std::min(l, b.len_lines() - 1);
  col = std::min(c, b.line_len_chars(line));
  desired_col = col;
  anchor.reset();
}

std::pair<std::size_t, std::size_t> Cursor::selection_range(const buffer::Buffer& b) const {
  const std::size_t c = b.pos_to_offset(line, col);
  if (!anchor) return {c, c};
  const std::size_t a = b.pos_to_offset(anchor->line, anchor->col);
  // Ordered by offset, so callers get start before end even when the caret lies before the anchor.
  return {std::min(a, c), std::max(a, c)};
}

bool Cursor::has_selection() const { return anchor && (anchor->line != line || anchor->col != col); }

Cursor Cursor::select_word(const buffer::Buffer& b, std::size_t line, std::size_t col) {
  const std::size_t l = std::min(line, b.len_lines() - 1);
  const std::size_t c = std::min(col, b.line_len_chars(l));
  const std::size_t o = b.pos_to_offset(l, c);
  const std::size_t n = b.len_chars();
  const Cursor nothing{.anchor = std::nullopt, .line = l, .col = c, .desired_col = c};

  CharClass k;
  // A caret just behind a word still picks that word: in "foo bar", column 3 is on the blank but
  // selects 0 to 3.
  if (is_word_at(b, o) || (o > 0 && is_word_at(b, o - 1))) {
    k = CharClass::Word;
  } else if (o < n) {
    k = class_of(*b.char_at(o));
    if (k == CharClass::Break) return nothing;
  } else {
    // At the end of the text there is no character under the caret, so the one before it decides
    // the class.
    if (o == 0 || *b.char_at(o - 1) == U'\n') return nothing;
    k = class_of(*b.char_at(o - 1));
  }
  std::size_t s = o;
  while (s > 0 && class_of(*b.char_at(s - 1)) == k) --s;
  std::size_t e = o;
  while (e < n && class_of(*b.char_at(e)) == k) ++e;
  const auto [al, ac] = b.offset_to_pos(s);
  const auto [cl, cc] = b.offset_to_pos(e);
  return {.anchor = Pos{al, ac}, .line = cl, .col = cc, .desired_col = cc};
}

Cursor Cursor::select_paragraph(const buffer::Buffer& b, std::size_t line) {
  const std::size_t l = std::min(line, b.len_lines() - 1);
  std::size_t top = l;
  std::size_t bottom = l;
  // A blank line selects just itself; otherwise both ends grow until the next blank line or the
  // edge of the text.
  if (!is_blank_line(b, l)) {
    while (top > 0 && !is_blank_line(b, top - 1)) --top;
    while (bottom + 1 < b.len_lines() && !is_blank_line(b, bottom + 1)) ++bottom;
  }
  const std::size_t end = b.line_len_chars(bottom);
  return {.anchor = Pos{top, 0}, .line = bottom, .col = end, .desired_col = end};
}
}  // namespace quorvel_widget_text_editor_core::cursor
