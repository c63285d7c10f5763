/*
 * Times random single-character inserts, line-to-offset lookups and a literal search on the text
 * buffer. The generators have fixed seeds, so the generated text and the sequence of positions
 * repeat from run to run.
 */
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"
#include "quorvel_widget_text_editor_core/find.hpp"

namespace {
using quorvel_widget_text_editor_core::buffer::Buffer;
namespace find = quorvel_widget_text_editor_core::find;

// Appends whole words, so the result can exceed `bytes` by a few characters; about one separator
// in ten is a newline.
std::string prose(std::size_t bytes) {
  static const char* const kWords[] = {"the", "rope", "holds", "text", "lines", "of", "code", "editor"};
  std::string text;
  std::mt19937_64 rng(3);
  while (text.size() < bytes) {
    text += kWords[rng() % std::size(kWords)];
    text += rng() % 10 == 0 ? '\n' : ' ';
  }
  return text;
}

void BM_buffer_random_single_char_inserts(benchmark::State& state) {
  const std::string base = prose(1 << 20);
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    // Rebuilding the buffer is left out of the timing, and it stops the million inserted
    // characters from piling up across iterations.
    state.PauseTiming();
    Buffer b = Buffer::from_str(base);
    state.ResumeTiming();
    // The added 1 makes the end of the text a possible position too.
    for (int i = 0; i < 1'000'000; ++i) b.insert(rng() % (b.len_chars() + 1), "x");
    benchmark::DoNotOptimize(b.len_chars());
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_buffer_random_single_char_inserts)->Unit(benchmark::kMillisecond);

void BM_buffer_line_to_offset(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "    let value_" + std::to_string(i) + " = f(x);\n";
  const Buffer b = Buffer::from_str(text);
  std::mt19937_64 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(b.pos_to_offset(rng() % b.len_lines(), 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_buffer_line_to_offset);

void BM_find_word_in_10_mb(benchmark::State& state) {
  // No generated word contains the needle, so its one match sits at the very end, behind all the
  // prose.
  const Buffer b = Buffer::from_str(prose(10 << 20) + "needle");
  for (auto _ : state)
    benchmark::DoNotOptimize(find::all_matches(b, {.needle = "needle", .case_sensitive = true}));
  state.SetBytesProcessed(state.iterations() * (10 << 20));
}
BENCHMARK(BM_find_word_in_10_mb)->Unit(benchmark::kMillisecond);
}  // namespace
