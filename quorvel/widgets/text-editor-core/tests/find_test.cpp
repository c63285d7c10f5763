/*
 * Covers searching and replacing on a Buffer: listing matches, stepping with wrap-around,
 * replacing one match and replacing all. Matches are character offsets, while find_next and
 * find_prev return line and column pairs.
 */
#include "quorvel_widget_text_editor_core/find.hpp"

#include <gtest/gtest.h>

namespace {
namespace find = quorvel_widget_text_editor_core::find;
using find::FindQuery;
using find::Match;
using quorvel_widget_text_editor_core::buffer::Buffer;
using quorvel_widget_text_editor_core::cursor::Cursor;
using quorvel_widget_text_editor_core::cursor::Pos;

Cursor at(std::size_t line, std::size_t col) {
  return {.anchor = std::nullopt, .line = line, .col = col, .desired_col = col};
}

TEST(Find, all_matches_never_overlap_and_fold_case_when_asked) {
  // The search resumes after each match, so "aaa" holds "aa" once: a single letter is left at
  // offset 2. The bool in the query asks for exact case. An empty needle matches nothing.
  const struct {
    std::string_view text;
    FindQuery query;
    std::vector<Match> want;
  } cases[] = {
      {"aaaa", {"aa", true}, {{0, 2}, {2, 4}}},
      {"aaa", {"aa", true}, {{0, 2}}},
      {"foo FOO Foo", {"Foo", false}, {{0, 3}, {4, 7}, {8, 11}}},
      {"foo FOO Foo", {"Foo", true}, {{8, 11}}},
      {"ÉCOLE école", {"école", false}, {{0, 5}, {6, 11}}},
      {"x中y中", {"中", true}, {{1, 2}, {3, 4}}},
      {"abc", {"", false}, {}},
      // U+0130 lowers to two chars: offsets stay the buffer's own.
      {"\u0130x ix", {"x", false}, {{1, 2}, {4, 5}}},
      {"\u0130x i\u0307x", {"i\u0307x", false}, {{0, 2}, {3, 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.query.needle);
    EXPECT_EQ(find::all_matches(Buffer::from_str(c.text), c.query), c.want);
  }
}

TEST(Find, next_and_previous_wrap_around) {
  const Buffer b = Buffer::from_str("ab ab\nab");
  const FindQuery q{"ab", true};
  using F = std::pair<Pos, Pos>;
  EXPECT_EQ(find::find_next(b, q, at(0, 0)), F({0, 0}, {0, 2}));
  // The caret sits at the end of the first match, so the next one starts at column 3.
  EXPECT_EQ(find::find_next(b, q, at(0, 2)), F({0, 3}, {0, 5}));
  // A match that ends at the caret is not the previous one, so the search steps back to column 0.
  EXPECT_EQ(find::find_prev(b, q, at(0, 5)), F({0, 0}, {0, 2}));
  // The caret is inside the last match, which starts before it, so the search wraps to the first.
  // The next line is the mirror case.
  EXPECT_EQ(find::find_next(b, q, at(1, 1)), F({0, 0}, {0, 2}));
  EXPECT_EQ(find::find_prev(b, q, at(0, 1)), F({1, 0}, {1, 2}));
  const Buffer one = Buffer::from_str("x ab y");
  // With a single match behind the caret, wrapping finds it again.
  EXPECT_EQ(find::find_next(one, q, at(0, 5)), F({0, 2}, {0, 4}));
  EXPECT_EQ(find::find_prev(one, q, at(0, 0)), F({0, 2}, {0, 4}));
  EXPECT_EQ(find::find_next(one, {"zz", true}, at(0, 0)), std::nullopt);
}

TEST(Find, replace_next_takes_the_match_after_the_caret) {
  Buffer b = Buffer::from_str("ab ab ab");
  Cursor c = at(0, 0);
  const FindQuery q{"ab", true};
  const auto first = find::find_next(b, q, c);
  // Selects the first match as a search would, which puts the caret at column 2. The replacement
  // then hits the match at column 3, not the selected one, and leaves the caret after the new text
  // at column 4.
  c.anchor = first->first;
  c.col = first->second.col;
  const auto d = find::replace_next(b, q, c, "X");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(b.text(), "ab X ab");
  EXPECT_EQ(c.caret(), (Pos{0, 4}));
  Cursor untouched = at(0, 0);
  // An empty needle gives no edit and must leave the cursor alone.
  EXPECT_FALSE(find::replace_next(b, {"", true}, untouched, "y").has_value());
  EXPECT_EQ(untouched, at(0, 0));
}

TEST(Find, replace_all_is_one_edit) {
  // The caret ends after the last replacement, counted in characters of the new text: "xaxa"
  // becomes "xbbxbb" with the caret at 6.
  const struct {
    std::string_view text, needle, replacement, want;
    std::size_t count, caret;
  } cases[] = {
      {"xaxa", "a", "bb", "xbbxbb", 2, 6},
      {"xaxa", "a", "", "xx", 2, 2},
      {"a\na", "A", "é", "é\né", 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = at(0, 0);
    auto r = find::replace_all(b, {std::string(c.needle), false}, cur, c.replacement);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(b.text(), c.want);
    EXPECT_EQ(r->second, c.count);
    EXPECT_EQ(b.pos_to_offset(cur.line, cur.col), c.caret);
    // The result pairs one delta with the match count, so a single undo restores the text however
    // many matches were replaced.
    r->first.undo(b, cur);
    EXPECT_EQ(b.text(), c.text);
  }
  Buffer b = Buffer::from_str("abc");
  Cursor cur;
  EXPECT_FALSE(find::replace_all(b, {"z", false}, cur, "y").has_value());
  EXPECT_FALSE(find::replace_all(b, {"", false}, cur, "y").has_value());
}
}  // namespace
