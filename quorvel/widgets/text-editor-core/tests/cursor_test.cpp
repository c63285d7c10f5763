/*
 * Exercises Cursor against small buffers: moves, selection by extending, and whole-word and
 * paragraph selection. The first test is a table that replays a list of moves from a start cursor;
 * the others build on the same helper. The recurring rule is that desired_col remembers the wanted
 * column while col is clamped to the current line.
 */
#include "quorvel_widget_text_editor_core/cursor.hpp"

#include <functional>

#include <gtest/gtest.h>

namespace {
using quorvel_widget_text_editor_core::buffer::Buffer;
using quorvel_widget_text_editor_core::cursor::Cursor;
using quorvel_widget_text_editor_core::cursor::Pos;
using Range = std::pair<std::size_t, std::size_t>;

// Takes the desired column apart from col, so that a case can start or end with the two differing.
Cursor at(std::size_t line, std::size_t col, std::size_t desired) {
  return {.anchor = std::nullopt, .line = line, .col = col, .desired_col = desired};
}

using Move = std::function<void(Cursor&, const Buffer&)>;
// The false argument in these wrappers means no extending, so a move also drops the anchor.
// Binding it here gives the moves one signature for the table.
const Move left = [](Cursor& c, const Buffer& b) { c.move_left(b, false); };
const Move right = [](Cursor& c, const Buffer& b) { c.move_right(b, false); };
const Move up = [](Cursor& c, const Buffer& b) { c.move_up(b, false); };
const Move down = [](Cursor& c, const Buffer& b) { c.move_down(b, false); };
const Move home = [](Cursor& c, const Buffer& b) { c.move_home(b, false); };
const Move end = [](Cursor& c, const Buffer& b) { c.move_end(b, false); };
const Move doc_end = [](Cursor& c, const Buffer& b) { c.move_doc_end(b, false); };
const Move word_left = [](Cursor& c, const Buffer& b) { c.move_word_left(b, false); };
const Move word_right = [](Cursor& c, const Buffer& b) { c.move_word_right(b, false); };
const Move page_up = [](Cursor& c, const Buffer& b) { c.move_page_up(b, false, 12); };
const Move page_down = [](Cursor& c, const Buffer& b) { c.move_page_down(b, false, 12); };

TEST(Cursor, moves_follow_lines_and_desired_column) {
  const std::string twenty_lines = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "line " + std::to_string(i) + "\n";
    return s;
  }();
  // Vertical moves clamp col but keep the desired column: from column 5, one down onto "ab" gives
  // column 2, and a second down gives 5 again. Horizontal moves reset both. Home switches between
  // the first non-blank column and column 0, and on a line of blanks goes to its end. Word moves
  // stay on their line, while left and right cross line ends.
  const struct {
    std::string_view name;
    std::string text;
    Cursor start;
    std::vector<Move> moves;
    Cursor want;
  } cases[] = {
      {"left at the start stays", "ab", at(0, 0, 3), {left}, at(0, 0, 0)},
      {"left at column 0 goes to the previous line end", "ab\ncd", at(1, 0, 0), {left}, at(0, 2, 2)},
      {"left from past the end steps without clamping", "abc", at(0, 9, 9), {left}, at(0, 8, 8)},
      {"left over a CR LF stops between CR and LF", "ab\r\ncd", at(1, 0, 0), {left}, at(0, 3, 3)},
      {"right at the end of the text stays", "ab\ncd", at(1, 2, 2), {right}, at(1, 2, 2)},
      {"right at a line end goes to the next line", "ab\ncd", at(0, 2, 2), {right}, at(1, 0, 0)},
      {"right over multi-byte chars", "é中\n", at(0, 1, 1), {right}, at(0, 2, 2)},
      {"down keeps the desired column", "abcdef\nab\nabcdef", at(0, 5, 5), {down, down}, at(2, 5, 5)},
      {"down once clamps", "abcdef\nab\nabcdef", at(0, 5, 5), {down}, at(1, 2, 5)},
      {"up on line 0 goes to column 0 and keeps desired",
       "abcdef\nabcd",
       at(0, 3, 3),
       {up, down},
       at(1, 3, 3)},
      {"down on the last line goes to its end", "ab\ncdef", at(1, 1, 1), {down}, at(1, 4, 1)},
      {"page up stops at line 0 at the desired column", twenty_lines, at(5, 3, 3), {page_up}, at(0, 3, 3)},
      {"page down stops at the last line", twenty_lines, at(15, 6, 6), {page_down}, at(20, 0, 6)},
      {"smart home toggles", "    foo", at(0, 6, 6), {home}, at(0, 4, 4)},
      {"smart home twice", "    foo", at(0, 6, 6), {home, home}, at(0, 0, 0)},
      {"smart home thrice", "    foo", at(0, 6, 6), {home, home, home}, at(0, 4, 4)},
      {"smart home on a blank line goes to its end", "   \nx", at(0, 0, 0), {home}, at(0, 3, 3)},
      {"end", "abc\nd", at(0, 1, 1), {end}, at(0, 3, 3)},
      {"doc end", "abc\nde", at(0, 0, 0), {doc_end}, at(1, 2, 2)},
      {"word right skips the word then the punctuation", "foo.bar", at(0, 0, 0), {word_right}, at(0, 4, 4)},
      {"word left from the end", "foo.bar", at(0, 7, 7), {word_left}, at(0, 4, 4)},
      {"word left from a word start", "foo.bar", at(0, 4, 4), {word_left}, at(0, 0, 0)},
      {"word left does not cross a line start", "foo\nbar", at(1, 0, 0), {word_left}, at(1, 0, 0)},
      {"word right does not cross a line end", "foo\nbar", at(0, 3, 3), {word_right}, at(0, 3, 3)},
      {"word moves over unicode letters", "ñandú = 1", at(0, 0, 0), {word_right}, at(0, 8, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Buffer b = Buffer::from_str(c.text);
    // Works on a copy, as the moves change the cursor and the table row is const.
    Cursor cur = c.start;
    for (const Move& m : c.moves) m(cur, b);
    // Fields are compared one by one so that a failure names the one that differs.
    EXPECT_EQ(cur.line, c.want.line);
    EXPECT_EQ(cur.col, c.want.col);
    EXPECT_EQ(cur.desired_col, c.want.desired_col);
    EXPECT_FALSE(cur.anchor.has_value());
  }
}

TEST(Cursor, extend_keeps_the_first_anchor) {
  const Buffer b = Buffer::from_str("abc\ndef");
  Cursor c = at(0, 1, 1);
  // The first extending move sets the anchor at the old caret (0,1), and the second leaves it
  // alone.
  c.move_right(b, true);
  c.move_down(b, true);
  ASSERT_TRUE(c.anchor.has_value());
  EXPECT_EQ(*c.anchor, (Pos{0, 1}));
  // The caret ends at (1,2). The second line starts at offset 4, so the range is 1 to 6.
  EXPECT_EQ(c.selection_range(b), Range(1, 6));
  c.move_left(b, false);
  EXPECT_FALSE(c.anchor.has_value());
}

TEST(Cursor, anchor_equal_to_caret_selects_nothing) {
  const Buffer b = Buffer::from_str("abc");
  Cursor c = at(0, 1, 1);
  c.move_right(b, true);
  c.move_left(b, true);
  // Moving back onto the anchor leaves it set, so has_selection must compare positions and not
  // just test for an anchor.
  EXPECT_TRUE(c.anchor.has_value());
  EXPECT_FALSE(c.has_selection());
  EXPECT_EQ(c.selection_range(b), Range(1, 1));
  // The anchor column 9 lies past the end of "abc" and is clamped to 3 when the range is built.
  const Cursor stale{.anchor = Pos{0, 9}, .line = 0, .col = 1, .desired_col = 1};
  EXPECT_EQ(stale.selection_range(b), Range(1, 3));
}

TEST(Cursor, set_caret_clamps) {
  const Buffer b = Buffer::from_str("abc\nd");
  Cursor c{.anchor = Pos{0, 0}, .line = 0, .col = 0, .desired_col = 0};
  c.set_caret(b, 9, 9);
  // Besides clamping to the last line and its end, set_caret drops the anchor and resets the
  // desired column to the clamped one.
  EXPECT_EQ(c, at(1, 1, 1));
}

TEST(Cursor, select_word_picks_the_run_at_or_before_the_position) {
  // A run is a stretch of word characters, blanks or punctuation. At column 3 of "foo bar" the
  // word on the left wins over the blank at the position, while at column 2 of "a  b" there is no
  // word on either side and the two blanks are taken. No anchor means nothing was selected, as on
  // the empty line after "x\n".
  const struct {
    std::string_view text;
    std::size_t line, col;
    std::optional<Pos> anchor;
    Pos caret;
  } cases[] = {
      {"foo bar", 0, 3, Pos{0, 0}, {0, 3}},    {"foo bar", 0, 4, Pos{0, 4}, {0, 7}},
      {"a  b", 0, 2, Pos{0, 1}, {0, 3}},       {"::x", 0, 0, Pos{0, 0}, {0, 2}},
      {"foo;\nx", 0, 4, std::nullopt, {0, 4}}, {"foo\nx", 0, 3, Pos{0, 0}, {0, 3}},
      {"foo;", 0, 4, Pos{0, 3}, {0, 4}},       {"x\n", 1, 0, std::nullopt, {1, 0}},
      {"ñandú", 0, 2, Pos{0, 0}, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " @" << c.col);
    const Buffer b = Buffer::from_str(c.text);
    const Cursor got = Cursor::select_word(b, c.line, c.col);
    EXPECT_EQ(got.anchor, c.anchor);
    EXPECT_EQ(got.caret(), c.caret);
    // The desired column follows the caret, so a later vertical move starts from the end of the
    // word.
    EXPECT_EQ(got.desired_col, c.caret.col);
  }
}

TEST(Cursor, select_paragraph_stops_at_blank_lines) {
  const Buffer b = Buffer::from_str("a\nbb\n  \nccc\ndddd");
  const struct {
    std::size_t line;
    Pos anchor, caret;
  } cases[] = {{0, {0, 0}, {1, 2}},
               {1, {0, 0}, {1, 2}},
               {2, {2, 0}, {2, 2}},
               {3, {3, 0}, {4, 4}},
               {9, {3, 0}, {4, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Cursor got = Cursor::select_paragraph(b, c.line);
    EXPECT_EQ(got.anchor, c.anchor);
    EXPECT_EQ(got.caret(), c.caret);
  }
}
}  // namespace
