#include <algorithm>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include "quorvel_widget_text_editor/state/editor_state.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);

namespace {
namespace st = quorvel_widget_text_editor::state;
namespace hl = quorvel_widget_text_editor_core::highlight;
using quorvel_entrada::KeyEvent;
using quorvel_entrada::NamedKey;

constexpr std::size_t kFilasVisibles = 60;

// A 10,000-line Rust file of structs, impls, matches and comments.
std::string rust_file() {
  std::string text;
  for (int i = 0; std::count(text.begin(), text.end(), '\n') < 10'000; ++i) {
    const std::string n = std::to_string(i);
    text += "/// A record, number " + n + ".\n";
    text += "#[derive(Debug, Clone)]\n";
    text += "pub struct Record" + n + " {\n    total: usize,\n    name: String,\n}\n\n";
    text += "impl Record" + n + " {\n";
    text += "    pub fn weigh(&self, items: &[u8]) -> Option<usize> {\n";
    text += "        let total: usize = items.iter().map(|b| *b as usize).sum(); // the sum\n";
    text += "        match total {\n            0 => None,\n            t if t > 0x" + n +
            " => Some(t - self.total),\n            t => Some(t),\n        }\n    }\n}\n\n";
  }
  return text;
}

// The editor with the caret inside an identifier in the middle of the file, and the first of the 60
// rows around it.
struct Editor {
  st::EditorState state;
  std::size_t first_row = 0;
  std::size_t caret_byte = 0;
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};

Editor editor() {
  Editor e;
  const std::string text = rust_file();
  e.state.set_text(text);
  e.caret_byte = text.find("total", text.size() / 2) + 2;
  const auto [line, col] = e.state.buffer.offset_to_pos(e.caret_byte);
  e.state.set_caret_at(line, col);
  e.first_row = line - kFilasVisibles / 2;
  e.row = static_cast<std::uint32_t>(line);
  e.column = static_cast<std::uint32_t>(col);
  return e;
}

const KeyEvent kTeclaX{.key = quorvel_entrada::Character{"x"}, .text = "x", .modifiers = {}};
const KeyEvent kRetroceso{.key = NamedKey::Backspace, .text = std::nullopt, .modifiers = {}};

// One typed char (or its removal, so the text keeps its size), then the spans of the 60 visible rows.
void BM_keystroke_to_visible_spans(benchmark::State& state) {
  Editor e = editor();
  hl::invalidate_tree_cache(hl::Language::Rust);
  benchmark::DoNotOptimize(e.state.highlighted_spans_lines(hl::Language::Rust, e.first_row, kFilasVisibles));
  bool typed = false;
  for (auto _ : state) {
    e.state.apply_key(typed ? kRetroceso : kTeclaX);
    typed = !typed;
    benchmark::DoNotOptimize(
        e.state.highlighted_spans_lines(hl::Language::Rust, e.first_row, kFilasVisibles));
  }
}
BENCHMARK(BM_keystroke_to_visible_spans)->Unit(benchmark::kMillisecond);

// What tree-sitter itself spends on the same edits of the same text: the tree edit and the incremental
// reparse, nothing else.
class BareParse {
 public:
  explicit BareParse(const Editor& e)
      : text_(e.state.text()), at_(static_cast<std::uint32_t>(e.caret_byte)), row_(e.row), column_(e.column) {
    ts_parser_set_language(parser_, tree_sitter_rust());
    tree_ = ts_parser_parse_string(parser_, nullptr, text_.data(), static_cast<std::uint32_t>(text_.size()));
  }
  BareParse(const BareParse&) = delete;
  BareParse& operator=(const BareParse&) = delete;
  ~BareParse() {
    ts_tree_delete(tree_);
    ts_parser_delete(parser_);
  }

