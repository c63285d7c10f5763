/*
 * Runs find_bracket_pair over a table of texts and caret positions and compares the pair, or its
 * absence, with the expected one.
 */
#include "quorvel_widget_text_editor_core/bracket.hpp"

#include <gtest/gtest.h>

namespace {
using quorvel_widget_text_editor_core::bracket::find_bracket_pair;
using quorvel_widget_text_editor_core::buffer::Buffer;
using quorvel_widget_text_editor_core::cursor::Cursor;
using quorvel_widget_text_editor_core::cursor::Pos;
using Pair = std::pair<Pos, Pos>;

TEST(BracketMatching, finds_the_bracket_at_or_before_the_caret) {
  // The bracket at the caret is tried before the one to its left, and comes first in the pair:
  // caret 7 in "(a[b]c)" gives column 6, then 0. Just brackets of the same kind are counted, so
  // "(]x)" still pairs columns 0 and 3.
  const struct {
    std::string_view text;
    Pos caret;
    std::optional<Pair> want;
  } cases[] = {
      {"(a[b]c)", {0, 0}, Pair{{0, 0}, {0, 6}}},
      {"(a[b]c)", {0, 7}, Pair{{0, 6}, {0, 0}}},
      {"(a[b]c)", {0, 2}, Pair{{0, 2}, {0, 4}}},
      {"(a[b]c)", {0, 1}, Pair{{0, 0}, {0, 6}}},
      {"(()", {0, 0}, std::nullopt},
      {"(()", {0, 1}, Pair{{0, 1}, {0, 2}}},
      {")(", {0, 0}, std::nullopt},
      {")()", {0, 0}, std::nullopt},
      {")(", {0, 1}, std::nullopt},
      {"(]x)", {0, 0}, Pair{{0, 0}, {0, 3}}},
      {"fn f() {\n  x\n}", {0, 7}, Pair{{0, 7}, {2, 0}}},
      {"{é\n中}", {1, 2}, Pair{{1, 1}, {0, 0}}},
      {"abc", {0, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " @" << c.caret.line << "," << c.caret.col);
    const Buffer b = Buffer::from_str(c.text);
    const Cursor cur{.anchor = std::nullopt, .line = c.caret.line, .col = c.caret.col, .desired_col = 0};
    EXPECT_EQ(find_bracket_pair(b, cur), c.want);
  }
}
}  // namespace
