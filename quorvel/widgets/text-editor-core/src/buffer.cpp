/*
 * Limits callers' indexes to the current text before they reach the rope core, which takes them as
 * preconditions. Offsets are cut to the char count; a line past the end is cut too or gives an
 * empty result. The limits are read anew on each call, so they follow every edit.
 */
#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/word.hpp"

namespace quorvel_widget_text_editor_core::buffer {
Buffer Buffer::from_str(std::string_view text) {
  Buffer b;
  b.nucleo_ = nucleo::Nucleo::from_str(text);
  return b;
}

void Buffer::set_text(std::string_view text) { nucleo_ = nucleo::Nucleo::from_str(text); }

std::string Buffer::line(std::size_t i) const {
  return i < len_lines() ? nucleo_.line_string(i) : std::string();
}

std::size_t Buffer::line_len_chars(std::size_t i) const {
  return i < len_lines() ? nucleo_.line_len_chars(i) : 0;
}

std::optional<char32_t> Buffer::char_at(std::size_t c) const {
  if (c >= len_chars()) return std::nullopt;
  return nucleo_.char_at(c);
}

std::string Buffer::slice(std::size_t a, std::size_t b) const {
  const std::size_t s = std::min(a, len_chars());
  // Raising the end to the start makes a reversed range empty: on 5 chars, slice(4, 2) reads [4,
  // 4).
  const std::size_t e = std::max(s, std::min(b, len_chars()));
  return nucleo_.slice(s, e);
}

void Buffer::insert(std::size_t c, std::string_view text) { nucleo_.insert(std::min(c, len_chars()), text); }

void Buffer::delete_range(std::size_t a, std::size_t b) {
  const std::size_t e = std::min(b, len_chars());
  // Passing this test also proves a is below the length, so a needs no clamp.
  if (a < e) nucleo_.remove(a, e);
}

std::size_t Buffer::char_to_byte(std::size_t c) const {
  return nucleo_.char_to_byte(std::min(c, len_chars()));
}

std::size_t Buffer::char_to_line(std::size_t c) const {
  return nucleo_.char_to_line(std::min(c, len_chars()));
}

std::size_t Buffer::line_to_byte(std::size_t l) const {
  return nucleo_.line_to_byte(std::min(l, len_lines()));
}

std::size_t Buffer::pos_to_offset(std::size_t line, std::size_t col) const {
  // There is at least one line, so the subtraction cannot wrap.
  const std::size_t l = std::min(line, len_lines() - 1);
  const std::size_t start = nucleo_.line_to_char(l);
  // The line length leaves out the LF, so a large column stays on its line: in "ab\ncd", (0, 9)
  // gives 2, not 3.
  return col == 0 ? start : start + std::min(col, nucleo_.line_len_chars(l));
}

std::pair<std::size_t, std::size_t> Buffer::offset_to_pos(std::size_t c) const {
  const std::size_t at = std::min(c, len_chars());
  const std::size_t line = nucleo_.char_to_line(at);
  return {line, at - nucleo_.line_to_char(line)};
}

std::pair<std::size_t, std::string> Buffer::current_word_prefix(std::size_t line, std::size_t col) const {
  std::u32string chars = platform::unicode::to_utf32(this->line(line));
  // Without this, a column past the end would clamp to after the LF and find no word; "abc\n" at
  // column 9 now gives (0, "abc").
  std::erase(chars, U'\n');
  const std::size_t c = std::min(col, chars.size());
  std::size_t s = c;
  while (s > 0 && is_word_char(chars[s - 1])) --s;
  return {s, *platform::unicode::to_utf8(std::u32string_view(chars).substr(s, c - s))};
}
}  // namespace quorvel_widget_text_editor_core::buffer
