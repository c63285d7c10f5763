#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "platform/vector/rasteriser.hpp"

namespace platform::vector {
namespace {
constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

// 1,000 freehand strokes of 50 points each, as a pen would leave them.
Scene freehand_strokes() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 1);
  std::uniform_real_distribution<double> step(-6, 6);
  Scene s;
  geom::StrokeStyle style;
  style.width = 3;
  for (int i = 0; i < 1000; ++i) {
    geom::BezPath p;
    geom::Point pt{pos(rng) * kWidth, pos(rng) * kHeight};
    p.move_to(pt);
    for (int k = 1; k < 50; ++k) {
      pt = pt + geom::Vec2{step(rng), step(rng)};
      p.line_to(pt);
    }
    s.stroke(style, {}, Color{static_cast<float>(pos(rng)), 0.3f, 0.6f, 1}, std::nullopt, p);
  }
  return s;
}

Scene filled_rects() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(0, 1);
  Scene s;
  for (int i = 0; i < 10000; ++i) {
    const geom::Rect r = geom::Rect::from_origin_size({pos(rng) * kWidth, pos(rng) * kHeight}, 4 + pos(rng) * 40,
                                                      4 + pos(rng) * 40);
    s.fill(Fill::NonZero, {}, Color{0.2f, static_cast<float>(pos(rng)), 0.4f, 0.8f}, std::nullopt, r);
  }
  return s;
}

Scene nested_layers() {
  Scene s;
  const Mix mixes[] = {Mix::Normal, Mix::Multiply, Mix::Screen, Mix::Overlay};
  for (int depth = 0; depth < 4; ++depth) {
    const double inset = depth * 40.0;
    s.push_layer({mixes[depth], Compose::SrcOver}, 0.9f, {},
                 geom::RoundedRect::make({inset, inset, kWidth - inset, kHeight - inset}, 24));
    for (int i = 0; i < 50; ++i) {
      s.fill(Fill::NonZero, {}, Color{0.1f * depth, 0.5f, 0.02f * i, 0.7f}, std::nullopt,
             geom::Circle{{inset + i * 20.0, inset + 100 + i * 8.0}, 40});
    }
  }
  for (int depth = 0; depth < 4; ++depth) s.pop_layer();
  return s;
}

void run(benchmark::State& state, const Scene& scene) {
  auto r = make_rasteriser();
  if (!r) {
    state.SkipWithError("no rasteriser");
    return;
  }
  for (auto _ : state) {
    auto px = (*r)->render(scene, kWidth, kHeight, Color{1, 1, 1, 1});
    benchmark::DoNotOptimize(px);
  }
}

void BM_RasterFreehandStrokes(benchmark::State& state) { run(state, freehand_strokes()); }
void BM_RasterFilledRects(benchmark::State& state) { run(state, filled_rects()); }
void BM_RasterNestedBlendLayers(benchmark::State& state) { run(state, nested_layers()); }
void BM_EncodeFreehandStrokes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(freehand_strokes());
}

BENCHMARK(BM_RasterFreehandStrokes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterFilledRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterNestedBlendLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeFreehandStrokes)->Unit(benchmark::kMillisecond);
}  // namespace
}  // namespace platform::vector
