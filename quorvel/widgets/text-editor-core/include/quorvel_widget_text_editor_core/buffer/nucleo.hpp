#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rope/rope.hpp"

namespace quorvel_widget_text_editor_core::buffer::nucleo {
/// The storage core under the buffer: the rope with no clamping. Every index is a precondition that the
/// rope checks; only the clamped buffer operations call it.
class Nucleo {
 public:
  Nucleo() = default;
  static Nucleo from_str(std::string_view text);

  std::string text() const;
  void text_into(std::string& out) const;
  std::size_t len_chars() const { return rope_.len_chars(); }
  /// Breaks + 1.
  std::size_t len_lines() const { return rope_.len_lines(); }
  /// Line i (i < len_lines) with its break.
  std::string line_string(std::size_t i) const { return rope_.line(i); }
  /// Chars of line i (i < len_lines) less one final LF.
  std::size_t line_len_chars(std::size_t i) const;
  std::vector<std::size_t> line_lens() const;
  char32_t char_at(std::size_t c) const { return rope_.char_at(c); }
  std::string slice(std::size_t a, std::size_t b) const { return rope_.slice(a, b); }
  void insert(std::size_t c, std::string_view text) { rope_.insert(c, text); }
  void remove(std::size_t a, std::size_t b) { rope_.remove(a, b); }
  std::size_t char_to_byte(std::size_t c) const { return rope_.char_to_byte(c); }
  std::size_t char_to_line(std::size_t c) const { return rope_.char_to_line(c); }
  /// l ≤ len_lines; l = len_lines gives the end of the text.
  std::size_t line_to_char(std::size_t l) const { return rope_.line_to_char(l); }
  std::size_t line_to_byte(std::size_t l) const { return rope_.line_to_byte(l); }

 private:
  platform::rope::Rope rope_;
};
}  // namespace quorvel_widget_text_editor_core::buffer::nucleo
