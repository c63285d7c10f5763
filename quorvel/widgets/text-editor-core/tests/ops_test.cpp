/*
 * Exercises the editing operations, which change a Buffer and a Cursor together and return an
 * EditDelta, or nothing when there is no change to make. A delta holds the position, the removed
 * and inserted text, and the cursor before and after, so it can be undone and applied again. The
 * table checks one operation per row through that whole cycle, and the later tests look at
 * anchors, line swaps and long random histories. Positions and columns count characters, not
 * bytes.
 */
#include "quorvel_widget_text_editor_core/ops.hpp"

#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "platform/unicode/utf8.hpp"

namespace {
namespace ops = quorvel_widget_text_editor_core::ops;
using ops::EditDelta;
using quorvel_widget_text_editor_core::buffer::Buffer;
using quorvel_widget_text_editor_core::cursor::Cursor;
using quorvel_widget_text_editor_core::cursor::Pos;

// The cursor has no anchor, and desired_col equals col, as if the caret had just been placed
// there.
Cursor at(std::size_t line, std::size_t col) {
  return {.anchor = std::nullopt, .line = line, .col = col, .desired_col = col};
}
// The anchor may lie before, after or at the caret. An anchor at the caret selects nothing, and
// the operations then act as if there were no selection.
Cursor selecting(Pos anchor, std::size_t line, std::size_t col) {
  return {.anchor = anchor, .line = line, .col = col, .desired_col = col};
}

// The delta must describe the change exactly: replaying it on the old text gives the new one.
void expect_delta_describes(const std::string& before, const std::string& after, const EditDelta& d) {
  // d.pos counts characters, so the replacement is done on UTF-32, where one element is one
  // character. With "a😀b", the position after the emoji is 2, while its byte offset is 5.
  std::u32string t = platform::unicode::to_utf32(before);
  t.replace(d.pos, platform::unicode::char_count(d.removed), platform::unicode::to_utf32(d.inserted));
  EXPECT_EQ(*platform::unicode::to_utf8(t), after);
}

using Op = std::function<std::optional<EditDelta>(Buffer&, Cursor&)>;

// Some rows fix results that are easy to change by accident. Backspace at the start of a line
// after CR LF removes one character, the LF, and the caret stays at {1, 0} because the remaining
// CR still separates lines in a Buffer. Word deletion does not cross a line break: at a line start
// or end it gives nothing. A block indent also indents the blank lines within it.
TEST(EditOps, change_the_text_and_cursor_as_a_replayable_delta) {
  // A new line at column 2 of "    foo" copies the full indentation of 4 in front of the remaining
  // text, which still has 2 spaces, so the second line starts with 6 and the caret sits at column
  // 4. A tab with width 2 at column 1 inserts 2 spaces and does not stop at the next multiple of
  // 2.
  const struct {
    std::string_view name;
    std::string text;
    // Also the expected d->before, and the state that undo must bring back.
    Cursor cursor;
    // Operations with further arguments are wrapped in lambdas so that all rows share one
    // signature.
    Op op;
    std::optional<std::string> want_text;  // nothing: the operation gives nothing
    // Line and column only; the anchor is not compared with the table.
    Pos want_caret;
  } cases[] = {
      {"typing replaces the selection",
       "hello world",
       selecting({0, 0}, 0, 5),
       [](Buffer& b, Cursor& c) { return ops::replace_selection(b, c, "bye"); },
       "bye world",
       {0, 3}},
      {"typing with anchor at caret inserts",
       "ab",
       selecting({0, 1}, 0, 1),
       [](Buffer& b, Cursor& c) { return ops::replace_selection(b, c, "é"); },
       "aéb",
       {0, 2}},
      {"backspace joins lines", "ab\ncd", at(1, 0), ops::delete_backward, "abcd", {0, 2}},
      {"backspace after CR LF removes only the LF",
       "ab\r\ncd",
       at(1, 0),
       ops::delete_backward,
       "ab\rcd",
       {1, 0}},
      {"backspace removes a multi-byte char", "a😀b", at(0, 2), ops::delete_backward, "ab", {0, 1}},
      {"backspace at 0 gives nothing", "ab", at(0, 0), ops::delete_backward, std::nullopt, {0, 0}},
      {"backspace with anchor at caret", "abc", selecting({0, 2}, 0, 2), ops::delete_backward, "ac", {0, 1}},
      {"delete at the end gives nothing", "ab", at(0, 2), ops::delete_forward, std::nullopt, {0, 2}},
      {"delete keeps the cursor", "abc", at(0, 1), ops::delete_forward, "ac", {0, 1}},
      {"delete removes a selection", "abc\ndef", selecting({1, 1}, 0, 1), ops::delete_forward, "aef", {0, 1}},
      {"word backspace removes the word", "foo bar", at(0, 7), ops::delete_word_backward, "foo ", {0, 4}},
      {"word backspace removes space and word",
       "foo bar",
       at(0, 4),
       ops::delete_word_backward,
       "bar",
       {0, 0}},
      {"word backspace at a line start gives nothing",
       "foo\nbar",
       at(1, 0),
       ops::delete_word_backward,
       std::nullopt,
       {1, 0}},
      {"word delete at a line end gives nothing",
       "foo\nbar",
       at(0, 3),
       ops::delete_word_forward,
       std::nullopt,
       {0, 3}},
      {"word delete removes word and gap", "foo  bar", at(0, 0), ops::delete_word_forward, "bar", {0, 0}},
      {"new line keeps the indentation",
       "    foo",
       at(0, 7),
       ops::insert_newline_auto_indent,
       "    foo\n    ",
       {1, 4}},
      {"new line inside the indentation",
       "    foo",
       at(0, 2),
       ops::insert_newline_auto_indent,
       "  \n      foo",
       {1, 4}},
      {"tab inserts spaces",
       "ab",
       at(0, 1),
       [](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, true, 2); },
       "a  b",
       {0, 3}},
      {"tab inserts a tab",
       "ab",
       at(0, 1),
       [](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, false, 4); },
       "a\tb",
       {0, 2}},
      {"tab indents every line of a block",
       "a\n\nc",
       selecting({0, 0}, 2, 1),
       [](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, true, 2); },
       "  a\n  \n  c",
       {2, 3}},
      {"tab replaces a selection within a line",
       "abc",
       selecting({0, 0}, 0, 2),
       [](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, false, 4); },
       "\tc",
       {0, 1}},
      {"dedent two lines by their spaces",
       "    a\n b",
       selecting({0, 4}, 1, 2),
       [](Buffer& b, Cursor& c) { return ops::dedent(b, c, true, 2); },
       "  a\nb",
       {1, 1}},
      {"dedent one tab",
       "\t\tx",
       at(0, 2),
       [](Buffer& b, Cursor& c) { return ops::dedent(b, c, false, 4); },
       "\tx",
       {0, 1}},
      {"dedent with nothing to remove",
       "x",
       at(0, 0),
       [](Buffer& b, Cursor& c) { return ops::dedent(b, c, true, 4); },
       std::nullopt,
       {0, 0}},
      {"dedent with width 0",
       "  x",
       at(0, 0),
       [](Buffer& b, Cursor& c) { return ops::dedent(b, c, true, 0); },
       std::nullopt,
       {0, 0}},
      {"comment goes after each line's indentation",
       "a\n  b",
       selecting({0, 0}, 1, 1),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "//"); },
       "// a\n  // b",
       {1, 1}},
      {"uncomment",
       "// a\n  // b",
       selecting({0, 0}, 1, 3),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "//"); },
       "a\n  b",
       {1, 3}},
      {"mixed lines get one more prefix",
       "// a\nb",
       selecting({0, 0}, 1, 1),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "//"); },
       "// // a\n// b",
       {1, 1}},
      {"a selection ending at column 0 leaves that line out",
       "a\nb\n",
       selecting({0, 0}, 1, 0),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "#"); },
       "# a\nb\n",
       {1, 0}},
      {"blank lines stay",
       "a\n\n",
       selecting({0, 0}, 1, 0),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "#"); },
       "# a\n\n",
       {1, 0}},
      {"only blank lines: nothing",
       "  \n",
       at(0, 0),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "#"); },
       std::nullopt,
       {0, 0}},
      {"empty prefix: nothing",
       "a",
       at(0, 0),
       [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, ""); },
       std::nullopt,
       {0, 0}},
      {"move the last line up without a final break", "x\ny", at(1, 1), ops::move_line_up, "y\nx", {0, 1}},
      {"move a line down", "ab\ncd\nef", at(0, 2), ops::move_line_down, "cd\nab\nef", {1, 2}},
      {"move line up on line 0: nothing", "x\ny", at(0, 0), ops::move_line_up, std::nullopt, {0, 0}},
      {"move line down on the last line: nothing",
       "x\ny",
       at(1, 0),
       ops::move_line_down,
       std::nullopt,
       {1, 0}},
      {"duplicate the last line",
       "x",
       at(0, 1),
       [](Buffer& b, Cursor& c) { return ops::duplicate_line(b, c); },
       "x\nx",
       {1, 1}},
      {"duplicate a middle line",
       "ab\ncd",
       at(0, 1),
       [](Buffer& b, Cursor& c) { return ops::duplicate_line(b, c); },
       "ab\nab\ncd",
       {1, 1}},
  };
  // Each row runs the operation, replays its delta on the old text, then undoes and reapplies it
  // on the real buffer. Comment rows show that the prefix is removed only if every nonblank line
  // has it: "// a\nb" gains a second prefix on its first line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = c.cursor;
    const std::optional<EditDelta> d = c.op(b, cur);
    // An operation that gives nothing must leave both the text and the whole cursor untouched,
    // since the caller gets no delta with which to restore them.
    if (!c.want_text) {
      EXPECT_FALSE(d.has_value());
      EXPECT_EQ(b.text(), c.text);
      EXPECT_EQ(cur, c.cursor);
      continue;
    }
    // Stops the test here, because the lines below dereference d.
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(b.text(), *c.want_text);
    EXPECT_EQ(cur.caret(), c.want_caret);
    EXPECT_EQ(d->before, c.cursor);
    EXPECT_EQ(d->after, cur);
    expect_delta_describes(c.text, *c.want_text, *d);
    // b and cur hold the result of the operation at this point, which is the state undo starts
    // from; apply in turn needs the undone state.
    d->undo(b, cur);
    EXPECT_EQ(b.text(), c.text);
    EXPECT_EQ(cur, c.cursor);
    d->apply(b, cur);
    EXPECT_EQ(b.text(), *c.want_text);
  }
}

