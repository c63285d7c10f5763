/*
 * Measures what an unchanged frame costs when the previous frame's work is reused, first for
 * mounting alone and then for mounting plus layout. Both benchmarks build the same view tree anew
 * for each iteration with the clock stopped, and hand it to state carried over from the frame
 * before. An untimed first pass fills that state, so the loops measure only the steady case.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_text/typesetter.hpp"

namespace {
using namespace quorvel_compositor;
using namespace quorvel_compositor::render;
namespace bl = platform::boxlayout;

struct Msg {
  int id = 0;
};
using V = View<Msg>;

/// 1,000 views: 10 rows of 9 cards, each card a column of 10 fixed-size boxes, plus the containers.
V window() {
  // Counting containers, this makes 900 boxes + 90 cards + 10 rows + 1 root = 1,001 views.
  Style column;
  column.flex_direction = bl::FlexDirection::Column;
  std::vector<V> rows;
  int id = 0;
  for (int r = 0; r < 10; ++r) {
    std::vector<V> cards;
    for (int c = 0; c < 9; ++c) {
      std::vector<V> boxes;
      for (int b = 0; b < 10; ++b) {
        Style box;
        box.size = {bl::Dimension::length(20), bl::Dimension::length(8)};
        // The running id gives each box its own message, 0 to 899.
        boxes.push_back(V(box).background(Color{0.2f, 0.3f, 0.4f, 1}).on_click(Msg{id++}).radius(2));
      }
      cards.push_back(V(column).children(std::move(boxes)));
    }
    rows.push_back(V{}.children(std::move(cards)));
  }
  return V(column).children(std::move(rows));
}

// What one frame leaves for the next. The layout tree stays in place, while the other two are
// moved into each mount and replaced by its results; both are empty before the first.
struct Frames {
  quorvel_layout::LayoutTree tree;
  std::optional<retenido::RetainedLayout> retained;
  std::optional<Mounted<Msg>> mounted;

  bool mount(V view) {
    auto [m, r, recycled] =
        montaje::mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(mounted));
    mounted = std::move(m);
    retained = std::move(r);
    return recycled;
  }
};

// Mounting an unchanged 1,000-view tree: every layout node recycled, nothing marked dirty.
void BM_MountUnchanged1000(benchmark::State& state) {
  Frames f;
  f.mount(window());
  // The first mount has nothing to recycle, so a second one brings the state to what the loop then
  // repeats.
  f.mount(window());
  for (auto _ : state) {
    // Mounting consumes its view, so each iteration needs a new one, built off the clock.
    state.PauseTiming();
    V next = window();
    state.ResumeTiming();
    benchmark::DoNotOptimize(f.mount(std::move(next)));
  }
  state.counters["views"] = static_cast<double>(f.mounted->nodes.size());
}
BENCHMARK(BM_MountUnchanged1000)->Unit(benchmark::kMicrosecond);

// Mounting and laying out the unchanged tree, as a steady frame does.
void BM_MountAndLayoutUnchanged1000(benchmark::State& state) {
  quorvel_text::Typesetter typesetter;
  Frames f;
  std::optional<quorvel_layout::ComputedLayout> layout;
  auto frame = [&](V view) {
    f.mount(std::move(view));
    // Made after the mount, since it measures the leaves of the arena just produced.
    const medicion::LeafMeasure leaf(*f.mounted, typesetter);
    auto done = f.tree.compute_with_measure_reciclando(f.mounted->root, 1280, 800, leaf.function(),
                                                       std::move(layout));
    if (!done) state.SkipWithError("layout failed");
    layout = std::move(*done);
  };
  frame(window());
  for (auto _ : state) {
    state.PauseTiming();
    V next = window();
    state.ResumeTiming();
    frame(std::move(next));
  }
}
BENCHMARK(BM_MountAndLayoutUnchanged1000)->Unit(benchmark::kMicrosecond);
}  // namespace
