/*
 * Exercises the layout tree against the real engine: building nodes, computing a pass and reading
 * rectangles back from the table by identifier. The cases cover empty leaves, accumulated offsets,
 * pixel rounding, stale identifiers, table reuse and the text forms of an error. Most dereference
 * the expected results directly, because in them creating a node is setup and not the point under
 * test.
 */
#include "quorvel_layout/layout_tree.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel_layout {
namespace {
namespace bl = platform::boxlayout;

Style sized(float w, float h) {
  Style s;
  s.size = {bl::Dimension::length(w), bl::Dimension::length(h)};
  return s;
}

// Absolute positioning takes the box out of the flex flow, so its insets alone decide where it
// lands in its parent.
Style at(float left, float top, float w, float h) {
  Style s = sized(w, h);
  s.position = bl::Position::Absolute;
  s.inset.left = bl::LengthPercentageAuto::length(left);
  s.inset.top = bl::LengthPercentageAuto::length(top);
  return s;
}

TEST(LayoutTree, LeavesWithoutSizeAreEmpty) {
  LayoutTree tree;
  Style column;
  column.flex_direction = bl::FlexDirection::Column;
  // Without FlexStart the column could stretch the leaves to its own width of 800, and they would
  // no longer be empty.
  column.align_items = bl::Align::FlexStart;
  const auto a = *tree.leaf({});
  const auto b = *tree.leaf({});
  const auto root = *tree.node(column, std::vector{a, b});
  const auto table = tree.compute(root, 800, 600);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->get(root)->w, 800);
  EXPECT_EQ(table->get(a), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(table->get(b), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(table->size(), 3u);
}

TEST(LayoutTree, PositionsAccumulateFromTheRoot) {
  LayoutTree tree;
  const auto child = *tree.leaf(at(10, 20, 5, 5));
  const auto parent = *tree.node(at(100, 50, 50, 50), std::vector{child});
  const auto root = *tree.node({}, std::vector{parent});
  const auto table = tree.compute(root, 400, 300);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->get(parent), (Rect{100, 50, 50, 50}));
  // Offsets add up per axis: 100 + 10 = 110 and 50 + 20 = 70.
  EXPECT_EQ(table->get(child), (Rect{110, 70, 5, 5}));
}

TEST(LayoutTree, ResultsAreRoundedToWholePixels) {
  LayoutTree tree;
  Style third;
  // Equal growth shares the width of 100 evenly, giving each leaf 33.33 before rounding.
  third.flex_grow = 1;
  const auto a = *tree.leaf(third), b = *tree.leaf(third), c = *tree.leaf(third);
  const auto root = *tree.node({}, std::vector{a, b, c});
  const auto table = *tree.compute(root, 100, 10);
  float sum = 0;
  for (auto n : {a, b, c}) {
    const auto r = *table.get(n);
    // The cast to int drops any fraction, so a width such as 33.33 would fail here.
    EXPECT_EQ(r.w, static_cast<float>(static_cast<int>(r.w)));
    sum += r.w;
  }
  // Rounding each width by itself would give 33 three times, 99 in all; the row must still fill
  // the root without a gap.
  EXPECT_EQ(sum, 100);
}

TEST(LayoutTree, ForeignOrStaleIdentifiersAreErrors) {
  LayoutTree tree;
  const auto stale = *tree.leaf({});
  tree.clear();
  // Puts a live node in the cleared tree, so the failures below come from the old identifier and
  // not from the tree being empty.
  const auto fresh = *tree.leaf({});
  EXPECT_FALSE(tree.node({}, std::vector{stale}).has_value());
  EXPECT_FALSE(tree.compute(stale, 10, 10).has_value());
  EXPECT_TRUE(tree.compute(fresh, 10, 10).has_value());
}

TEST(LayoutTree, NodeCreatedAfterThePassHasNoRectangle) {
  LayoutTree tree;
  const auto root = *tree.leaf(sized(10, 10));
  const auto table = *tree.compute(root, 100, 100);
  const auto later = *tree.leaf({});
  // The table is filled during the pass, so a node made later is simply absent and get returns
  // nullopt.
  EXPECT_EQ(table.get(later), std::nullopt);
}

TEST(LayoutTree, MeasuredPassReusesTheGivenTable) {
  LayoutTree tree;
  const auto leaf = *tree.leaf({});
  Style row;
  // Keeps the leaf at its measured height of 12 instead of stretching it to the row's 100.
  row.align_items = bl::Align::FlexStart;
  const auto root = *tree.node(row, std::vector{leaf});
  int calls = 0;
  const MeasureFunction measure = [&](LayoutNodeId, bl::Size<std::optional<float>>,
                                      bl::Size<bl::AvailableSpace>) {
    ++calls;
    return bl::Size<float>{30, 12};
  };
  auto first = tree.compute_with_measure_reciclando(root, 200, 100, measure, std::nullopt);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->get(leaf), (Rect{0, 0, 30, 12}));
  EXPECT_GT(calls, 0);
  // Read before the table is moved into the second pass.
  const auto cap = first->capacity();
  calls = 0;
  auto second = tree.compute_with_measure_reciclando(root, 200, 100, measure, std::move(*first));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(calls, 0) << "an unchanged tree answers from the engine's caches";
  // The table holds 2 entries in 16 buckets, a capacity of 12. That exceeds 4 × 2, so limpiar
  // takes its shrinking branch, but room for 4 entries still needs the minimum of 16 buckets and
  // nothing is reallocated.
  EXPECT_EQ(second->capacity(), cap);
  EXPECT_EQ(second->get(leaf), (Rect{0, 0, 30, 12}));
}

TEST(LayoutError, DisplayAndDebugForms) {
  const LayoutError e{"nodo desconocido"};
  EXPECT_EQ(fmt::format("{}", e), "motor de layout: nodo desconocido");
  EXPECT_EQ(debug_string(e), "LayoutError(\"nodo desconocido\")");
}
}  // namespace
}  // namespace quorvel_layout
