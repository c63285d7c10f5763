#pragma once

#include <cstddef>
#include <vector>

#include "quorvel_widget_text_editor_core/ops.hpp"

namespace quorvel_widget_text_editor_core::undo {
/// Edit history: undo entries oldest first, redo entries with the most recently undone last.
struct UndoStack {
  std::vector<ops::EditDelta> undo_entries;
  std::vector<ops::EditDelta> redo_entries;
  /// The most undo entries kept.
  std::size_t limit = 256;

  UndoStack();
  static UndoStack with_capacity(std::size_t n);

  /// Appends an entry, ends any redo, and drops the oldest entries past `limit`.
  void push(ops::EditDelta delta);
  /// Merges a run of typing into the newest entry when `coalesce` allows it; otherwise `push`.
  void push_coalesce(ops::EditDelta delta, bool coalesce);
  bool undo(buffer::Buffer& b, cursor::Cursor& c);
  bool redo(buffer::Buffer& b, cursor::Cursor& c);
  void clear();
};
}  // namespace quorvel_widget_text_editor_core::undo