// Both ends of the selection move by the width: the anchor from column 1 to 5 and the caret from 0
// to 4. The line of a caret at column 0 is indented too, unlike in toggle_line_comment, which
// leaves it out. The delta replaces the whole block in one piece, so a single undo is enough.
TEST(EditOps, block_indent_moves_anchor_and_caret) {
  Buffer b = Buffer::from_str("a\nb\nc");
  Cursor c = selecting({0, 1}, 2, 0);
  const EditDelta d = ops::indent_or_insert_tab(b, c, true, 4);
  EXPECT_EQ(c.anchor, (Pos{0, 5}));
  EXPECT_EQ(c.caret(), (Pos{2, 4}));
  EXPECT_EQ(d.pos, 0u);
  EXPECT_EQ(d.removed, "a\nb\nc");
}

TEST(EditOps, dedent_shifts_by_the_average_removed) {
  // 3 chars removed over 2 lines: the caret moves left by 1.
  Buffer b = Buffer::from_str("    x\n y");
  // The anchor is below the caret here. Taking 1 from the caret's column 5 gives 4, but the line "
  // x" has only 3 characters, and column 3 is expected.
  Cursor c = selecting({1, 2}, 0, 5);
  const auto d = ops::dedent(b, c, true, 2);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(b.text(), "  x\ny");
  EXPECT_EQ(c.caret(), (Pos{0, 3}));
  EXPECT_EQ(c.anchor, (Pos{1, 1}));
}

