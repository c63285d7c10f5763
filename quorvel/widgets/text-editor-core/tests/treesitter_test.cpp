/*
 * Checks syntax highlighting against fixed expectations first, then against itself, comparing
 * results that reuse an earlier parse with results that start from nothing. A parse is kept per
 * language and thread between calls, so the order within a test matters: drop the cache, highlight
 * once to seed it, change the text, report the edits, then highlight the new text. Random edits
 * come from seeded generators through `random_edit` and `edit_of`, which keep a text and its edit
 * records in step. Span columns count chars, while edit records count bytes.
 */
#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"

#include <algorithm>
#include <future>
#include <optional>
#include <random>

#include <gtest/gtest.h>

namespace {
using namespace quorvel_widget_text_editor_core::highlight;
using K = SpanKind;

// Matches on the whole span, so a right range with a wrong kind does not count as found.
bool contains(const std::vector<Span>& spans, Span s) {
  return std::find(spans.begin(), spans.end(), s) != spans.end();
}

TEST(TreeSitter, highlights_rust_from_the_tree) {
  invalidate_tree_cache(Language::Rust);
  const SpanLines lines = highlight_treesitter(Language::Rust, "fn main() {}", rust_kind);
  ASSERT_EQ(lines.size(), 1u);
  // The spans tile all 12 columns without gaps: the blanks at 2 and 9 get Plain spans of their
  // own, and neighbours of equal kind, such as the two parentheses, are not joined.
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
  // Each case looks for one span in one line and ignores the rest. In the first, the second `let`
  // starts at char 13 but at byte 14, because ñ takes two bytes in UTF-8, so byte columns would
  // fail it.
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
    // Neighbouring cases share a language, so without this a case could start from the tree of the
    // one before.
    invalidate_tree_cache(c.language);
    const SpanLines lines = highlight_treesitter(c.language, c.text, c.classify);
    // Has to stop the test, since the next line indexes with `c.line`.
    ASSERT_LT(c.line, lines.size());
    EXPECT_TRUE(contains(lines[c.line], c.want)) << testing::PrintToString(lines[c.line].size());
  }
}

TEST(TreeSitter, a_leaf_over_several_lines_splits_by_row) {
  invalidate_tree_cache(Language::Python);
  // One string literal covers three rows. Row 0 ends at column 9, after `x = `, three quotes and
  // `ab`. Row 1 is all content, 3 chars though é takes two bytes. Row 2 holds the content `e` and
  // then the closing quotes at 1 to 4, as separate spans.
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
  // Empty text still has one line, and that line still has one span, of zero width. In the Go text
  // the final line break likewise opens a second, empty line, and the keyword `func` stays plain
  // although a classifier is passed.
  EXPECT_EQ(highlight_treesitter(Language::Rust, "", rust_kind), (SpanLines{{{0, 0, K::Plain}}}));
  EXPECT_EQ(highlight_treesitter(Language::Go, "func f() {}\n", rust_kind),
            (SpanLines{{{0, 11, K::Plain}}, {{0, 0, K::Plain}}}));
}

TEST(TreeSitter, crlf_lines_do_not_count_the_cr) {
  invalidate_tree_cache(Language::Rust);
  const SpanLines lines = highlight_treesitter(Language::Rust, "fn a() {}\r\nfn b() {}\r\n", rust_kind);
  ASSERT_EQ(lines.size(), 3u);
  // `fn b() {}` has 9 chars; counting the carriage return would give 10.
  EXPECT_EQ(lines[1].back().end, 9u);
  EXPECT_EQ(lines[1].front(), (Span{0, 2, K::Keyword}));
}

// The edit record of replacing bytes [a, b) of `before` by `inserted`.
InputEdit edit_of(const std::string& before, std::size_t a, std::size_t b, const std::string& inserted) {
  // Row is the number of line feeds before `byte`, column the bytes since the last of them. In
  // "ab\ncd", byte 4 gives row 1, column 1. The search starts at `byte - 1` so that a line feed at
  // `byte` itself belongs to the line it ends; byte 0 is handled apart because the subtraction
  // would wrap around.
  const auto point = [](const std::string& text, std::size_t byte) {
    const std::size_t lf = byte == 0 ? std::string::npos : text.rfind('\n', byte - 1);
    const auto row = static_cast<std::uint32_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(byte), '\n'));
    return Point{row, static_cast<std::uint32_t>(lf == std::string::npos ? byte : byte - lf - 1)};
  };
  // The new end has to be measured in the edited text, since `inserted` may hold line breaks that
  // move its row. The start and the old end are measured in `before`.
  std::string after = before;
  after.replace(a, b - a, inserted);
  return {.start_byte = static_cast<std::uint32_t>(a),
          .old_end_byte = static_cast<std::uint32_t>(b),
          .new_end_byte = static_cast<std::uint32_t>(a + inserted.size()),
          .start_position = point(before, a),
          .old_end_position = point(before, b),
          .new_end_position = point(after, a + inserted.size())};
}

