/*
 * Checks the line-based tokenizers for JSON, RON, TOML, INI, YAML, Markdown, markup, CSS, diff and
 * WAT. Each table row runs one tokenizer on a short text; tokens turns the resulting spans back
 * into pieces of text with their kind, which are compared with the expected list. This keeps the
 * rows readable but hides plain text and exact columns, so a second test compares raw spans.
 */
#include "quorvel_widget_text_editor_core/sintaxis/hand_written.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "platform/unicode/utf8.hpp"

namespace {
namespace sx = quorvel_widget_text_editor_core::sintaxis;
using quorvel_widget_text_editor_core::highlight::iterate_lines;
using quorvel_widget_text_editor_core::highlight::SpanLines;
using K = quorvel_widget_text_editor_core::highlight::SpanKind;
using Token = std::pair<std::string, K>;

// The non-plain pieces of every line, as text and kind, in order.
std::vector<Token> tokens(std::string_view text, const SpanLines& lines) {
  std::vector<Token> out;
  // Spans are matched to text by line index, so a tokenizer must split lines the way iterate_lines
  // does and return no more lines than it.
  const auto raw = iterate_lines(text);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    // Span columns count characters. Cutting UTF-8 bytes with them would split or shift non-ASCII
    // text.
    const std::u32string chars = platform::unicode::to_utf32(raw[l]);
    for (const auto& s : lines[l]) {
      // Plain pieces are dropped, so an expected list shows just coloured text: "Yes" in YAML is
      // missing from its row because it is no constant there.
      if (s.kind != K::Plain)
        out.emplace_back(*platform::unicode::to_utf8(chars.substr(s.start, s.end - s.start)), s.kind);
    }
  }
  return out;
}

using Tokenizer = std::function<SpanLines(std::string_view)>;
// toml takes an extra flag, so these two wrappers fix it to fit the one-argument Tokenizer type.
const Tokenizer kToml = [](std::string_view t) { return sx::toml(t, false); };
const Tokenizer kIni = [](std::string_view t) { return sx::toml(t, true); };

