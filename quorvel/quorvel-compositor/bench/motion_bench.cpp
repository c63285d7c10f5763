/*
 * Times hit testing over a large hand-built arena, by direct query and through a prebuilt table,
 * and one animation step over many nodes. The arenas are flat lists in which each node's
 * subtree_end gives the index just past its last descendant, so they are filled in parent-first
 * order and the ends set once the children exist.
 */
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel_compositor/render/anim.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_compositor/render/hit_table.hpp"

namespace {
using namespace quorvel_compositor;
using namespace quorvel_compositor::render;
using platform::vector::geom::Affine;

struct Msg {
  int id = 0;
};

/// 100 rows of 99 cells, each row translated, every cell clickable: 10,000 nodes with the root.
std::pair<Mounted<Msg>, quorvel_layout::ComputedLayout> grid() {
  Mounted<Msg> arena;
  quorvel_layout::ComputedLayout layout;
  std::uint64_t id = 1;
  // The returned reference lasts only until the next call, which may reallocate the nodes; that is
  // why the row is remembered by index.
  const auto add = [&](quorvel_layout::Rect rect) -> MountedNode<Msg>& {
    auto& node = arena.nodes.emplace_back();
    node.layout_node.raw = id++;
    layout.insert(node.layout_node, rect);
    return node;
  };
  add({0, 0, 1000, 1000});
  for (int r = 0; r < 100; ++r) {
    const std::size_t row = arena.nodes.size();
    add({0, static_cast<float>(r) * 10.0f, 1000, 10}).transform = Affine::translate({1, 0});
    for (int c = 0; c < 99; ++c)
      add({static_cast<float>(c) * 10.0f, static_cast<float>(r) * 10.0f, 10, 10}).on_click = Msg{c};
    // The first row sits at index 1 and its cells at 2 to 100, so its end is 101.
    arena.nodes[row].subtree_end = arena.nodes.size();
  }
  for (std::size_t i = 0; i < arena.nodes.size(); ++i) {
    // Zero marks an end not yet set, which leaves the cells and the root. The root gets 1 here, so
    // its real end must be written after this loop.
    if (arena.nodes[i].subtree_end == 0) arena.nodes[i].subtree_end = i + 1;
  }
  arena.nodes[0].subtree_end = arena.nodes.size();
  return {std::move(arena), std::move(layout)};
}

void BM_HitTestClick10k(benchmark::State& state) {
  const auto [arena, layout] = grid();
  // The point lies in the last row, y 990 to 1000, and in cell 50, which spans x 500 to 510 before
  // the row's shift of 1.
  for (auto _ : state) benchmark::DoNotOptimize(hit::hit_test_click(arena, layout, 505.0f, 995.0f));
}
BENCHMARK(BM_HitTestClick10k)->Unit(benchmark::kMicrosecond);

// The same query answered from the side table built once per frame.
void BM_HitTestClick10kTable(benchmark::State& state) {
  const auto [arena, layout] = grid();
  const auto table = hit::HitTable::build(arena, layout);
  for (auto _ : state) benchmark::DoNotOptimize(hit::hit_test_click(table, 505.0f, 995.0f));
}
BENCHMARK(BM_HitTestClick10kTable)->Unit(benchmark::kMicrosecond);

// Building that table, once per laid-out frame.
void BM_HitTableBuild10k(benchmark::State& state) {
  const auto [arena, layout] = grid();
  for (auto _ : state) benchmark::DoNotOptimize(hit::HitTable::build(arena, layout));
}
BENCHMARK(BM_HitTableBuild10k)->Unit(benchmark::kMicrosecond);

/// One frame of 500 views whose backgrounds animate.
void BM_AnimFrame500(benchmark::State& state) {
  anim::AnimRegistry reg;
  Mounted<Msg> arena;
  arena.nodes.resize(501);
  arena.nodes[0].subtree_end = 501;
  for (std::size_t i = 1; i <= 500; ++i) {
    auto& node = arena.nodes[i];
    node.subtree_end = i + 1;
    AnimSpec cfg;
    // A separate key for each node keeps the 500 animations apart.
    cfg.key = i;
    // Frames advance one millisecond each, so an animation takes a million of them and stays in
    // flight while measured.
    cfg.duration = std::chrono::seconds(1000);
    node.anim = cfg;
    node.background = Color{0, 0, 0, 1};
  }
  const Instant t0 = std::chrono::steady_clock::now();
  // Records black as the starting colour; the white targets set in the loop then have something to
  // animate from.
  reg.reconcile(arena, t0);
  std::int64_t frame = 0;
  for (auto _ : state) {
    // As after mounting: every node declares its target again.
    for (auto& n : arena.nodes) n.background = Color{1, 1, 1, 1};
    benchmark::DoNotOptimize(reg.reconcile(arena, t0 + std::chrono::milliseconds(++frame)));
  }
}
BENCHMARK(BM_AnimFrame500)->Unit(benchmark::kMicrosecond);
}  // namespace