// Replaces a random byte range of at most `max_removed` bytes, on char boundaries, by one of the pieces
// or by nothing, and gives the edit record.
InputEdit random_edit(std::mt19937_64& rng, std::string& text, const std::vector<std::string>& pieces,
                      std::size_t max_removed) {
  // The end of the text is a valid position too, for appending. The loop after this steps back
  // over UTF-8 continuation bytes (10xxxxxx), so the edit does not start inside a char.
  std::size_t a = rng() % (text.size() + 1);
  while (a > 0 && a < text.size() && (static_cast<unsigned char>(text[a]) & 0xC0) == 0x80) --a;
  // About two times in three nothing is removed. Otherwise the length drawn is at most
  // `max_removed - 1`, and the loop below may push the end forward to finish a split char, which
  // for ñ adds one byte.
  std::size_t b = std::min(text.size(), a + (rng() % 3 == 0 ? rng() % max_removed : 0));
  while (b < text.size() && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80) ++b;
  // A quarter of the edits insert nothing; combined with an empty removal, that gives an edit that
  // changes nothing, which the parser must accept as well.
  const std::string inserted = rng() % 4 == 0 ? "" : pieces[rng() % pieces.size()];
  // Has to come before the replacement, because the record's start and old end refer to the text
  // as it was.
  const InputEdit e = edit_of(text, a, b, inserted);
  text.replace(a, b - a, inserted);
  return e;
}

// Many of the pieces are unbalanced quotes, brackets and comment marks, so the reparse has to cope
// with broken code and with edits that change the meaning of everything after them.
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
      // The standard fixes the output of this generator for a given seed, so a failing seed and
      // step can be replayed.
      std::mt19937_64 rng(seed);
      std::string text = c.text;
      invalidate_tree_cache(c.language);
      (void)highlight_treesitter(c.language, text, c.classify);
      for (int step = 0; step < 40; ++step) {
        // `random_edit` changes `text` while this argument is evaluated, so the highlight below
        // already gets the edited text that the record describes.
        apply_pending_edits(c.language, {random_edit(rng, text, c.pieces, 6)});
        const SpanLines incremental = highlight_treesitter(c.language, text, c.classify);
        // Dropping the tree forces the next call to parse in full. That full parse is also what
        // the next step edits, so each step tests a single edit on a fresh tree and errors cannot
        // build up over the 40 steps.
        invalidate_tree_cache(c.language);
        const SpanLines fresh = highlight_treesitter(c.language, text, c.classify);
        ASSERT_EQ(incremental, fresh) << "step " << step << " text:\n" << text;
      }
    }
  }
}

// A fresh highlight on a thread of its own, which leaves this thread's parse alone.
SpanLines fresh_highlight(Language language, const std::string& text, Classifier classify) {
  // The explicit launch policy matters: the default one may run the call on the waiting thread,
  // which would replace the parse under test. Capturing by reference works because `get` waits for
  // the result before the arguments go away.
  return std::async(std::launch::async, [&] { return highlight_treesitter(language, text, classify); }).get();
}

SpanLines slice_of(const SpanLines& all, std::size_t first, std::size_t count) {
  first = std::min(first, all.size());
  const std::size_t end = first + std::min(count, all.size() - first);
  return {all.begin() + static_cast<std::ptrdiff_t>(first), all.begin() + static_cast<std::ptrdiff_t>(end)};
}

