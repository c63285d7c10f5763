#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

#include <random>

#include <gtest/gtest.h>

namespace {
using namespace quorvel_widget_text_editor_core::highlight;
using K = SpanKind;

bool contains(const std::vector<Span>& spans, Span s) {
  return std::find(spans.begin(), spans.end(), s) != spans.end();
}

TEST(TreeSitter, highlights_rust_from_the_tree) {
  invalidate_tree_cache(Language::Rust);
  const SpanLines lines = highlight_treesitter(Language::Rust, "fn main() {}", rust_kind);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (std::vector<Span>{{0, 2, K::Keyword},
                                         {2, 3, K::Plain},
                                         {3, 7, K::Function},
                                         {7, 8, K::Punctuation},
                                         {8, 9, K::Punctuation},
                                         {9, 10, K::Plain},
                                         {10, 11, K::Punctuation},
                                         {11, 12, K::Punctuation}}));
}

TEST(TreeSitter, leaf_kinds_under_their_parents) {
  const struct {
    std::string_view name;
    Language language;
    Classifier classify;
    std::string_view text;
    std::size_t line;
    Span want;
  } cases[] = {
      {"columns are chars after a non-ASCII string",
       Language::Rust,
       rust_kind,
       "let s = \"ñ\"; let t = 1;",
       0,
       {13, 16, K::Keyword}},
      {"string contents", Language::Rust, rust_kind, "let s = \"ñ\";", 0, {9, 10, K::String}},
      {"called function", Language::Rust, rust_kind, "fn f() { g(1); }", 0, {9, 10, K::Function}},
      {"macro name", Language::Rust, rust_kind, "fn f() { println!(\"x\"); }", 0, {9, 16, K::Function}},
      {"type", Language::Rust, rust_kind, "struct Point { x: f32 }", 0, {7, 12, K::Type}},
      {"primitive type", Language::Rust, rust_kind, "struct Point { x: f32 }", 0, {18, 21, K::Type}},
      {"field", Language::Rust, rust_kind, "struct Point { x: f32 }", 0, {15, 16, K::Identifier}},
      {"integer", Language::Rust, rust_kind, "const N: u8 = 42;", 0, {14, 16, K::Number}},
      // The grammar keeps a comment's body as a hidden token: only its opening leaf is a comment.
      {"comment opener", Language::Rust, rust_kind, "x; // note", 0, {3, 5, K::Comment}},
      {"comment body stays plain", Language::Rust, rust_kind, "x; // note", 0, {5, 10, K::Plain}},
      {"path separator", Language::Rust, rust_kind, "use a::b;", 0, {5, 7, K::Punctuation}},
      {"decorator name", Language::Python, python_kind, "@dec\ndef f(): pass", 0, {1, 4, K::Function}},
      {"decorator at sign", Language::Python, python_kind, "@dec\ndef f(): pass", 0, {0, 1, K::Operator}},
      {"defined function", Language::Python, python_kind, "@dec\ndef f(): pass", 1, {4, 5, K::Function}},
      {"class name", Language::Python, python_kind, "class Foo: pass", 0, {6, 9, K::Type}},
      {"keyword argument", Language::Python, python_kind, "f(x=1)", 0, {2, 3, K::Identifier}},
      // The grammar names the leaf "true", so True reads as a constant.
      {"True is a constant", Language::Python, python_kind, "x = True", 0, {4, 8, K::Number}},
      {"comment", Language::Python, python_kind, "x = 1  # note", 0, {7, 13, K::Comment}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    invalidate_tree_cache(c.language);
    const SpanLines lines = highlight_treesitter(c.language, c.text, c.classify);
    ASSERT_LT(c.line, lines.size());
    EXPECT_TRUE(contains(lines[c.line], c.want)) << testing::PrintToString(lines[c.line].size());
  }
}

TEST(TreeSitter, a_leaf_over_several_lines_splits_by_row) {
  invalidate_tree_cache(Language::Python);
  const SpanLines lines = highlight_treesitter(Language::Python, "x = \"\"\"ab\ncdé\ne\"\"\"", python_kind);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], (std::vector<Span>{{0, 3, K::String}}));
  EXPECT_TRUE(contains(lines[2], {0, 1, K::String}));
  EXPECT_EQ(lines[2].back(), (Span{1, 4, K::String}));
  EXPECT_EQ(lines[0].back().end, 9u);
  EXPECT_EQ(lines[0].back().kind, K::String);
}

