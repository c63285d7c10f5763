/*
 * Checks the tokenizer that is driven by a SyntaxDescriptor for each language. It returns one list
 * of spans per line, and only an open block comment or triple-quoted string carries over to the
 * next line. The first test takes single lines, the second the state carried between lines, and
 * the last the small functions for word lists, searching and identifier characters. Expected spans
 * cover each line fully, with columns in characters.
 */
#include "quorvel_widget_text_editor_core/sintaxis/tokenizar.hpp"

#include <gtest/gtest.h>

namespace {
namespace sx = quorvel_widget_text_editor_core::sintaxis;
using quorvel_widget_text_editor_core::highlight::Span;
using quorvel_widget_text_editor_core::highlight::SpanLines;
using K = quorvel_widget_text_editor_core::highlight::SpanKind;

struct Case {
  std::string_view name;
  // Points at a descriptor of the library; the case does not own it.
  const sx::SyntaxDescriptor* d;
  std::string_view line;
  std::vector<Span> want;
};

// Several rows depend on what stands around a token. In "1..10" the first dot is an operator and
// the second starts the number ".10", but in "a.5" the dot after an identifier is an operator and
// 5 stands alone. A word is a Function if a parenthesis follows directly or after spaces; a tab in
// between leaves it an Identifier. In C, # starts a directive only when no token comes before it
// on the line.
TEST(Tokenizar, classifies_the_tokens_of_one_line) {
  const Case cases[] = {
      {"C include directive",
       &sx::C,
       "#include <stdio.h>",
       {{0, 8, K::Keyword},
        {8, 9, K::Plain},
        {9, 10, K::Operator},
        {10, 15, K::Identifier},
        {15, 16, K::Operator},
        {16, 17, K::Identifier},
        {17, 18, K::Operator}}},
      {"C directive after blanks",
       &sx::C,
       "  #define X 1",
       {{0, 2, K::Plain},
        {2, 9, K::Keyword},
        {9, 10, K::Plain},
        {10, 11, K::Identifier},
        {11, 12, K::Plain},
        {12, 13, K::Number}}},
      {"C hash after a token is an operator",
       &sx::C,
       "x = 1; # y",
       {{0, 1, K::Identifier},
        {1, 2, K::Plain},
        {2, 3, K::Operator},
        {3, 4, K::Plain},
        {4, 5, K::Number},
        {5, 6, K::Punctuation},
        {6, 7, K::Plain},
        {7, 8, K::Operator},
        {8, 9, K::Plain},
        {9, 10, K::Identifier}}},
      {"JS call with spaces",
       &sx::JS,
       "foo (1)",
       {{0, 3, K::Function},
        {3, 4, K::Plain},
        {4, 5, K::Punctuation},
        {5, 6, K::Number},
        {6, 7, K::Punctuation}}},
      {"JS word at line end", &sx::JS, "foo", {{0, 3, K::Identifier}}},
      {"JS tab before paren",
       &sx::JS,
       "foo\t(",
       {{0, 3, K::Identifier}, {3, 4, K::Plain}, {4, 5, K::Punctuation}}},
      {"JS decorator", &sx::JS, "@Component", {{0, 10, K::Function}}},
      {"JS dollar identifier", &sx::JS, "$el", {{0, 3, K::Identifier}}},
      {"JS keyword type constant",
       &sx::JS,
       "let x: number = null",
       {{0, 3, K::Keyword},
        {3, 4, K::Plain},
        {4, 5, K::Identifier},
        {5, 6, K::Operator},
        {6, 7, K::Plain},
        {7, 13, K::Type},
        {13, 14, K::Plain},
        {14, 15, K::Operator},
        {15, 16, K::Plain},
        {16, 20, K::Number}}},
      {"JS capitalised type", &sx::JS, "Foo", {{0, 3, K::Type}}},
      {"unclosed string runs to the end", &sx::JS, "'abc", {{0, 4, K::String}}},
      {"escaped quote stays in the string",
       &sx::JS,
       R"("a\"b" x)",
       {{0, 6, K::String}, {6, 7, K::Plain}, {7, 8, K::Identifier}}},
      {"backslash at the end is part of the string", &sx::JS, R"("ab\)", {{0, 4, K::String}}},
      {"range of numbers", &sx::JS, "1..10", {{0, 1, K::Number}, {1, 2, K::Operator}, {2, 5, K::Number}}},
      {"dot after identifier",
       &sx::JS,
       "a.5",
       {{0, 1, K::Identifier}, {1, 2, K::Operator}, {2, 3, K::Number}}},
      {"leading dot number", &sx::JS, ".5", {{0, 2, K::Number}}},
      {"single numbers", &sx::JS, "1.5e10 0xFF", {{0, 6, K::Number}, {6, 7, K::Plain}, {7, 11, K::Number}}},
      {"SQL ignores case",
       &sx::SQL,
       "SELECT Select select",
       {{0, 6, K::Keyword}, {6, 7, K::Plain}, {7, 13, K::Keyword}, {13, 14, K::Plain}, {14, 20, K::Keyword}}},
      {"Ruby question mark continues a word",
       &sx::RUBY,
       "empty? @name",
       {{0, 6, K::Identifier}, {6, 7, K::Plain}, {7, 12, K::Identifier}}},
      {"Clojure bang keyword",
       &sx::CLOJURE,
       "(set! x)",
       {{0, 1, K::Punctuation},
        {1, 5, K::Keyword},
        {5, 6, K::Plain},
        {6, 7, K::Identifier},
        {7, 8, K::Punctuation}}},
      {"Unicode capital is a type", &sx::JS, "Émile", {{0, 5, K::Type}}},
      {"Unicode capital without the switch", &sx::GO, "Émile", {{0, 5, K::Identifier}}},
      {"Batch rem comment",
       &sx::BATCH,
       "echo a & rem x",
       {{0, 4, K::Keyword},
        {4, 5, K::Plain},
        {5, 6, K::Identifier},
        {6, 7, K::Plain},
        {7, 8, K::Operator},
        {8, 9, K::Plain},
        {9, 14, K::Comment}}},
      {"Batch REM is not a comment",
       &sx::BATCH,
       "REM x",
       {{0, 3, K::Identifier}, {3, 4, K::Plain}, {4, 5, K::Identifier}}},
      {"Batch ECHO is a keyword", &sx::BATCH, "ECHO", {{0, 4, K::Keyword}}},
      {"Lua line comment", &sx::LUA, "x -- y", {{0, 1, K::Identifier}, {1, 2, K::Plain}, {2, 6, K::Comment}}},
      {"Lua block comment on one line",
       &sx::LUA,
       "--[[ a ]] b",
       {{0, 9, K::Comment}, {9, 10, K::Plain}, {10, 11, K::Identifier}}},
      {"Scala empty string",
       &sx::SCALA,
       R"("" x)",
       {{0, 2, K::String}, {2, 3, K::Plain}, {3, 4, K::Identifier}}},
      {"Scala triple quote on one line",
       &sx::SCALA,
       R"("""a\""" b)",
       {{0, 8, K::String}, {8, 9, K::Plain}, {9, 10, K::Identifier}}},
      {"columns count chars",
       &sx::GO,
       "ñandú := 1",
       {{0, 5, K::Identifier},
        {5, 6, K::Plain},
        {6, 7, K::Operator},
        {7, 8, K::Operator},
        {8, 9, K::Plain},
        {9, 10, K::Number}}},
      {"blank line", &sx::GO, "   ", {{0, 3, K::Plain}}},
      {"empty line", &sx::GO, "", {{0, 0, K::Plain}}},
  };
  // The Batch rows show that case is handled apart for keywords and comments: "ECHO" is a keyword,
  // but only the lowercase "rem" starts a comment. In Lua the block opener has to be tried before
  // the line comment, as both start with "--"; otherwise "--[[ a ]] b" would be a comment up to
  // its end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpanLines lines = sx::tokenizar(c.line, *c.d);
    // Guards the access to lines[0], and shows that even an empty text gives one line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.want);
  }
}

// A one-line string without its closing quote ends with the line, so the "b" after "\"a" is an
// Identifier again. A backslash escapes a quote in ordinary strings but not in triple-quoted ones:
// in "\\'''b" the three quotes still close the string, which covers columns 0 to 4. After a
// comment closes, a # can still start a directive, because the comment does not count as a token.
TEST(Tokenizar, carries_block_comments_and_triple_strings_across_lines) {
  const struct {
    std::string_view name;
    const sx::SyntaxDescriptor* d;
    std::string_view text;
    // An empty line inside a comment is {0, 0, Comment}, not Plain, so its kind shows the carried
    // state.
    SpanLines want;
  } cases[] = {
      {"C block comment then a directive",
       &sx::C,
       "x /* a\nb\n*/ #if y",
       {{{0, 1, K::Identifier}, {1, 2, K::Plain}, {2, 6, K::Comment}},
        {{0, 1, K::Comment}},
        {{0, 2, K::Comment}, {2, 3, K::Plain}, {3, 6, K::Keyword}, {6, 7, K::Plain}, {7, 8, K::Identifier}}}},
      {"Lua block comment",
       &sx::LUA,
       "--[[ a\n]] x",
       {{{0, 6, K::Comment}}, {{0, 2, K::Comment}, {2, 3, K::Plain}, {3, 4, K::Identifier}}}},
      {"Scala triple single quotes",
       &sx::SCALA,
       "'''a\n\\'''b",
       {{{0, 4, K::String}}, {{0, 4, K::String}, {4, 5, K::Identifier}}}},
      {"unclosed one-line string does not carry",
       &sx::JS,
       "\"a\nb",
       {{{0, 2, K::String}}, {{0, 1, K::Identifier}}}},
      {"CR LF is not part of a line", &sx::GO, "a\r\nb", {{{0, 1, K::Identifier}}, {{0, 1, K::Identifier}}}},
      {"empty comment line stays comment",
       &sx::C,
       "/*\n\n*/",
       {{{0, 2, K::Comment}}, {{0, 0, K::Comment}}, {{0, 2, K::Comment}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sx::tokenizar(c.text, *c.d), c.want);
  }
}

TEST(Tokenizar, helpers) {
  // The mixed case of "Select" shows that ignoring case must fold the list entry as well as the
  // word.
  const std::string_view list[] = {"Select", "from"};
  EXPECT_TRUE(sx::clasificar(true, U"SELECT", list));
  EXPECT_FALSE(sx::clasificar(false, U"SELECT", list));
  // The whole word must match; a prefix of an entry is not enough.
  EXPECT_FALSE(sx::clasificar(true, U"selec", list));
  EXPECT_EQ(sx::buscar(U"a*/b*/", 2, "*/"), 4u);
  // Text shorter than the needle and a start past the end both give nothing, so callers need no
  // range check of their own.
  EXPECT_EQ(sx::buscar(U"ab", 1, "bcd"), std::nullopt);
  EXPECT_EQ(sx::buscar(U"ab", 5, "b"), std::nullopt);
  // The set of characters that may start an identifier is narrower than the set that may continue
  // it: a digit, or "?" in Ruby, is accepted only after the first character. This keeps "1" a
  // number and lets "empty?" be one word.
  EXPECT_TRUE(sx::inicio_ident(U'$', sx::SHELL));
  EXPECT_FALSE(sx::inicio_ident(U'1', sx::SHELL));
  EXPECT_TRUE(sx::cuerpo_ident(U'1', sx::SHELL));
  EXPECT_TRUE(sx::cuerpo_ident(U'?', sx::RUBY));
  EXPECT_FALSE(sx::inicio_ident(U'?', sx::RUBY));
}
}  // namespace