TEST(TreeSitter, line_ranges_are_slices_of_the_whole) {
  const std::string text =
      "/* a\n   b */ fn f() {\n    let s = \"ñ\n x\";\n}\n\nstruct A { x: u8 }\r\nfn g() { f(); }";
  const SpanLines whole = fresh_highlight(Language::Rust, text, rust_kind);
  const struct {
    std::size_t first, count;
  } ranges[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 100}, {7, 1}, {8, 5}, {0, 0}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.first << "+" << r.count);
    // Each range starts without kept lines, so its first call has to work them out itself.
    invalidate_tree_cache(Language::Rust);
    EXPECT_EQ(highlight_treesitter_lines(Language::Rust, text, rust_kind, r.first, r.count),
              slice_of(whole, r.first, r.count));
    // The same range again comes from the lines already worked out.
    EXPECT_EQ(highlight_treesitter_lines(Language::Rust, text, rust_kind, r.first, r.count),
              slice_of(whole, r.first, r.count));
  }
  // The last range asked for no lines, so this call meets a parse with nothing requested from it
  // yet and must still give all eight.
  EXPECT_EQ(highlight_treesitter(Language::Rust, text, rust_kind), whole);
}

// Classify as `rust_kind` and `python_kind` do, under other addresses: a highlight with one of them forgets
// the lines worked out with the original and walks the whole tree again.
std::optional<SpanKind> rust_again(std::string_view k, std::string_view p, std::optional<std::string_view> f,
                                   std::string_view t) {
  return rust_kind(k, p, f, t);
}
std::optional<SpanKind> python_again(std::string_view k, std::string_view p,
                                     std::optional<std::string_view> f, std::string_view t) {
  return python_kind(k, p, f, t);
}

// One highlight of a random run: the edits since the last one, the text after them and the lines asked for.
struct Step {
  // In order of application: each record's offsets refer to the text left by the one before it,
  // not to the text at the start of the step.
  std::vector<InputEdit> edits;
  std::string text;
  std::size_t first = 0;
  std::size_t count = 0;
};

// Builds the whole run in advance, so that it can be replayed twice with identical edits and
// ranges.
std::vector<Step> random_run(std::mt19937_64& rng, std::string text, const std::vector<std::string>& pieces) {
  std::vector<Step> run;
  for (int step = 0; step < 30; ++step) {
    Step s;
    // Counts down from 0, 1 or 2 to 0 inclusive, which makes one to three edits.
    for (int k = static_cast<int>(rng() % 3); k >= 0; --k)
      s.edits.push_back(random_edit(rng, text, pieces, 12));
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    // May equal the number of lines, one past the last, where the expected answer is empty. The
    // count may be zero or reach beyond the end as well.
    s.first = rng() % (lines + 1);
    s.count = rng() % 4 == 0 ? lines : rng() % 6;
    // A copy, because the next step goes on editing `text`.
    s.text = text;
    run.push_back(std::move(s));
  }
  return run;
}

// Edits in batches between highlights, each highlight asking for a few lines. The same run replayed,
// walking the whole of each tree, gives the reference: the lines kept from earlier parses must be exactly
// what a full walk of the same tree gives.
TEST(TreeSitter, incremental_line_ranges_match_a_full_walk_of_the_same_tree) {
  const struct {
    Language language;
    Classifier classify;
    Classifier again;
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {
      {Language::Rust,
       rust_kind,
       rust_again,
       "/// Doc.\nfn main() {\n    let v: Vec<u8> = vec![1, 2];\n    /* a\n b */\n    println!(\"{}\", "
       "v.len());\n}\n\nimpl A {\n    fn b(&self) -> u8 { self.0 }\n}\n",
       {"x", " ",  "\n", "\"", "(",  ")",  "{",      "}", "fn ",  "let ", "1.5",
        "ñ", "/*", "*/", "//", "::", "'a", "\n    ", "A", "r#\"", "\r\n"}},
      {Language::Python,
       python_kind,
       python_again,
       "@dec\nclass A:\n    def f(self, x=1):\n        return f\"{x}\"  # c\n\n\"\"\"doc\nmore\"\"\"\nx = "
       "[1,\n 2]\n",
       {"x", " ", "\n", "\"", "'''", "(", ")", ":", "def ", "    ", "ñ", "#", "@", "True", "\n        ",
        "class "}},
  };
  for (const auto& c : cases) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.language) << " seed " << seed);
      std::mt19937_64 rng(seed);
      const std::vector<Step> run = random_run(rng, c.text, c.pieces);
      // Both modes report the same edits before highlighting, so both reparse incrementally
      // through the same sequence of trees. They differ in how lines are obtained: kept and
      // completed on request, or walked in full and then sliced.
      const auto replay = [&](bool whole) {
        std::vector<SpanLines> got;
        invalidate_tree_cache(c.language);
        (void)highlight_treesitter_lines(c.language, c.text, c.classify, 0, 3);
        for (std::size_t i = 0; i < run.size(); ++i) {
          apply_pending_edits(c.language, run[i].edits);
          if (!whole) {
            got.push_back(
                highlight_treesitter_lines(c.language, run[i].text, c.classify, run[i].first, run[i].count));
            continue;
          }
          // The seeding call used `c.classify`, so step 0 takes `c.again`, step 1 the original,
          // and so on. The classifier thus differs from the previous call's at each step, which is
          // what forces the full walk.
          const Classifier classify = i % 2 == 0 ? c.again : c.classify;
          got.push_back(
              slice_of(highlight_treesitter(c.language, run[i].text, classify), run[i].first, run[i].count));
        }
        return got;
      };
      // Each replay on a new thread: the parser's own history can sway its error recovery.
      auto kept_run = std::async(std::launch::async, replay, false);
      // The two replays may run at the same time: they share `run` and `c` but only read them, and
      // each collects into its own vector.
      auto reference = std::async(std::launch::async, replay, true);
      const std::vector<SpanLines> kept = kept_run.get();
      const std::vector<SpanLines> walked = reference.get();
      for (std::size_t i = 0; i < run.size(); ++i) {
        // Stops at the first difference, as later steps build on the same parse history.
        ASSERT_EQ(kept[i], walked[i])
            << "step " << i << " lines " << run[i].first << "+" << run[i].count << " text:\n"
            << run[i].text;
      }
    }
  }
}

