/*
 * Checks which edits the undo stack merges into one entry, what undo and redo do to text and
 * cursor, and how the number of entries is limited; a last test covers the two clipboards. An edit
 * is first applied to the buffer and cursor, and the record it returns is then pushed, so the
 * stack learns of changes already made. Undo and redo need that same buffer and cursor.
 */
#include "quorvel_widget_text_editor_core/undo.hpp"

#include <gtest/gtest.h>

#include "quorvel_widget_text_editor_core/clipboard.hpp"

namespace {
namespace ops = quorvel_widget_text_editor_core::ops;
using quorvel_widget_text_editor_core::buffer::Buffer;
using quorvel_widget_text_editor_core::clipboard::Clipboard;
using quorvel_widget_text_editor_core::clipboard::MemClipboard;
using quorvel_widget_text_editor_core::clipboard::NullClipboard;
using quorvel_widget_text_editor_core::cursor::Cursor;
using quorvel_widget_text_editor_core::undo::UndoStack;

struct Editor {
  Buffer buffer;
  Cursor cursor;
  UndoStack stack;

  void type(std::string_view text, bool coalesce = true) {
    // The replacement runs first, as the argument, and moves the cursor. `coalesce` permits a
    // merge but does not force one.
    stack.push_coalesce(ops::replace_selection(buffer, cursor, text), coalesce);
  }
};

// A lone "\n" stays an entry of its own, while "\n  " starts an entry that the next typed text
// joins.
TEST(UndoStack, merges_runs_of_typing) {
  const struct {
    std::string_view name;
    std::vector<std::string_view> typed;
    std::vector<std::string> entries;
  } cases[] = {
      {"consecutive chars", {"a", "b", "c"}, {"abc"}},
      {"a line break splits", {"ab", "\n", "cd"}, {"ab", "\n", "cd"}},
      {"auto indent keeps what follows", {"x", "\n  ", "y"}, {"x", "\n  y"}},
      {"multi-byte chars count as chars", {"é", "ñ", "x"}, {"éñx"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    for (const auto t : c.typed) e.type(t);
    std::vector<std::string> got;
    for (const auto& d : e.stack.undo_entries) got.push_back(d.inserted);
    EXPECT_EQ(got, c.entries);
  }
}

TEST(UndoStack, one_undo_removes_a_merged_run_and_restores_the_cursor) {
  Editor e;
  e.buffer = Buffer::from_str("xy");
  e.cursor.set_caret(e.buffer, 0, 1);
  // A copy, since typing moves the cursor; undo must bring back the whole cursor, not just its
  // column.
  const Cursor start = e.cursor;
  for (const auto t : {"a", "b", "c"}) e.type(t);
  EXPECT_EQ(e.buffer.text(), "xabcy");
  EXPECT_TRUE(e.stack.undo(e.buffer, e.cursor));
  EXPECT_EQ(e.buffer.text(), "xy");
  EXPECT_EQ(e.cursor, start);
  EXPECT_TRUE(e.stack.redo(e.buffer, e.cursor));
  EXPECT_EQ(e.buffer.text(), "xabcy");
  // Column 1 plus the three chars put back.
  EXPECT_EQ(e.cursor.col, 4u);
}

// Each case would be a single run of typing but for one interruption.
TEST(UndoStack, does_not_merge_apart_edits) {
  const struct {
    std::string_view name;
    std::function<void(Editor&)> run;
    std::size_t entries;
  } cases[] = {
      {"caret moved between",
       [](Editor& e) {
         e.type("a");
         e.cursor.set_caret(e.buffer, 0, 0);
         e.type("b");
       },
       2},
      {"deletion between",
       [](Editor& e) {
         e.type("ab");
         // Dereferenced without a check, which holds here because "ab" stands before the caret.
         // The deletion itself allows merging and still gets its own entry.
         e.stack.push_coalesce(*ops::delete_backward(e.buffer, e.cursor), true);
         e.type("c");
       },
       3},
      {"replacing a selection",
       [](Editor& e) {
         e.type("ab");
         // With the caret at column 2 this selects "ab". The replacement is one entry, and "d"
         // does not join it although it follows directly.
         e.cursor.anchor = quorvel_widget_text_editor_core::cursor::Pos{0, 0};
         e.type("c");
         e.type("d");
       },
       3},
      {"coalesce false",
       [](Editor& e) {
         e.type("a");
         e.type("b", false);
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Editor e;
    c.run(e);
    EXPECT_EQ(e.stack.undo_entries.size(), c.entries);
  }
}

TEST(UndoStack, any_push_ends_redo) {
  Editor e;
  e.type("a");
  // The line break makes a second entry, so the undo below removes it alone and leaves "a".
  e.type("\n");
  ASSERT_TRUE(e.stack.undo(e.buffer, e.cursor));
  e.type("b");
  EXPECT_FALSE(e.stack.redo(e.buffer, e.cursor));
  EXPECT_EQ(e.buffer.text(), "ab");
}

TEST(UndoStack, keeps_at_most_limit_entries) {
  Editor e;
  // Without merging, each char is an entry; the 257th pushes out the oldest, so one "x" can no
  // longer be undone.
  for (int i = 0; i < 257; ++i) e.type("x", false);
  EXPECT_EQ(e.stack.undo_entries.size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(e.stack.undo(e.buffer, e.cursor));
  EXPECT_FALSE(e.stack.undo(e.buffer, e.cursor));
  EXPECT_EQ(e.buffer.text(), "x");

  // With no capacity the text is still typed, but there is nothing to undo.
  Editor none{.buffer = {}, .cursor = {}, .stack = UndoStack::with_capacity(0)};
  none.type("a");
  EXPECT_TRUE(none.stack.undo_entries.empty());
  EXPECT_FALSE(none.stack.undo(none.buffer, none.cursor));
}

TEST(Clipboard, null_holds_nothing_and_memory_holds_the_last_text) {
  NullClipboard null;
  // Calls go through the base class, as code that is handed either clipboard would make them.
  Clipboard& n = null;
  n.set("x");
  EXPECT_EQ(n.get(), std::nullopt);
  MemClipboard mem;
  Clipboard& m = mem;
  EXPECT_EQ(m.get(), std::nullopt);
  m.set("x");
  m.set("y");
  EXPECT_EQ(m.get(), "y");
}
}  // namespace
