/*
 * Times full and incremental layout of a nested flex tree, and full layout of a large grid. Each
 * benchmark builds its tree outside the timed loop, then repeatedly marks nodes dirty and lays out
 * again for a 1280 by 800 window. Without the marking, the cached results would be reused and
 * little would be measured.
 */
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/boxlayout/tree.hpp"

namespace {
using namespace platform::boxlayout;

// A window-like tree: rows of cards, each card a column of labels, 10 children per container.
struct Built {
  Tree tree;
  NodeId root;
  std::vector<NodeId> leaves;
};

Built build(int target_nodes) {
  Built b;
  // The total can pass the target by up to 10: a last card of 9 nodes begun one short of it, then
  // its row and the root.
  b.tree.reserve(static_cast<std::size_t>(target_nodes) + 16);
  std::vector<NodeId> rows;
  int count = 0;
  while (count < target_nodes) {
    std::vector<NodeId> cards;
    for (int c = 0; c < 10 && count < target_nodes; ++c) {
      std::vector<NodeId> labels;
      for (int l = 0; l < 8; ++l) {
        Style s;
        s.size.height = Dimension::length(14);
        s.flex_grow = static_cast<float>(l % 2);
        labels.push_back(b.tree.new_leaf(s));
        b.leaves.push_back(labels.back());
      }
      Style card;
      card.flex_direction = FlexDirection::Column;
      card.padding = {LengthPercentage::length(4), LengthPercentage::length(4), LengthPercentage::length(4),
                      LengthPercentage::length(4)};
      card.flex_grow = 1;
      cards.push_back(*b.tree.new_with_children(card, labels));
      // Eight labels and the card itself. A full row is thus 91 nodes, and a target of 10000 gives
      // 109 full rows and one of 9 cards, 10002 nodes with the root.
      count += 9;
    }
    Style row;
    row.flex_wrap = FlexWrap::Wrap;
    rows.push_back(*b.tree.new_with_children(row, cards));
    ++count;
  }
  Style root;
  root.flex_direction = FlexDirection::Column;
  b.root = *b.tree.new_with_children(root, rows);
  return b;
}

// Does almost no work, so the timings show the layout and not text measuring. A dimension already
// known is returned as it is; otherwise the content is 37.5 by 14.
const MeasureFunction kMeasure = [](NodeId, Size<std::optional<float>> known, Size<AvailableSpace>) {
  return Size<float>{known.width.value_or(37.5f), known.height.value_or(14)};
};

void BM_layout_from_scratch(benchmark::State& state) {
  Built b = build(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    b.tree.mark_dirty(b.root).value();
    // Marking clears a node and its ancestors but not its descendants, so marking the root alone
    // would leave the leaves cached. The marking is part of the measured time.
    for (const NodeId leaf : b.leaves) b.tree.mark_dirty(leaf).value();
    benchmark::DoNotOptimize(b.tree.compute_layout(b.root, {AvailableSpace::definite(1280), AvailableSpace::definite(800)}, &kMeasure));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The tree counts from its creation and is built anew for each run, so dividing by the
  // iterations gives the computations per pass.
  state.counters["computations"] =
      static_cast<double>(b.tree.computations()) / static_cast<double>(state.iterations());
  state.counters["measures"] = static_cast<double>(b.tree.measure_calls()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_layout_from_scratch)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_layout_one_leaf_dirty(benchmark::State& state) {
  Built b = build(static_cast<int>(state.range(0)));
  const Size<AvailableSpace> window{AvailableSpace::definite(1280), AvailableSpace::definite(800)};
  // Fills the caches before timing starts, so each iteration pays only for one leaf and its
  // ancestors.
  b.tree.compute_layout(b.root, window, &kMeasure).value();
  std::size_t i = 0;
  for (auto _ : state) {
    // Steps through the leaves and wraps round, so that successive passes dirty different ones.
    b.tree.mark_dirty(b.leaves[i++ % b.leaves.size()]).value();
    benchmark::DoNotOptimize(b.tree.compute_layout(b.root, window, &kMeasure));
  }
}
BENCHMARK(BM_layout_one_leaf_dirty)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A grid of 100 columns of fixed and flexible tracks with 10,000 auto-placed items.
void BM_grid_from_scratch(benchmark::State& state) {
  Tree tree;
  // 10000 items and their container.
  tree.reserve(10001);
  std::vector<NodeId> items;
  for (int i = 0; i < 10000; ++i) {
    Style s;
    // Heights cycle from 10 to 16, so items sharing a row differ in height.
    s.size.height = Dimension::length(static_cast<float>(10 + i % 7));
    items.push_back(tree.new_leaf(s));
  }
  Style grid;
  grid.display = Display::Grid;
  // 50 repeats of two tracks make 100 columns, 12 px ones alternating with minmax(auto, 1fr), so
  // the 10000 items fill 100 rows.
  grid.grid_template_columns = {
      {.repeat = TrackListEntry::Repeat::Count,
       .count = 50,
       .tracks = {{{TrackSize::Kind::Length, 12}, {TrackSize::Kind::Length, 12}},
                  {{TrackSize::Kind::Auto, 0}, {TrackSize::Kind::Fr, 1}}}}};
  grid.gap = {LengthPercentage::length(1), LengthPercentage::length(1)};
  const NodeId root = *tree.new_with_children(grid, items);
  const Size<AvailableSpace> window{AvailableSpace::definite(1280), AvailableSpace::definite(800)};
  for (auto _ : state) {
    // The items are direct children of the root, so marking them clears its cache as well.
    for (const NodeId item : items) tree.mark_dirty(item).value();
    benchmark::DoNotOptimize(tree.compute_layout(root, window, &kMeasure));
  }
  state.counters["computations"] =
      static_cast<double>(tree.computations()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_grid_from_scratch)->Unit(benchmark::kMillisecond);
}  // namespace
