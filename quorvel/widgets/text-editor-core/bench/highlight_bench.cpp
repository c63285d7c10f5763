/*
 * Times highlighting of generated source: Rust through tree-sitter, from nothing and after a
 * one-character edit, and Go-like text through the descriptor tokenizer. The Rust cases share a
 * tree cache kept per language, so each one sets that cache to the state it needs before
 * measuring.
 */
#include <algorithm>
#include <string>

#include <benchmark/benchmark.h>

#include "quorvel_widget_text_editor_core/highlight/treesitter.hpp"
#include "quorvel_widget_text_editor_core/sintaxis/tokenizar.hpp"

namespace {
using namespace quorvel_widget_text_editor_core::highlight;
namespace sx = quorvel_widget_text_editor_core::sintaxis;

// Each pass adds an item of five lines, so 10,000 lines give 2,000 items, and a count that is not
// a multiple of five is rounded up.
std::string rust_source(int lines) {
  std::string text;
  for (int i = 0; i < lines; i += 5) {
    text += "/// Item " + std::to_string(i) + ".\n";
    text += "pub fn item_" + std::to_string(i) + "(x: &[u8]) -> Option<usize> {\n";
    text += "    let total: usize = x.iter().map(|b| *b as usize).sum(); // sum\n";
    text += "    if total > 0x" + std::to_string(i % 97) + " { Some(total) } else { None }\n";
    text += "}\n";
  }
  return text;
}

void BM_rust_from_scratch(benchmark::State& state) {
  const std::string text = rust_source(10'000);
  for (auto _ : state) {
    // Dropping the tree inside the loop makes each iteration start without the previous one's
    // result.
    invalidate_tree_cache(Language::Rust);
    benchmark::DoNotOptimize(highlight_treesitter(Language::Rust, text, rust_kind));
  }
}
BENCHMARK(BM_rust_from_scratch)->Unit(benchmark::kMillisecond);

void BM_rust_after_one_char_edit(benchmark::State& state) {
  std::string text = rust_source(10'000);
  // Clears what another benchmark may have left, then highlights once untimed so that the first
  // measured edit already has a tree to build on.
  invalidate_tree_cache(Language::Rust);
  (void)highlight_treesitter(Language::Rust, text, rust_kind);
  // Starts the search halfway through, so the edit falls in the middle of the text.
  const std::uint32_t at = static_cast<std::uint32_t>(text.find("total", text.size() / 2));
  const auto row = static_cast<std::uint32_t>(std::count(text.begin(), text.begin() + at, '\n'));
  // Counts bytes since the last newline: a newline at 9 and an edit at 12 give column 2.
  const auto col = static_cast<std::uint32_t>(at - text.rfind('\n', at) - 1);
  bool grown = false;
  for (auto _ : state) {
    // Alternately insert and remove one char so the text stays the same size.
    InputEdit e{.start_byte = at,
                .old_end_byte = grown ? at + 1 : at,
                .new_end_byte = grown ? at : at + 1,
                .start_position = {row, col},
                .old_end_position = {row, grown ? col + 1 : col},
                .new_end_position = {row, grown ? col : col + 1}};
    if (grown) {
      text.erase(at, 1);
    } else {
      text.insert(text.begin() + at, 'x');
    }
    grown = !grown;
    // The edit is reported before highlighting again, so that the cached tree can be matched to
    // the changed text.
    apply_pending_edits(Language::Rust, {e});
    benchmark::DoNotOptimize(highlight_treesitter(Language::Rust, text, rust_kind));
  }
}
BENCHMARK(BM_rust_after_one_char_edit)->Unit(benchmark::kMillisecond);

void BM_descriptor_language(benchmark::State& state) {
  std::string text;
  // Four lines per pass give 2,500 functions, each with a line comment, a block comment and a
  // hexadecimal number.
  for (int i = 0; i < 10'000; i += 4) {
    text += "// step " + std::to_string(i) + "\n";
    text += "func item" + std::to_string(i) + "(x []byte) int {\n";
    text += "\treturn len(x) + 0x" + std::to_string(i % 97) + " /* n */\n";
    text += "}\n";
  }
  for (auto _ : state) benchmark::DoNotOptimize(sx::tokenizar(text, sx::GO));
}
BENCHMARK(BM_descriptor_language)->Unit(benchmark::kMillisecond);
}  // namespace