// Takes a const Buffer and only works out the replacement for lines i and i + 1. The break stays
// between the two lines, so a last line without a final break swaps correctly. The last line has
// no partner and gives nothing.
TEST(EditOps, swap_lines_text_of_the_last_pair) {
  const Buffer b = Buffer::from_str("a\nb");
  const auto s = ops::swap_lines_text(b, 0);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->old_text, "a\nb");
  EXPECT_EQ(s->new_text, "b\na");
  EXPECT_EQ(s->start, 0u);
  EXPECT_FALSE(ops::swap_lines_text(b, 1).has_value());
}

TEST(EditOps, random_edits_undo_back_to_the_start) {
  const std::vector<Op> all = {
      [](Buffer& b, Cursor& c) { return ops::replace_selection(b, c, "é\nx"); },
      ops::delete_backward,
      ops::delete_forward,
      ops::delete_word_backward,
      ops::delete_word_forward,
      [](Buffer& b, Cursor& c) { return ops::insert_newline_auto_indent(b, c); },
      [](Buffer& b, Cursor& c) { return ops::indent_or_insert_tab(b, c, true, 2); },
      [](Buffer& b, Cursor& c) { return ops::dedent(b, c, true, 2); },
      [](Buffer& b, Cursor& c) { return ops::toggle_line_comment(b, c, "//"); },
      ops::move_line_up,
      ops::move_line_down,
      [](Buffer& b, Cursor& c) { return ops::duplicate_line(b, c); },
  };
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    // Mixes CR LF with LF and has indentation, a blank line, a comment and no final break, so that
    // the operations meet these cases from the first steps.
    const std::string start = "  fn main() {\r\n    let x = 1;\n\n  // done\n}";
    Buffer b = Buffer::from_str(start);
    Cursor c = at(1, 4);
    std::vector<std::pair<EditDelta, std::string>> history;
    for (int step = 0; step < 60; ++step) {
      const std::string before = b.text();
      // Line and column may lie outside the text: the line can equal len_lines(), one past the
      // last, and the column can exceed the line's length. The operations must cope with such a
      // cursor. In the other steps the anchor stays as the last operation left it.
      if (rng() % 3 == 0) c.anchor = Pos{rng() % (b.len_lines() + 1), rng() % 12};
      c.line = rng() % (b.len_lines() + 1);
      c.col = rng() % 14;
      // Operations that give nothing add no entry, so the history holds just the real changes.
      if (auto d = all[rng() % all.size()](b, c)) {
        expect_delta_describes(before, b.text(), *d);
        history.emplace_back(*d, before);
      }
    }
    // Newest first, because the position in a delta is valid only in the text that its own edit
    // produced.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
      it->first.undo(b, c);
      ASSERT_EQ(b.text(), it->second);
    }
    EXPECT_EQ(b.text(), start);
  }
}
}  // namespace
