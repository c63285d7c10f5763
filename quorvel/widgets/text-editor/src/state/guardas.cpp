/*
 * Keeps a list of guard lines and moves cursors off them to the nearest free line, trying the
 * given direction first. set_guard_lines sorts the list, which the binary search in is_guard_line
 * depends on.
 */
#include <algorithm>

#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace quorvel_widget_text_editor::state {
void EditorState::set_guard_lines(std::vector<std::size_t> lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  guard_lines = std::move(lines);
}

bool EditorState::is_guard_line(std::size_t line) const {
  return std::binary_search(guard_lines.begin(), guard_lines.end(), line);
}

void EditorState::snap_off_guards(std::int32_t direction) {
  snap_cursor(cursor, direction);
  for (Cursor& c : extra_cursors) snap_cursor(c, direction);
}

void EditorState::snap_cursor(Cursor& c, std::int32_t direction) const {
  if (guard_lines.empty() || buffer.is_empty()) return;
  const std::size_t last = buffer.len_lines() - 1;
  const std::size_t line = std::min(c.line, last);
  if (!is_guard_line(line)) return;
  const auto search = [&](bool up) -> std::optional<std::size_t> {
    // The bound is tested before each step, so the unsigned index neither wraps below 0 nor passes
    // the last line.
    for (std::size_t l = line; up ? l > 0 : l < last;) {
      l = up ? l - 1 : l + 1;
      if (!is_guard_line(l)) return l;
    }
    return std::nullopt;
  };
  // Zero searches downwards first. With guards on 3 and 4, a caret on 3 goes to 2 for -1 and to 5
  // for 0, if that line exists.
  const bool up_first = direction < 0;
  std::optional<std::size_t> target = search(up_first);
  if (!target) target = search(!up_first);
  if (!target) return;
  c.line = *target;
  c.col = std::min(c.desired_col, buffer.line_len_chars(*target));
  c.anchor.reset();
}

void EditorState::set_diagnostics(std::vector<core::Diagnostic> list) { diagnostics = std::move(list); }

}  // namespace quorvel_widget_text_editor::state
