#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "cairo_canvas.hpp"
#include "platform/vector/rasteriser.hpp"
#include "platform/vector/scene.hpp"
#include "workloads.hpp"

// Each workload drawn by our rasteriser on one thread and on every core, and by cairo (one thread),
// all at 1280×800 over white.
namespace platform::vector::bench {
namespace {
Scene scene_of(const Workload& w) {
  Scene s;
  for (const Item& it : w.items) {
    switch (it.kind) {
      case Item::Kind::Fill: s.fill(Fill::NonZero, {}, it.color, std::nullopt, it.path); break;
      case Item::Kind::Stroke: {
        geom::StrokeStyle st;
        st.width = it.width;
        s.stroke(st, {}, it.color, std::nullopt, it.path);
        break;
      }
      case Item::Kind::Shadow: s.draw_blurred_rounded_rect({}, it.rect, it.color, it.radius, it.sigma); break;
      case Item::Kind::Text:
        if (w.font.bytes) s.draw_glyphs(w.font).font_size(static_cast<float>(it.size)).brush(it.color).fill(it.glyphs);
        break;
    }
  }
  return s;
}

void ours(benchmark::State& state, const std::shared_ptr<const Workload>& w, unsigned threads) {
  const Scene scene = scene_of(*w);
  auto r = make_rasteriser({threads});
  if (!r) {
    state.SkipWithError("no rasteriser");
    return;
  }
  // Glyph masks and images are cached from frame to frame: time the frames after the first, as
  // a board being redrawn has them, not a share of the first frame's that depends on the count.
  if (!(*r)->render(scene, kWidth, kHeight, Color{1, 1, 1, 1})) {
    state.SkipWithError("render failed");
    return;
  }
  // A frame on the same base as the last would be painted only where the scene changed, which here
  // is nowhere: two bases a shade apart by turns have every frame painted whole.
  const Color bases[] = {Color{0.99f, 0.99f, 0.99f, 1}, Color{1, 1, 1, 1}};
  std::size_t n = 0;
  for (auto _ : state) {
    auto px = (*r)->render(scene, kWidth, kHeight, bases[n++ % 2]);
    benchmark::DoNotOptimize(px);
  }
}

void cairo(benchmark::State& state, const std::shared_ptr<const Workload>& w) {
  CairoCanvas canvas(kWidth, kHeight, *w);
  for (auto _ : state) canvas.draw(*w);
}

void encode(benchmark::State& state, const std::shared_ptr<const Workload>& w) {
  for (auto _ : state) benchmark::DoNotOptimize(scene_of(*w));
}

void add(const std::string& name, Workload (*make)()) {
  const auto w = std::make_shared<const Workload>(make());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  benchmark::RegisterBenchmark((name + "/ours/1_thread").c_str(), ours, w, 1u)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/ours/" + std::to_string(cores) + "_threads").c_str(), ours, w, cores)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark((name + "/cairo").c_str(), cairo, w)->Unit(benchmark::kMillisecond);
}

const bool registered = [] {
  add("PenStrokes", pen_strokes);
  // Self-crossing strokes: small quick scribbles, handwriting-sized loops, long wandering lines.
  add("CrossingStrokesSmall", [] { return crossing_strokes(2000, 20, 40, 1.5, 4); });
  add("CrossingStrokesMedium", [] { return crossing_strokes(600, 40, 120, 3, 8); });
  add("CrossingStrokesLarge", [] { return crossing_strokes(150, 120, 200, 6, 14); });
  add("RandomWalksSmall", [] { return random_walks(2000, 20, 60, 2, 6); });
  add("RandomWalksLarge", [] { return random_walks(300, 100, 200, 4, 12); });
  add("SmallTriangles", small_triangles);
  add("BorderedCards", bordered_cards);
  add("LargeCirclesFilled", [] { return large_circles(false); });
  add("LargeCirclesOutlined", [] { return large_circles(true); });
  add("ShadowedCards", shadowed_cards);
  add("Board10k", board);
  benchmark::RegisterBenchmark("PenStrokes/encode", encode, std::make_shared<const Workload>(pen_strokes()))
      ->Unit(benchmark::kMillisecond);
  return true;
}();
}  // namespace
}  // namespace platform::vector::bench
