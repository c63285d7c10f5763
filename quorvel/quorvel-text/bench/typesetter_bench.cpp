#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quorvel_text/typesetter.hpp"

namespace quorvel_text {
namespace {
Layout label(Typesetter& ts, const std::string& text) {
  return ts.layout(text, 13, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
}

// Target: at most 1 µs.
void BM_CacheHit(benchmark::State& state) {
  Typesetter ts;
  const std::string text = "Guardar cambios";
  label(ts, text);
  for (auto _ : state) benchmark::DoNotOptimize(label(ts, text));
}
BENCHMARK(BM_CacheHit);

// A frame's worth of labels measured and painted: all cache hits after the first frame.
void BM_ThousandLabelsPerFrame(benchmark::State& state) {
  Typesetter ts;
  std::vector<std::string> labels;
  for (int i = 0; i < 1000; ++i) labels.push_back("Elemento " + std::to_string(i));
  for (const auto& l : labels) label(ts, l);
  for (auto _ : state) {
    for (const auto& l : labels) benchmark::DoNotOptimize(label(ts, l));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_ThousandLabelsPerFrame)->Unit(benchmark::kMicrosecond);

// Target: at most 200 µs for 1 KB at a width (a miss every time).
void BM_ParagraphMiss(benchmark::State& state) {
  Typesetter ts;
  std::string text;
  while (text.size() < 1024) text += "Shaping and laying out a paragraph of text at a width. ";
  text.resize(1024);
  float width = 300;
  for (auto _ : state) {
    width += 0.001f;  // a new key each time
    benchmark::DoNotOptimize(ts.layout(text, 14, width, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0));
  }
}
BENCHMARK(BM_ParagraphMiss)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace quorvel_text
