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
void BM_bare_incremental_reparse(benchmark::State& state) {
  Editor e = editor();
  std::string text = e.state.text();
  TSParser* parser = ts_parser_new();
  ts_parser_set_language(parser, tree_sitter_rust());
  TSTree* tree =
      ts_parser_parse_string(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()));
  const auto at = static_cast<std::uint32_t>(e.caret_byte);
  bool typed = false;
  for (auto _ : state) {
    const TSInputEdit edit{.start_byte = at,
                           .old_end_byte = typed ? at + 1 : at,
                           .new_end_byte = typed ? at : at + 1,
                           .start_point = {e.row, e.column},
                           .old_end_point = {e.row, typed ? e.column + 1 : e.column},
                           .new_end_point = {e.row, typed ? e.column : e.column + 1}};
    if (typed) {
      text.erase(at, 1);
    } else {
      text.insert(text.begin() + at, 'x');
    }
    typed = !typed;
    ts_tree_edit(tree, &edit);
    TSTree* next = ts_parser_parse_string(parser, tree, text.data(), static_cast<std::uint32_t>(text.size()));
    ts_tree_delete(tree);
    tree = next;
    benchmark::DoNotOptimize(tree);
  }
  ts_tree_delete(tree);
  ts_parser_delete(parser);
}
BENCHMARK(BM_bare_incremental_reparse)->Unit(benchmark::kMillisecond);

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
