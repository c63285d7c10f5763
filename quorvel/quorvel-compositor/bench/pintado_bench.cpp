/*
 * Times painting one window of rows into a scene, with an empty repaint cache and with a filled
 * one. The window is built once per benchmark, outside the timed loop, and each row is a boundary
 * the cache can reuse. The warm case runs twice, with the arena's paint digests and with them
 * cleared, so the two results show what the digests save.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "quorvel_compositor/render/cache.hpp"
#include "quorvel_text/typesetter.hpp"

namespace {
using namespace quorvel_compositor;
struct Msg {};
using Node = MountedNode<Msg>;

/// A window of 2,000 views: 100 rows under one column, each row a repaint boundary holding a
/// rounded card, a bordered box, a label and 17 small coloured cells.
struct Window {
  Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;

  // Gives back an index, not a reference, because later additions may move the nodes. Layout ids
  // are the index plus one, so none is zero.
  std::size_t add(quorvel_layout::Rect r) {
    const std::size_t i = mounted.nodes.size();
    Node& n = mounted.nodes.emplace_back();
    n.layout_node = LayoutNodeId{i + 1};
    n.subtree_end = i + 1;
    layout.insert(n.layout_node, r);
    return i;
  }

  Window() {
    const std::size_t root = add({0, 0, 800, 2000});
    for (int row = 0; row < 100; ++row) {
      // Rectangles are in window coordinates, not relative to the row: row 3 starts at y 60 and
      // its box at 62.
      const float y = static_cast<float>(row) * 20;
      const std::size_t r = add({0, y, 800, 20});
      // The boundary keys run from 1 to 100, one for each row.
      mounted.nodes[r].repaint_boundary = static_cast<std::uint64_t>(row) + 1;
      mounted.nodes[r].background = Color{0.95f, 0.95f, 0.95f, 1};
      mounted.nodes[r].radius = 4;
      const std::size_t box = add({4, y + 2, 16, 16});
      mounted.nodes[box].border = Border{Color{0, 0, 0, 1}, 1};
      const std::size_t label = add({24, y + 2, 200, 16});
      mounted.nodes[label].text = TextSpec{};
      mounted.nodes[label].text->text = "Fila " + std::to_string(row);
      mounted.nodes[label].text->size = 12;
      mounted.nodes[label].text->align = TextAlign::Start;
      for (int c = 0; c < 17; ++c) {
        const std::size_t cell = add({240 + static_cast<float>(c) * 30, y + 4, 24, 12});
        // The red channel climbs from 0 to 1 across the 17 cells, so neighbours differ in colour.
        mounted.nodes[cell].background = Color{static_cast<float>(c) / 16.0f, 0.3f, 0.6f, 1};
        mounted.nodes[cell].radius = 3;
      }
      // Set only now, when the row's box, label and cells are all in: 20 nodes with the row
      // itself, 2,001 in the window with the root.
      mounted.nodes[r].subtree_end = mounted.nodes.size();
    }
    mounted.nodes[root].subtree_end = mounted.nodes.size();
    // As mounting leaves an arena.
    render::cache::digest_paint(mounted);
  }
};

// One typesetter, made on first use, serves every benchmark here. Cold therefore refers to the
// repaint cache alone.
quorvel_text::Typesetter& typesetter() {
  static quorvel_text::Typesetter t;
  return t;
}

void BM_PaintWindowCold(benchmark::State& state) {
  const Window w;
  platform::vector::Scene scene;
  for (auto _ : state) {
    scene.reset();
    // A new cache in each iteration keeps any row from being reused; making and destroying it is
    // part of the time.
    render::cache::RepaintCache cache;
    render::cache::paint_cached(scene, w.mounted, w.layout, typesetter(), {}, {}, cache);
    benchmark::DoNotOptimize(scene);
  }
  state.counters["views"] = static_cast<double>(w.mounted.nodes.size());
}
BENCHMARK(BM_PaintWindowCold)->Unit(benchmark::kMicrosecond);

/// Paints `w` once, then every iteration again from the warm cache.
void warm_frames(benchmark::State& state, const Window& w) {
  platform::vector::Scene scene;
  render::cache::RepaintCache cache;
  // This untimed paint fills the cache that the loop reads.
  render::cache::paint_cached(scene, w.mounted, w.layout, typesetter(), {}, {}, cache);
  for (auto _ : state) {
    scene.reset();
    render::cache::paint_cached(scene, w.mounted, w.layout, typesetter(), {}, {}, cache);
    benchmark::DoNotOptimize(scene);
  }
  state.counters["hits"] = static_cast<double>(cache.hits);
}

void BM_PaintWindowWarm(benchmark::State& state) { warm_frames(state, Window{}); }
BENCHMARK(BM_PaintWindowWarm)->Unit(benchmark::kMicrosecond);

/// The warm frame of an arena without digests, whose boundaries are proven unchanged from the nodes.
void BM_PaintWindowWarmFromNodes(benchmark::State& state) {
  Window w;
  // The constructor fills the digests, so they are dropped afterwards; the nodes stay as they
  // were.
  w.mounted.paint_digests.clear();
  warm_frames(state, w);
}
BENCHMARK(BM_PaintWindowWarmFromNodes)->Unit(benchmark::kMicrosecond);
}  // namespace