// Rows often come in pairs that differ in one detail and so fix a boundary. A semicolon first on
// the line is a comment for INI but skipped for TOML. In markup an entity may have ten letters
// before its semicolon, while eleven give no token. In WAT "func" is a keyword and "Func" an
// identifier.
TEST(HandWritten, tokenizes_each_language_family) {
  // Some rows need state carried from line to line: text inside a Markdown fence stays String
  // until the closing marker, after which emphasis works again, and markup and CSS comments stay
  // open over line ends. A token is still cut at each line end, so a comment over three lines
  // gives three tokens.
  const struct {
    std::string_view name;
    Tokenizer tokenize;
    std::string_view text;
    // Order and kind both count. The same characters can differ by place: in CSS "#fff" is a
    // Number as a value but "#main" is a Type as a selector, and a JSON string is a Function
    // before a colon and a String after it. That colon may follow a space but not a tab. In a
    // diff, "---" and "+++" lines are Keyword, not removed or added text.
    std::vector<Token> want;
  } cases[] = {
      {"JSON key and value",
       sx::json,
       R"({"a": "b"})",
       {{"{", K::Punctuation},
        {"\"a\"", K::Function},
        {":", K::Operator},
        {"\"b\"", K::String},
        {"}", K::Punctuation}}},
      {"JSON key before a spaced colon",
       sx::json,
       "\"a\" :1",
       {{"\"a\"", K::Function}, {":", K::Operator}, {"1", K::Number}}},
      {"JSON tab before the colon is no key",
       sx::json,
       "\"a\"\t:1",
       {{"\"a\"", K::String}, {":", K::Operator}, {"1", K::Number}}},
      {"RON field and type",
       sx::ron,
       "Point(x: 1, y: None)",
       {{"Point", K::Function},
        {"(", K::Punctuation},
        {"x", K::Function},
        {":", K::Operator},
        {"1", K::Number},
        {",", K::Punctuation},
        {"y", K::Function},
        {":", K::Operator},
        {"None", K::Number},
        {")", K::Punctuation}}},
      {"TOML key value comment",
       kToml,
       "name = \"x\" # note",
       {{"name ", K::Function}, {"=", K::Operator}, {"\"x\"", K::String}, {"# note", K::Comment}}},
      {"TOML date is one number",
       kToml,
       "date = 1979-05-27T07:32:00Z",
       {{"date ", K::Function}, {"=", K::Operator}, {"1979-05-27T07:32:00Z", K::Number}}},
      {"TOML section and array",
       kToml,
       "[server] x\nports = [1, -2]\nok = true",
       {{"[server]", K::Type},
        {"x", K::Identifier},
        {"ports ", K::Function},
        {"=", K::Operator},
        {"[", K::Punctuation},
        {"1", K::Number},
        {",", K::Punctuation},
        {"2", K::Number},
        {"]", K::Punctuation},
        {"ok ", K::Function},
        {"=", K::Operator},
        {"true", K::Number}}},
      {"INI semicolon comment", kIni, "; c", {{"; c", K::Comment}}},
      {"TOML semicolon is a value", kToml, "; c", {{"c", K::Identifier}}},
      {"INI inline semicolon is plain",
       kIni,
       "a = b ; c",
       {{"a ", K::Function}, {"=", K::Operator}, {"b", K::Identifier}, {"c", K::Identifier}}},
      {"YAML list item",
       sx::yaml,
       "- name: \"x\"  # c",
       {{"-", K::Punctuation},
        {"name", K::Function},
        {":", K::Operator},
        {"\"x\"", K::String},
        {"# c", K::Comment}}},
      {"YAML hash inside a word", sx::yaml, "url: a#b", {{"url", K::Function}, {":", K::Operator}}},
      {"YAML constants are case-sensitive",
       sx::yaml,
       "k: ~\nk: yes\nk: Yes",
       {{"k", K::Function},
        {":", K::Operator},
        {"~", K::Number},
        {"k", K::Function},
        {":", K::Operator},
        {"yes", K::Number},
        {"k", K::Function},
        {":", K::Operator}}},
      {"YAML nested markers, anchor and document",
       sx::yaml,
       "- - &a 1\n---",
       {{"-", K::Punctuation},
        {"-", K::Punctuation},
        {"&a", K::Type},
        {"1", K::Number},
        {"---", K::Punctuation}}},
      {"Markdown fence",
       sx::markdown,
       "```rust\nlet x;\n```\n*a*",
       {{"```rust", K::Comment}, {"let x;", K::String}, {"```", K::Comment}, {"*a*", K::Type}}},
      {"Markdown numbered marker without space", sx::markdown, "1.5 apples", {{"1.", K::Punctuation}}},
      {"Markdown emphasis", sx::markdown, "**bold** and *it*", {{"**bold**", K::Type}, {"*it*", K::Type}}},
      {"Markdown open link target", sx::markdown, "[x](y", {{"[x]", K::Function}, {"(y", K::String}}},
      {"Markdown heading, quote, rule, list, code",
       sx::markdown,
       "#Title\n> q\n- - -\n- `c` | d",
       {{"#Title", K::Keyword},
        {"> q", K::Comment},
        {"- - -", K::Punctuation},
        {"-", K::Punctuation},
        {"`c`", K::String},
        {"|", K::Punctuation}}},
      {"markup tag",
       sx::marcado,
       "<a href=\"x\">",
       {{"<", K::Punctuation},
        {"a", K::Keyword},
        {"href", K::Function},
        {"=", K::Operator},
        {"\"x\"", K::String},
        {">", K::Punctuation}}},
      {"markup entity", sx::marcado, "a &amp; b", {{"&amp;", K::Number}}},
      {"markup far semicolon", sx::marcado, "&abcdefghijk;", {}},
      {"markup near semicolon", sx::marcado, "&abcdefghij;", {{"&abcdefghij;", K::Number}}},
      {"markup comment over lines",
       sx::marcado,
       "x <!-- a\nb\nc --> <br/>",
       {{"<!-- a", K::Comment},
        {"b", K::Comment},
        {"c -->", K::Comment},
        {"<", K::Punctuation},
        {"br", K::Keyword},
        {"/", K::Operator},
        {">", K::Punctuation}}},
      {"markup shortest comment", sx::marcado, "<!-->x", {{"<!-->", K::Comment}}},
      {"markup closing tag",
       sx::marcado,
       "</p>",
       {{"</", K::Punctuation}, {"p", K::Keyword}, {">", K::Punctuation}}},
      {"CSS rule",
       sx::css,
       "a:hover { color: #fff; }",
       {{"a", K::Type},
        {":", K::Punctuation},
        {"hover", K::Type},
        {"{", K::Punctuation},
        {"color", K::Function},
        {":", K::Punctuation},
        {"#fff", K::Number},
        {";", K::Punctuation},
        {"}", K::Punctuation}}},
      {"CSS id selector", sx::css, "#main", {{"#main", K::Type}}},
      {"CSS comment", sx::css, "/*/ x */ b", {{"/*/ x */", K::Comment}, {"b", K::Type}}},
      {"CSS at-rule, numbers and values",
       sx::css,
       "@media x {\n  width: 12px 50%;\n  /* a\n b */ }",
       {{"@media", K::Keyword},
        {"x", K::Type},
        {"{", K::Punctuation},
        {"width", K::Function},
        {":", K::Punctuation},
        {"12px", K::Number},
        {"50%", K::Number},
        {";", K::Punctuation},
        {"/* a", K::Comment},
        {" b */", K::Comment},
        {"}", K::Punctuation}}},
      {"diff lines",
       sx::diff,
       "diff --git a b\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-x\n+y\n z",
       {{"diff --git a b", K::Type},
        {"--- a/f", K::Keyword},
        {"+++ b/f", K::Keyword},
        {"@@ -1 +1 @@", K::Function},
        {"-x", K::Number},
        {"+y", K::String}}},
      {"WAT instruction",
       sx::wat,
       "(i32.const -1) ;; c",
       {{"(", K::Punctuation},
        {"i32.const", K::Function},
        {"-1", K::Number},
        {")", K::Punctuation},
        {";; c", K::Comment}}},
      {"WAT words",
       sx::wat,
       "(func $x (param i32) Func)",
       {{"(", K::Punctuation},
        {"func", K::Keyword},
        {"$x", K::Identifier},
        {"(", K::Punctuation},
        {"param", K::Keyword},
        {"i32", K::Type},
        {")", K::Punctuation},
        {"Func", K::Identifier},
        {")", K::Punctuation}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text goes in twice, once to be tokenized and once to be cut up by the spans, and both
    // must be the same string.
    EXPECT_EQ(tokens(c.text, c.tokenize(c.text)), c.want);
  }
}

TEST(HandWritten, columns_count_chars) {
  // The key has five letters but seven bytes, so counting bytes would put the equals sign at 8
  // instead of 6.
  const SpanLines lines = sx::toml("ñandú = \"é\" # ü", false);
  using quorvel_widget_text_editor_core::highlight::Span;
  // Compares raw spans, Plain ones included: they fill the blanks at 7 and 11, so the list covers
  // columns 0 to 15 without a gap.
  EXPECT_EQ(lines[0], (std::vector<Span>{{0, 6, K::Function},
                                         {6, 7, K::Operator},
                                         {7, 8, K::Plain},
                                         {8, 11, K::String},
                                         {11, 12, K::Plain},
                                         {12, 15, K::Comment}}));
  // The CR is not part of the line, so the span ends at 2. The final LF opens an empty line, which
  // still gets one empty Plain span.
  EXPECT_EQ(sx::diff("+ñ\r\n"), (SpanLines{{{0, 2, K::String}}, {{0, 0, K::Plain}}}));
}
}  // namespace
