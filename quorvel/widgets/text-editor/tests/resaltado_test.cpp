/*
 * Compares the spans an editor works out step by step with those of a highlighter that parses the
 * whole text anew. Keys queue descriptions of their edits in pending_edits; a highlight call uses
 * the queue to update the earlier parse, empties it and caches the spans. Fixed cases pin the
 * cache and the edit records, random keys look for drift between the two ways, and the last tests
 * cover foreign line breaks and two editors sharing a thread.
 */
#include <future>
#include <random>

#include <gtest/gtest.h>

#include "notacion.hpp"
#include "quorvel_widget_text_editor_core/highlight/highlighter.hpp"

namespace {
using namespace notacion;
namespace st = quorvel_widget_text_editor::state;
namespace hl = quorvel_widget_text_editor_core::highlight;
using hl::Language;
using quorvel_entrada::NamedKey;

// A highlight of the text from scratch, on a thread of its own so this thread's parses stay as they are.
hl::SpanLines fresh(Language language, const std::string& text) {
  // launch::async forces another thread; without it the call could run lazily on the caller's.
  // get() waits for the result, so the captured references stay valid.
  return std::async(std::launch::async, [&] { return hl::Highlighter{language}.highlight(text); }).get();
}

TEST(Resaltado, spans_are_worked_out_once_per_version) {
  st::EditorState s = estado("fn main() {}|");
  const hl::SpanLines first = s.highlighted_spans(Language::Rust);
  EXPECT_EQ(first, fresh(Language::Rust, s.text()));
  // A second call without an edit returns the cache, whatever it holds.
  s.highlight_cache->spans = {{{0, 1, hl::SpanKind::Number}}};
  EXPECT_EQ(s.highlighted_spans(Language::Rust), s.highlight_cache->spans);
  EXPECT_EQ(s.highlighted_spans_lines(Language::Rust, 0, 5), s.highlight_cache->spans);
  // The key changes the version, so the planted spans are given up; asking for another language
  // does the same.
  s.apply_key(tecla(NamedKey::Enter));
  EXPECT_EQ(s.highlighted_spans(Language::Rust), fresh(Language::Rust, s.text()));
  EXPECT_EQ(s.highlighted_spans(Language::Python), fresh(Language::Python, s.text()));
  // Plain text asks for nothing and leaves the queued edits for later.
  s.apply_key(caracter("x"));
  EXPECT_TRUE(s.highlighted_spans(Language::Text).empty());
  EXPECT_TRUE(s.highlighted_spans_lines(Language::Text, 0, 9).empty());
  EXPECT_EQ(s.pending_edits.size(), 1u);
  EXPECT_EQ(s.highlighted_spans_lines(Language::Rust, 1, 1),
            hl::slice_lines(fresh(Language::Rust, s.text()), 1, 1));
  EXPECT_TRUE(s.pending_edits.empty());
  EXPECT_EQ(s.highlighted_spans_lines(Language::Json, 0, 1),
            hl::slice_lines(fresh(Language::Json, s.text()), 0, 1));
}

TEST(Resaltado, tree_edits_of_deltas) {
  const struct {
    std::string_view name;
    std::string before;
    quorvel_entrada::KeyEvent key;
    // Byte offsets of the start, old end and new end, then the same three as row and byte column.
    // Enter on "  a|b" inserts a break and two spaces, which gives bytes 3, 3, 6 and a new end at
    // row 1, column 2.
    hl::InputEdit edit;
  } cases[] = {
      {"a char", "ab\nc|d", caracter("x"), {4, 4, 5, {1, 1}, {1, 1}, {1, 2}}},
      {"after a multi-byte char", "ñ|", caracter("é"), {2, 2, 4, {0, 2}, {0, 2}, {0, 4}}},
      {"a line break", "  a|b", tecla(NamedKey::Enter), {3, 3, 6, {0, 3}, {0, 3}, {1, 2}}},
      {"joining lines", "ab\n|cd", tecla(NamedKey::Backspace), {2, 3, 2, {0, 2}, {1, 0}, {0, 2}}},
      {"after a CR LF", "a\r\nb|", caracter("x"), {4, 4, 5, {1, 1}, {1, 1}, {1, 2}}},
      {"a selection over lines", "a^b\ncd\ne|f", caracter("x"), {1, 7, 2, {0, 1}, {2, 1}, {0, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st::EditorState s = estado(c.before);
    s.pending_edits.clear();
    s.apply_key(c.key);
    ASSERT_EQ(s.pending_edits.size(), 1u);
    EXPECT_EQ(s.pending_edits[0], c.edit);
    // The last undo entry and the buffer after the edit are enough to rebuild the same record.
    EXPECT_EQ(st::compute_input_edit(s.buffer, s.undo.undo_entries.back()), c.edit);
  }
}

// Keys that make and break Rust and Python alike: brackets and quotes with their automatic pairs, line
// breaks, indentation, comments, line moves, undo.
std::vector<quorvel_entrada::KeyEvent> teclas_al_azar() {
  std::vector<quorvel_entrada::KeyEvent> keys;
  // "fn", "def" and the like arrive as one key, so a keyword can appear in a single edit.
  for (const char* text : {"a", "b", "x", "1", " ", "(", ")", "[", "{",  "}",   "\"", "'",
                           ":", ".", "ñ", "#", "/", "*", "=", ",", "fn", "def", "if", "let"}) {
    keys.push_back(caracter(text));
  }
  // Enter and Backspace are listed twice to be drawn twice as often.
  for (const NamedKey k : {NamedKey::Enter, NamedKey::Enter, NamedKey::Backspace, NamedKey::Backspace,
                           NamedKey::Delete, NamedKey::Tab, NamedKey::ArrowLeft, NamedKey::ArrowRight,
                           NamedKey::ArrowUp, NamedKey::ArrowDown, NamedKey::Home, NamedKey::End}) {
    keys.push_back(tecla(k));
  }
  keys.push_back(tecla(NamedKey::Tab, {.shift = true}));
  keys.push_back(tecla(NamedKey::ArrowUp, {.alt = true}));
  keys.push_back(tecla(NamedKey::Backspace, {.ctrl = true}));
  keys.push_back(tecla(NamedKey::ArrowLeft, {.shift = true}));
  keys.push_back(tecla(NamedKey::ArrowDown, {.ctrl = true, .alt = true}));
  keys.push_back(ctrl("d"));
  keys.push_back(ctrl("/"));
  keys.push_back(ctrl("z"));
  return keys;
}

// Random keys, with a highlight of a few lines every few keys, against a highlight from scratch. Each
// run gets a thread of its own: the parser's history can sway how it recovers from errors.
TEST(Resaltado, incremental_highlights_match_a_fresh_parse_after_random_keys) {
  const struct {
    Language language;
    std::string text;
  } cases[] = {
      {Language::Rust,
       "/// Doc.\nfn main() {\n    let v: Vec<u8> = vec![1, 2];\n    /* a\n b */\n    println!(\"{}\", "
       "v.len());\n}\n"
       "\nimpl A {\n    fn b(&self) -> u8 { self.0 }\n}\n"},
      {Language::Python,
       "@dec\nclass A:\n    def f(self, x=1):\n        return f\"{x}\"  # c\n\n\"\"\"doc\nmore\"\"\"\nx = "
       "[1,\n 2]\n"},
  };
  const std::vector<quorvel_entrada::KeyEvent> keys = teclas_al_azar();
  for (const auto& c : cases) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.language) << " seed " << seed);
      // get() inside the loop body makes the seeds run one after the other and keeps the captured
      // references valid. A failed ASSERT returns from the lambda, which ends that seed alone.
      std::async(std::launch::async, [&] {
        std::mt19937_64 rng(seed);
        st::EditorState s;
        s.set_text(c.text);
        s.set_caret_at(rng() % s.line_count(), rng() % 30);
        (void)s.highlighted_spans(c.language);
        for (int step = 0; step < 80; ++step) {
          s.apply_key(keys[rng() % keys.size()]);
          // About two keys in three go without a highlight, so several edits can be waiting when
          // the next one comes.
          if (rng() % 3 != 0) continue;
          const std::size_t first = rng() % s.line_count();
          // One time in five the count is the whole line count, else 1 to 8, so a range can run
          // past the end of the text.
          const std::size_t count = rng() % 5 == 0 ? s.line_count() : 1 + rng() % 8;
          const std::string text = s.text();
          ASSERT_EQ(s.highlighted_spans_lines(c.language, first, count),
                    hl::slice_lines(fresh(c.language, text), first, count))
              << "step " << step << " lines " << first << "+" << count << " text:\n"
              << text;
        }
        // A last look at the whole text finds stale spans in lines that the random ranges missed.
        ASSERT_EQ(s.highlighted_spans(c.language), fresh(c.language, s.text()));
      }).get();
    }
  }
}