TEST(TreeSitter, empty_text_and_other_languages_are_plain) {
  invalidate_tree_cache(Language::Rust);
  EXPECT_EQ(highlight_treesitter(Language::Rust, "", rust_kind), (SpanLines{{{0, 0, K::Plain}}}));
  EXPECT_EQ(highlight_treesitter(Language::Go, "func f() {}\n", rust_kind),
            (SpanLines{{{0, 11, K::Plain}}, {{0, 0, K::Plain}}}));
}

TEST(TreeSitter, crlf_lines_do_not_count_the_cr) {
  invalidate_tree_cache(Language::Rust);
  const SpanLines lines = highlight_treesitter(Language::Rust, "fn a() {}\r\nfn b() {}\r\n", rust_kind);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].back().end, 9u);
  EXPECT_EQ(lines[1].front(), (Span{0, 2, K::Keyword}));
}

// The edit record of replacing bytes [a, b) of `before` by `inserted`.
InputEdit edit_of(const std::string& before, std::size_t a, std::size_t b, const std::string& inserted) {
  const auto point = [](const std::string& text, std::size_t byte) {
    const std::size_t lf = byte == 0 ? std::string::npos : text.rfind('\n', byte - 1);
    const auto row = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + byte, '\n'));
    return Point{row, static_cast<std::uint32_t>(lf == std::string::npos ? byte : byte - lf - 1)};
  };
  std::string after = before;
  after.replace(a, b - a, inserted);
  return {.start_byte = static_cast<std::uint32_t>(a),
          .old_end_byte = static_cast<std::uint32_t>(b),
          .new_end_byte = static_cast<std::uint32_t>(a + inserted.size()),
          .start_position = point(before, a),
          .old_end_position = point(before, b),
          .new_end_position = point(after, a + inserted.size())};
}

TEST(TreeSitter, incremental_reparse_matches_a_fresh_parse) {
  const struct {
    Language language;
    Classifier classify;
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {Language::Rust,
       rust_kind,
       "/// Doc.\nfn main() {\n    let v: Vec<u8> = vec![1, 2];\n    // note\n    println!(\"{}\", "
       "v.len());\n}\n",
       {"x", " ", "\n", "\"", "(", ")", "{", "}", "fn ", "let ", "1.5", "ñ", "/*", "*/", "//", "::", "'a"}},
      {Language::Python,
       python_kind,
       "@dec\nclass A:\n    def f(self, x=1):\n        return f\"{x}\"  # c\n",
       {"x", " ", "\n", "\"", "'''", "(", ")", ":", "def ", "    ", "ñ", "#", "@", "True"}},
  };
  for (const auto& c : cases) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.language) << " seed " << seed);
      std::mt19937_64 rng(seed);
      std::string text = c.text;
      invalidate_tree_cache(c.language);
      (void)highlight_treesitter(c.language, text, c.classify);
      for (int step = 0; step < 40; ++step) {
        // Edit on ASCII boundaries of the text; inserted pieces may hold multi-byte chars.
        std::size_t a = rng() % (text.size() + 1);
        while (a > 0 && a < text.size() && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
        std::size_t b = std::min(text.size(), a + (rng() % 3 == 0 ? rng() % 6 : 0));
        while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
        const std::string inserted = rng() % 4 == 0 ? "" : c.pieces[rng() % c.pieces.size()];
        const InputEdit e = edit_of(text, a, b, inserted);
        text.replace(a, b - a, inserted);
        apply_pending_edits(c.language, {e});
        const SpanLines incremental = highlight_treesitter(c.language, text, c.classify);
        invalidate_tree_cache(c.language);
        const SpanLines fresh = highlight_treesitter(c.language, text, c.classify);
        ASSERT_EQ(incremental, fresh) << "step " << step << " text:\n" << text;
      }
    }
  }
}

TEST(TreeSitter, simbolo_and_capitals) {
  EXPECT_EQ(simbolo("::"), K::Punctuation);
  EXPECT_EQ(simbolo("=>"), K::Punctuation);
  EXPECT_EQ(simbolo("+="), K::Operator);
  EXPECT_EQ(simbolo("_"), K::Operator);
  EXPECT_EQ(simbolo("'"), K::Operator);
  EXPECT_EQ(simbolo(""), std::nullopt);
  EXPECT_EQ(simbolo("fn"), std::nullopt);
  EXPECT_EQ(simbolo("a+"), std::nullopt);
  EXPECT_TRUE(empieza_en_mayuscula("Foo"));
  EXPECT_TRUE(empieza_en_mayuscula("Ñu"));
  EXPECT_FALSE(empieza_en_mayuscula("ñu"));
  EXPECT_FALSE(empieza_en_mayuscula(""));
}
}  // namespace
