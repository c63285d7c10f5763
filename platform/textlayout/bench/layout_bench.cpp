/*
 * Times laying out a paragraph of repeated English words at 320 pixels, each case giving the
 * text's byte length and a stack choice, 0 for Inter and 1 for DejaVu Sans.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "platform/textlayout/builtin_fonts.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"

namespace platform::textlayout {
namespace {
std::string paragraph(std::size_t bytes) {
  const std::string words =
      "The quick brown fox jumps over the lazy dog while the shared board keeps every note in sync. ";
  std::string out;
  while (out.size() < bytes) out += words;
  // The loop overshoots by up to a sentence; this cuts to the exact size, and in ASCII no cut
  // splits a character.
  out.resize(bytes);
  return out;
}

void BM_LayoutParagraph(benchmark::State& state) {
  FontContext fonts;
  fonts.collection().register_font(inter_regular());
  LayoutContext cx;
  const std::string text = paragraph(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The contexts outlive the loop, so later iterations reuse them; only the builder starts
    // afresh.
    RangedBuilder builder(cx, fonts, text, true);
    builder.defaults().stack = parse_font_stack(state.range(1) ? "DejaVu Sans" : "Inter");
    builder.defaults().size = 14;
    builder.defaults().line_height = 14 * 1.2f;
    Layout layout = builder.build(320.0f, Alignment::Start, 320.0f);
    benchmark::DoNotOptimize(layout);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LayoutParagraph)->Args({64, 0})->Args({1024, 0})->Args({1024, 1})->Args({4096, 0})->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace platform::textlayout
