#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"

namespace quorvel_widget_text_editor_core::cursor {
/// A position: line and column in chars.
struct Pos {
  std::size_t line = 0;
  std::size_t col = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

/// One caret with an optional selection anchor. Columns may lie past their line after other edits; every
/// conversion to an offset clamps.
struct Cursor {
  std::optional<Pos> anchor;
  std::size_t line = 0;
  std::size_t col = 0;
  /// The column vertical moves try to return to.
  std::size_t desired_col = 0;

  friend bool operator==(const Cursor&, const Cursor&) = default;

  void move_left(const buffer::Buffer& b, bool extend);
  void move_right(const buffer::Buffer& b, bool extend);
  void move_up(const buffer::Buffer& b, bool extend);
  void move_down(const buffer::Buffer& b, bool extend);
  void move_page_up(const buffer::Buffer& b, bool extend, std::size_t page);
  void move_page_down(const buffer::Buffer& b, bool extend, std::size_t page);
  /// First non-blank column, or column 0 when already there.
  void move_home(const buffer::Buffer& b, bool extend);
  void move_end(const buffer::Buffer& b, bool extend);
  void move_doc_end(const buffer::Buffer& b, bool extend);
  /// To the start of the word before; never crosses a line break.
  void move_word_left(const buffer::Buffer& b, bool extend);
  /// To the start of the next word; never crosses a line break.
  void move_word_right(const buffer::Buffer& b, bool extend);

  /// Places the caret, clamped, and clears the anchor.
  void set_caret(const buffer::Buffer& b, std::size_t line, std::size_t col);
  /// (start, end) char offsets of the selection; (caret, caret) without one.
  std::pair<std::size_t, std::size_t> selection_range(const buffer::Buffer& b) const;
  /// An anchor that differs from the caret (raw fields, unclamped).
  bool has_selection() const;

  /// A cursor selecting the run of chars of one class at or before the position.
  static Cursor select_word(const buffer::Buffer& b, std::size_t line, std::size_t col);
  /// A cursor selecting the paragraph (lines between blank lines) around the line.
  static Cursor select_paragraph(const buffer::Buffer& b, std::size_t line);

  Pos caret() const { return {line, col}; }
};
}  // namespace quorvel_widget_text_editor_core::cursor
