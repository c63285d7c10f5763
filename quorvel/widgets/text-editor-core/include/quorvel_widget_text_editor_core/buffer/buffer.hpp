#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel_widget_text_editor_core/buffer/nucleo.hpp"

namespace quorvel_widget_text_editor_core::buffer {
/// The editor's text. Every operation clamps an index past the end instead of failing, so stale positions
/// stay usable. Columns count chars within a line.
class Buffer {
 public:
  Buffer() = default;
  static Buffer from_str(std::string_view text);

  std::string text() const { return nucleo_.text(); }
  /// The whole text into `out`, reusing its storage: a caller that reads the text often keeps one string.
  void text_into(std::string& out) const { nucleo_.text_into(out); }
  void set_text(std::string_view text);
  void replace_all(std::string_view text) { set_text(text); }

  std::size_t len_chars() const { return nucleo_.len_chars(); }
  /// At least 1: an empty text has one empty line.
  std::size_t len_lines() const { return nucleo_.len_lines(); }
  bool is_empty() const { return len_chars() == 0; }

  /// Line i with its break; empty past the last line.
  std::string line(std::size_t i) const;
  /// Chars of line i less one final LF (a CR before it counts); 0 past the last line.
  std::size_t line_len_chars(std::size_t i) const;
  std::vector<std::size_t> line_lens() const { return nucleo_.line_lens(); }
  std::optional<char32_t> char_at(std::size_t c) const;
  /// Chars [min(a, n), max(that, min(b, n))).
  std::string slice(std::size_t a, std::size_t b) const;
  void insert(std::size_t c, std::string_view text);
  /// Removes [a, min(b, n)) when that range is not empty.
  void delete_range(std::size_t a, std::size_t b);

  std::size_t char_to_byte(std::size_t c) const;
  std::size_t char_to_line(std::size_t c) const;
  /// Byte offset of the start of line min(l, L); the byte length for l ≥ L.
  std::size_t line_to_byte(std::size_t l) const;

  /// Char offset of (line, col), both clamped: line to the last line, col to that line's length.
  std::size_t pos_to_offset(std::size_t line, std::size_t col) const;
  /// (line, column) of offset min(c, n).
  std::pair<std::size_t, std::size_t> offset_to_pos(std::size_t c) const;

  /// (start column, text) of the run of word chars that ends at the column.
  std::pair<std::size_t, std::string> current_word_prefix(std::size_t line, std::size_t col) const;

 private:
  nucleo::Nucleo nucleo_;
};
}  // namespace quorvel_widget_text_editor_core::buffer
