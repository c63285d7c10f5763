/*
 * Times a million one-char inserts at random places in about 1 MiB of text, and random line-start
 * lookups in a text of 100,000 lines, with fixed seeds so that each run draws the same texts and
 * index sequences.
 */
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/rope/rope.hpp"

namespace {
using platform::rope::Rope;

std::string sample_text(std::size_t bytes) {
  std::string text;
  std::mt19937_64 rng(7);
  while (text.size() < bytes) {
    const std::size_t len = 10 + rng() % 70;
    for (std::size_t i = 0; i < len; ++i) text += static_cast<char>('a' + rng() % 26);
    text += '\n';
  }
  return text;
}

void BM_random_single_char_inserts(benchmark::State& state) {
  const std::string base = sample_text(1 << 20);
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    // The rebuild is kept out of the timing, so each iteration measures inserts into the same
    // starting text and not into one grown by the iteration before.
    state.PauseTiming();
    Rope rope = Rope::from_str(base);
    state.ResumeTiming();
    for (int i = 0; i < 1'000'000; ++i) rope.insert(rng() % (rope.len_chars() + 1), "x");
    benchmark::DoNotOptimize(rope.len_chars());
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_random_single_char_inserts)->Unit(benchmark::kMillisecond);

void BM_line_to_char(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 100'000; ++i) text += "let value_" + std::to_string(i) + " = compute(x, y);\n";
  const Rope rope = Rope::from_str(text);
  std::mt19937_64 rng(2);
  for (auto _ : state) benchmark::DoNotOptimize(rope.line_to_char(rng() % rope.len_lines()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_line_to_char);
}  // namespace
