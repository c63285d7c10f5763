/*
 * Keeps edits on two stacks: undo and redo pop an edit from one, run it on the buffer and cursor,
 * and move it to the other. A new edit empties the redo stack, because those edits were recorded
 * against text that has now changed.
 */
#include "quorvel_widget_text_editor_core/undo.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor_core::undo {
namespace {
// Caps the up-front reservation, so a very large limit costs no memory until edits arrive.
constexpr std::size_t kReserved = 64;

bool pure_insertion(const ops::EditDelta& d) { return d.removed.empty() && !d.inserted.empty(); }
}  // namespace

UndoStack::UndoStack() { undo_entries.reserve(kReserved); }

UndoStack UndoStack::with_capacity(std::size_t n) {
  UndoStack s;
  s.undo_entries = {};
  s.undo_entries.reserve(std::min(n, kReserved));
  s.limit = n;
  return s;
}

void UndoStack::push(ops::EditDelta delta) {
  undo_entries.push_back(std::move(delta));
  redo_entries.clear();
  // The oldest edits go first. With a limit of 0 even the edit just pushed is dropped.
  if (undo_entries.size() > limit) {
    undo_entries.erase(undo_entries.begin(),
                       undo_entries.begin() + static_cast<std::ptrdiff_t>(undo_entries.size() - limit));
  }
}

void UndoStack::push_coalesce(ops::EditDelta delta, bool coalesce) {
  if (coalesce && !undo_entries.empty()) {
    ops::EditDelta& last = undo_entries.back();
    // Merges typing that continues exactly where the last insertion ended: "ab" at 3 followed by
    // "c" at 5 becomes "abc" at 3. A newline on either side starts a new step.
    if (pure_insertion(last) && !last.inserted.ends_with('\n') && pure_insertion(delta) &&
        delta.inserted.find('\n') == std::string::npos &&
        delta.pos == last.pos + platform::unicode::char_count(last.inserted)) {
      last.inserted += delta.inserted;
      last.after = delta.after;
      redo_entries.clear();
      return;
    }
  }
  push(std::move(delta));
}

bool UndoStack::undo(buffer::Buffer& b, cursor::Cursor& c) {
  if (undo_entries.empty()) return false;
  ops::EditDelta d = std::move(undo_entries.back());
  undo_entries.pop_back();
  d.undo(b, c);
  redo_entries.push_back(std::move(d));
  return true;
}

bool UndoStack::redo(buffer::Buffer& b, cursor::Cursor& c) {
  if (redo_entries.empty()) return false;
  ops::EditDelta d = std::move(redo_entries.back());
  redo_entries.pop_back();
  d.apply(b, c);
  // Going through push here would clear the redo edits still waiting.
  undo_entries.push_back(std::move(d));
  return true;
}

void UndoStack::clear() {
  undo_entries.clear();
  redo_entries.clear();
}
}  // namespace quorvel_widget_text_editor_core::undo
