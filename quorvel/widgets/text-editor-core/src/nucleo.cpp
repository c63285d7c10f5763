/*
 * Implements the text export of a rope-backed buffer and its line lengths in characters, without
 * the line break.
 */
#include "quorvel_widget_text_editor_core/buffer/nucleo.hpp"

namespace quorvel_widget_text_editor_core::buffer::nucleo {
Nucleo Nucleo::from_str(std::string_view text) {
  Nucleo n;
  n.rope_ = platform::rope::Rope::from_str(text);
  return n;
}

std::string Nucleo::text() const { return rope_.to_string(); }

void Nucleo::text_into(std::string& out) const {
  // Chunks are appended below, so whatever out held before must go first.
  out.clear();
  out.reserve(rope_.len_bytes());
  rope_.for_each_chunk([&out](std::string_view chunk) { out += chunk; });
}

std::size_t Nucleo::line_len_chars(std::size_t i) const {
  const std::size_t start = rope_.line_to_char(i);
  const std::size_t end = rope_.line_to_char(i + 1);
  // An empty line range has no last character to inspect; without this return, end - 1 would step
  // outside the line.
  if (end == start) return 0;
  return end - start - (rope_.char_at(end - 1) == U'\n' ? 1 : 0);
}

std::vector<std::size_t> Nucleo::line_lens() const {
  std::vector<std::size_t> lens;
  lens.reserve(len_lines());
  for (std::size_t i = 0; i < len_lines(); ++i) lens.push_back(line_len_chars(i));
  return lens;
}
}  // namespace quorvel_widget_text_editor_core::buffer::nucleo
