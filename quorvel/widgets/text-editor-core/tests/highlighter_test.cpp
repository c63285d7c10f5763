/*
 * Runs the highlighter over every language, first on empty text, then on random mixtures of
 * delimiters and words, and last on one known token for some of them. The first two tests check
 * the shape of the result and the last one checks span kinds. The tree cache of a language is
 * dropped before each run, so that no result depends on the text highlighted before it.
 */
#include "quorvel_widget_text_editor_core/highlight/highlighter.hpp"
#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

#include <random>

#include <gtest/gtest.h>

#include "platform/unicode/utf8.hpp"

namespace {
using namespace quorvel_widget_text_editor_core::highlight;
using K = SpanKind;

TEST(Highlighter, empty_text_is_one_plain_line_in_every_language) {
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    const auto language = static_cast<Language>(i);
    SCOPED_TRACE(rotulo(language));
    invalidate_tree_cache(language);
    EXPECT_EQ(Highlighter{language}.highlight(""), (SpanLines{{{0, 0, K::Plain}}}));
  }
}

// Every path gives, for every line, spans that start at 0, follow each other and end at the line's length.
TEST(Highlighter, span_lines_are_gapless_in_every_language) {
  // Mostly openers and closers of strings, comments and blocks, which random joining leaves
  // unclosed or badly nested. "ñ" and "中" take several bytes, so an offset counted in bytes shows
  // up as a wrong column.
  static constexpr std::string_view kPieces[] = {
      "fn",  " ",   "\t",  "\n",  "\r\n", "\"", "'",   "`",    "/*", "*/", "//",    "#",  "<!--",
      "-->", "<",   ">",   "{",   "}",    "(",  ")",   "[",    "]",  ":",  "=",     ";",  ",",
      "---", "```", "@",   "$x",  "ñ",    "中", "1.5", "0x1F", "-",  "+",  "&amp;", "\\", "True",
      "let", "def", "---", "'''", "--[[", "]]", "*",   "_",    "|",  "%",  "~",     "@@"};
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    const auto language = static_cast<Language>(i);
    SCOPED_TRACE(rotulo(language));
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
      // The seed depends only on the loop counters, so a failing text comes back on the next run.
      std::mt19937_64 rng(seed * 97 + i);
      std::string text;
      for (int k = 0; k < 120; ++k) text += kPieces[rng() % std::size(kPieces)];
      invalidate_tree_cache(language);
      const SpanLines lines = Highlighter{language}.highlight(text);
      // iterate_lines is the reference for the number of lines and their lengths.
      const auto raw = iterate_lines(text);
      ASSERT_EQ(lines.size(), raw.size());
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::size_t len = platform::unicode::char_count(raw[l]);
        ASSERT_FALSE(lines[l].empty());
        std::size_t at = 0;
        for (const Span& s : lines[l]) {
          ASSERT_EQ(s.start, at) << "line " << l << " of:\n" << text;
          // An empty span is accepted only on an empty line, where {0, 0} is the sole way to have
          // a span.
          ASSERT_TRUE(s.end > s.start || len == 0) << "line " << l << " of:\n" << text;
          at = s.end;
        }
        // Catches a last span that stops short or runs past the line, which the start checks
        // cannot see.
        ASSERT_EQ(at, len) << "line " << l << " of:\n" << text;
      }
    }
  }
}

TEST(Highlighter, dispatches_by_language) {
  const struct {
    Language language;
    std::string_view text;
    Span want;
  } cases[] = {
      {Language::Text, "fn x", {0, 4, K::Plain}},
      {Language::Rust, "fn x", {0, 2, K::Keyword}},
      {Language::Python, "def f(): pass", {0, 3, K::Keyword}},
      {Language::Go, "func f()", {0, 4, K::Keyword}},
      {Language::Cpp, "#include <x>", {0, 8, K::Keyword}},
      {Language::Kotlin, "fun f()", {0, 3, K::Keyword}},
      {Language::Terraform, "resource x", {0, 8, K::Keyword}},
      {Language::Json, "{\"a\":1}", {1, 4, K::Function}},
      {Language::Ini, "; c", {0, 3, K::Comment}},
      {Language::Xml, "<a>", {0, 1, K::Punctuation}},
      {Language::Diff, "+a", {0, 2, K::String}},
      {Language::Wat, "(module)", {1, 7, K::Keyword}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rotulo(c.language));
    invalidate_tree_cache(c.language);
    const SpanLines lines = Highlighter{c.language}.highlight(c.text);
    // Looks for the exact span anywhere in the first line and ignores its neighbours. In {"a":1}
    // the key with its quotes covers columns 1 to 4.
    EXPECT_NE(std::find(lines[0].begin(), lines[0].end(), c.want), lines[0].end());
  }
}
}  // namespace