  // Types the char, or removes it again, like the keystrokes of the editor.
  void step() {
    const TSInputEdit edit{.start_byte = at_,
                           .old_end_byte = typed_ ? at_ + 1 : at_,
                           .new_end_byte = typed_ ? at_ : at_ + 1,
                           .start_point = {row_, column_},
                           .old_end_point = {row_, typed_ ? column_ + 1 : column_},
                           .new_end_point = {row_, typed_ ? column_ : column_ + 1}};
    if (typed_) {
      text_.erase(at_, 1);
    } else {
      text_.insert(text_.begin() + at_, 'x');
    }
    typed_ = !typed_;
    ts_tree_edit(tree_, &edit);
    TSTree* next =
        ts_parser_parse_string(parser_, tree_, text_.data(), static_cast<std::uint32_t>(text_.size()));
    ts_tree_delete(tree_);
    tree_ = next;
    benchmark::DoNotOptimize(tree_);
  }

 private:
  std::string text_;
  std::uint32_t at_;
  std::uint32_t row_;
  std::uint32_t column_;
  TSParser* parser_ = ts_parser_new();
  TSTree* tree_ = nullptr;
  bool typed_ = false;
};

void BM_bare_incremental_reparse(benchmark::State& state) {
  BareParse bare(editor());
  for (auto _ : state) bare.step();
}
BENCHMARK(BM_bare_incremental_reparse)->Unit(benchmark::kMillisecond);

// Both paths in turn within each iteration, so that a loaded machine slows both alike; `ratio` is the
// keystroke path's time over the bare reparse's.
void BM_keystroke_against_bare_reparse(benchmark::State& state) {
  Editor e = editor();
  BareParse bare(e);
  hl::invalidate_tree_cache(hl::Language::Rust);
  benchmark::DoNotOptimize(e.state.highlighted_spans_lines(hl::Language::Rust, e.first_row, kFilasVisibles));
  bool typed = false;
  std::chrono::duration<double> keystroke{0};
  std::chrono::duration<double> reparse{0};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    e.state.apply_key(typed ? kRetroceso : kTeclaX);
    typed = !typed;
    benchmark::DoNotOptimize(
        e.state.highlighted_spans_lines(hl::Language::Rust, e.first_row, kFilasVisibles));
    const auto t1 = std::chrono::steady_clock::now();
    bare.step();
    const auto t2 = std::chrono::steady_clock::now();
    keystroke += t1 - t0;
    reparse += t2 - t1;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["keystroke_ms"] = keystroke.count() * 1e3 / n;
  state.counters["reparse_ms"] = reparse.count() * 1e3 / n;
  state.counters["ratio"] = keystroke / reparse;
}
BENCHMARK(BM_keystroke_against_bare_reparse)->Unit(benchmark::kMillisecond);

// A scroll without an edit to 60 rows never highlighted before; only that call is timed.
void BM_scroll_to_new_rows(benchmark::State& state) {
  Editor e = editor();
  hl::invalidate_tree_cache(hl::Language::Rust);
  const std::size_t windows = e.state.line_count() / kFilasVisibles;
  std::size_t next = windows;
  for (auto _ : state) {
    if (next == windows) {
      // Every window has been asked for: parse afresh, untimed, so the rows are new again.
      hl::invalidate_tree_cache(hl::Language::Rust);
      benchmark::DoNotOptimize(e.state.highlighted_spans_lines(hl::Language::Rust, 0, 0));
      next = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(
        e.state.highlighted_spans_lines(hl::Language::Rust, next++ * kFilasVisibles, kFilasVisibles));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_scroll_to_new_rows)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A scroll back to rows already highlighted.
void BM_scroll_to_known_rows(benchmark::State& state) {
  Editor e = editor();
  hl::invalidate_tree_cache(hl::Language::Rust);
  const std::size_t windows = e.state.line_count() / kFilasVisibles;
  for (std::size_t w = 0; w < windows; ++w) {
    benchmark::DoNotOptimize(
        e.state.highlighted_spans_lines(hl::Language::Rust, w * kFilasVisibles, kFilasVisibles));
  }
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        e.state.highlighted_spans_lines(hl::Language::Rust, next * kFilasVisibles, kFilasVisibles));
    next = (next + 1) % windows;
  }
}
BENCHMARK(BM_scroll_to_known_rows)->Unit(benchmark::kMicrosecond);
}  // namespace
