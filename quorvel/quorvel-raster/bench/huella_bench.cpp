/*
 * Times huella_escena and huella_por_tramo over the same generated strokes, so their figures can
 * be compared directly. The scene is built once before each timed loop, which leaves only the
 * calls themselves in the measurement.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "quorvel_raster/huella.hpp"

namespace quorvel_raster::huella {
namespace {
namespace pv = platform::vector;

// The rasteriser benchmark's 1,000 freehand strokes of 50 points each.
pv::Scene freehand_strokes() {
  // The fixed seed makes both benchmarks receive identical strokes.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(0, 1);
  std::uniform_real_distribution<double> step(-6, 6);
  pv::Scene s;
  pv::geom::StrokeStyle style;
  style.width = 3;
  for (int i = 0; i < 1000; ++i) {
    pv::geom::BezPath p;
    pv::geom::Point pt{pos(rng) * 1280, pos(rng) * 800};
    p.move_to(pt);
    for (int k = 1; k < 50; ++k) {
      // Each point moves at most 6 units per axis from the last, so strokes stay compact but may
      // wander past the 1280 × 800 area.
      pt = pt + pv::geom::Vec2{step(rng), step(rng)};
      p.line_to(pt);
    }
    s.stroke(style, {}, pv::Color{static_cast<float>(pos(rng)), 0.3f, 0.6f, 1}, std::nullopt, p);
  }
  return s;
}

void BM_HuellaFreehandStrokes(benchmark::State& state) {
  const pv::Scene scene = freehand_strokes();
  // DoNotOptimize keeps the compiler from dropping a call whose result is otherwise unused.
  for (auto _ : state) benchmark::DoNotOptimize(huella_escena(scene));
}

void BM_HuellaPorTramoFreehandStrokes(benchmark::State& state) {
  const pv::Scene scene = freehand_strokes();
  for (auto _ : state) benchmark::DoNotOptimize(huella_por_tramo(scene));
}

BENCHMARK(BM_HuellaFreehandStrokes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HuellaPorTramoFreehandStrokes)->Unit(benchmark::kMicrosecond);
}  // namespace
}  // namespace quorvel_raster::huella