TEST(TreeSitter, a_text_the_parse_does_not_describe_is_parsed_afresh) {
  const std::string a = "fn a() { let x = 1; }\n";
  const std::string b = "struct B;\n// c\n";
  invalidate_tree_cache(Language::Rust);
  (void)highlight_treesitter(Language::Rust, a, rust_kind);
  // Another text without edits, as a second editor of the language would bring.
  EXPECT_EQ(highlight_treesitter(Language::Rust, b, rust_kind),
            fresh_highlight(Language::Rust, b, rust_kind));
  // Edits made for the first text reach the second text's parse: the result is still right.
  const std::string a2 = "fn a() { let xy = 1; }\n";
  // Turns `x` into `xy` at byte 14. That offset also fits inside the 15 bytes of `b`, the text
  // parsed last on this thread, so a range check alone cannot tell that the edit belongs
  // elsewhere.
  apply_pending_edits(Language::Rust, {edit_of(a, 14, 14, "y")});
  EXPECT_EQ(highlight_treesitter(Language::Rust, a2, rust_kind),
            fresh_highlight(Language::Rust, a2, rust_kind));
  // An edit that cannot belong to the text drops the parse instead of corrupting it.
  apply_pending_edits(Language::Rust, {{.start_byte = 5,
                                        .old_end_byte = 999,
                                        .new_end_byte = 5,
                                        .start_position = {0, 5},
                                        .old_end_position = {0, 999},
                                        .new_end_position = {0, 5}}});
  // The old end of 999 lies far beyond the 23 bytes of `a2`, the text last highlighted here.
  EXPECT_EQ(highlight_treesitter(Language::Rust, a, rust_kind),
            fresh_highlight(Language::Rust, a, rust_kind));
  // The classifier is part of what the lines were worked out with.
  EXPECT_EQ(highlight_treesitter(Language::Rust, a, python_kind),
            fresh_highlight(Language::Rust, a, python_kind));
}

TEST(TreeSitter, simbolo_and_capitals) {
  EXPECT_EQ(simbolo("::"), K::Punctuation);
  EXPECT_EQ(simbolo("=>"), K::Punctuation);
  EXPECT_EQ(simbolo("+="), K::Operator);
  // An underscore alone counts as a symbol, although it can also be part of a name.
  EXPECT_EQ(simbolo("_"), K::Operator);
  EXPECT_EQ(simbolo("'"), K::Operator);
  EXPECT_EQ(simbolo(""), std::nullopt);
  EXPECT_EQ(simbolo("fn"), std::nullopt);
  // One letter is enough to make the whole token not a symbol.
  EXPECT_EQ(simbolo("a+"), std::nullopt);
  EXPECT_TRUE(empieza_en_mayuscula("Foo"));
  // In UTF-8 both Ñ and ñ begin with the byte 0xC3, so the first byte alone cannot tell the
  // capital from the small letter.
  EXPECT_TRUE(empieza_en_mayuscula("Ñu"));
  EXPECT_FALSE(empieza_en_mayuscula("ñu"));
  EXPECT_FALSE(empieza_en_mayuscula(""));
}
}  // namespace
