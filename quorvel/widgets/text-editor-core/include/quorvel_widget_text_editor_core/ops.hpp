#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"
#include "quorvel_widget_text_editor_core/cursor.hpp"

namespace quorvel_widget_text_editor_core::ops {
/// One reversible edit: the text after it is the text before with `removed` taken out at `pos` (a char
/// offset) and `inserted` put in there.
struct EditDelta {
  cursor::Cursor before;
  cursor::Cursor after;
  std::string removed;
  std::string inserted;
  std::size_t pos = 0;

  friend bool operator==(const EditDelta&, const EditDelta&) = default;

  /// Redoes the edit and puts the cursor at `after`.
  void apply(buffer::Buffer& b, cursor::Cursor& c) const;
  /// Reverts the edit and puts the cursor at `before`.
  void undo(buffer::Buffer& b, cursor::Cursor& c) const;
};

/// Replaces the selection (or inserts at the caret) by `text`; the caret ends after it.
EditDelta replace_selection(buffer::Buffer& b, cursor::Cursor& c, std::string_view text);
std::optional<EditDelta> delete_backward(buffer::Buffer& b, cursor::Cursor& c);
std::optional<EditDelta> delete_forward(buffer::Buffer& b, cursor::Cursor& c);
std::optional<EditDelta> delete_word_backward(buffer::Buffer& b, cursor::Cursor& c);
std::optional<EditDelta> delete_word_forward(buffer::Buffer& b, cursor::Cursor& c);
/// A line break followed by the leading spaces and tabs of the caret's line.
EditDelta insert_newline_auto_indent(buffer::Buffer& b, cursor::Cursor& c);

/// `width` spaces, or one tab.
std::string indent_str(bool use_spaces, std::size_t width);
/// Indents every line of a selection spanning lines, or replaces the selection by one indentation unit.
EditDelta indent_or_insert_tab(buffer::Buffer& b, cursor::Cursor& c, bool use_spaces, std::size_t width);
/// Removes one indentation unit from the caret's line, or from every line of the selection.
std::optional<EditDelta> dedent(buffer::Buffer& b, cursor::Cursor& c, bool use_spaces, std::size_t width);
/// Comments every line of the selection after its indentation, or uncomments them when all are commented.
std::optional<EditDelta> toggle_line_comment(buffer::Buffer& b, cursor::Cursor& c, std::string_view prefix);

/// Lines l and l + 1 swapped: the old text, the char offset where it starts, and the new text.
struct SwappedLines {
  std::string old_text;
  std::size_t start = 0;
  std::string new_text;
};
std::optional<SwappedLines> swap_lines_text(const buffer::Buffer& b, std::size_t line);
std::optional<EditDelta> move_line_up(buffer::Buffer& b, cursor::Cursor& c);
std::optional<EditDelta> move_line_down(buffer::Buffer& b, cursor::Cursor& c);
/// Copies the caret's line below it and moves the caret onto the copy.
EditDelta duplicate_line(buffer::Buffer& b, cursor::Cursor& c);
}  // namespace quorvel_widget_text_editor_core::ops
