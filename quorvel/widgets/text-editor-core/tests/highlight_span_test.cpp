/*
 * Checks the helpers that cut text into lines and turn a loose list of spans into full coverage of
 * a line. Columns are counted in characters, and a line without text still gets one span, {0, 0}.
 */
#include <gtest/gtest.h>

#include "quorvel_widget_text_editor_core/highlight/span.hpp"

namespace {
using namespace quorvel_widget_text_editor_core::highlight;
using K = SpanKind;

// The text after the last LF is a line even when empty, so n LFs give n + 1 lines. Only one CR
// goes with its LF: "a\r\r\n" keeps "a\r".
TEST(SpanLines, lines_split_at_lf_and_drop_a_cr_before_it) {
  const struct {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n", {"a", ""}},
      {"\n\n", {"", "", ""}},
      {"ab\r\ncd\r\n", {"ab", "cd", ""}},
      {"a\rb\n", {"a\rb", ""}},
      {"a\r\r\n", {"a\r", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iterate_lines(c.text), c.lines);
  }
}

TEST(SpanLines, plain_lines_count_chars) {
  EXPECT_EQ(plain_lines(""), (SpanLines{{{0, 0, K::Plain}}}));
  EXPECT_EQ(plain_lines("ñandú\r\n\n"),
            (SpanLines{{{0, 5, K::Plain}}, {{0, 0, K::Plain}}, {{0, 0, K::Plain}}}));
}

// List order decides an overlap: {3, 8} after {0, 5} is cut to {5, 8}, and {2, 4} inside {0, 6}
// disappears.
TEST(SpanLines, fill_gaps_keeps_earlier_spans_and_fills_with_plain) {
  const struct {
    std::string_view name;
    std::vector<Span> in;
    std::size_t len;
    std::vector<Span> want;
  } cases[] = {
      {"empty list", {}, 4, {{0, 4, K::Plain}}},
      {"empty line", {}, 0, {{0, 0, K::Plain}}},
      {"overlap keeps the later part",
       {{0, 5, K::Keyword}, {3, 8, K::String}},
       10,
       {{0, 5, K::Keyword}, {5, 8, K::String}, {8, 10, K::Plain}}},
      {"covered span is dropped", {{0, 6, K::Comment}, {2, 4, K::Number}}, 6, {{0, 6, K::Comment}}},
      {"only empty spans on an empty line", {{0, 0, K::Keyword}}, 0, {{0, 0, K::Plain}}},
      {"gaps", {{2, 3, K::Operator}}, 5, {{0, 2, K::Plain}, {2, 3, K::Operator}, {3, 5, K::Plain}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fill_gaps(c.in, c.len), c.want);
  }
}
}  // namespace