TEST(Resaltado, line_breaks_other_than_lf_drop_the_trees_instead) {
  std::async(std::launch::async, [] {
    const struct {
      std::string text;
      bool described;
    } cases[] = {
        {"fn a() {}\u2028fn b() {}\n|", false}, {"fn a() {}\rfn b() {}\n|", false}, {"fn a() {}\n|", true}};
    for (const auto& [text, described] : cases) {
      SCOPED_TRACE(text);
      st::EditorState s = estado(text);
      (void)s.highlighted_spans(Language::Rust);
      s.apply_key(caracter("f"));
      s.apply_key(caracter("n"));
      s.apply_key(tecla(NamedKey::Enter));
      // With LF alone, three keys queue three edits. A U+2028 or a lone CR in the text leaves the
      // queue empty, and the spans still have to match a fresh parse.
      EXPECT_EQ(s.pending_edits.size(), described ? 3u : 0u);
      EXPECT_EQ(s.highlighted_spans(Language::Rust), fresh(Language::Rust, s.text()));
    }
    // A line separator typed into the text, and a CR LF split by deleting its LF.
    st::EditorState s = estado("fn a() {}\r\n|fn b() {}\n");
    EXPECT_FALSE(s.saltos_ajenos);
    s.apply_key(tecla(NamedKey::Backspace));
    EXPECT_TRUE(s.saltos_ajenos);
    st::EditorState typed = estado("fn a() {}|");
    typed.apply_key(caracter("\u2028"));
    EXPECT_TRUE(typed.saltos_ajenos);
    // Once the separator is in the text, an ordinary char queues nothing either.
    typed.apply_key(caracter("x"));
    EXPECT_TRUE(typed.pending_edits.empty());
    EXPECT_EQ(typed.highlighted_spans(Language::Rust), fresh(Language::Rust, typed.text()));
  }).get();
}

// The turns alternate so that each editor's highlight follows one of the other's; taking the
// other's tree would give wrong spans. Both texts have two lines, so the range 0, 2 is the whole
// text and the fresh spans need no slicing.
TEST(Resaltado, two_editors_of_one_language_on_one_thread) {
  std::async(std::launch::async, [] {
    st::EditorState a = estado("fn a() { let x = 1; }\n|");
    st::EditorState b = estado("struct B { y: u8 }\n// note|");
    for (int i = 0; i < 5; ++i) {
      a.apply_key(caracter("z"));
      EXPECT_EQ(a.highlighted_spans_lines(Language::Rust, 0, 2), fresh(Language::Rust, a.text()));
      b.apply_key(caracter("\""));
      EXPECT_EQ(b.highlighted_spans_lines(Language::Rust, 0, 2), fresh(Language::Rust, b.text()));
    }
  }).get();
}
}  // namespace
