/*
 * Checks the box tree through its public interface: node ids and their reuse, style defaults,
 * rounding, caching, and how flex and grid containers react to changes. The tests build leaves
 * first, wrap them in parents, run compute_layout on the root with a definite space and then read
 * the layouts back. Where caching matters, a counting measure callback and the tree's running
 * total of computations show how much work a second pass did.
 */
#include <gtest/gtest.h>

#include "platform/boxlayout/tree.hpp"

namespace {
using namespace platform::boxlayout;

// Just the size is set, so as a container such a node is a flex row by default.
Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

Size<AvailableSpace> space(float w, float h) { return {AvailableSpace::definite(w), AvailableSpace::definite(h)}; }

// The other tests rely on these defaults: a node created with {} is a non-wrapping flex row, and
// as an item it may shrink but does not grow.
TEST(BoxTree, has_the_documented_defaults) {
  const Style s;
  EXPECT_EQ(s.display, Display::Flex);
  EXPECT_EQ(s.position, Position::Relative);
  EXPECT_EQ(s.flex_direction, FlexDirection::Row);
  EXPECT_EQ(s.flex_wrap, FlexWrap::NoWrap);
  EXPECT_EQ(s.flex_grow, 0);
  EXPECT_EQ(s.flex_shrink, 1);
  EXPECT_TRUE(s.flex_basis.is_auto());
  EXPECT_FALSE(s.align_items.has_value());
  EXPECT_FALSE(s.aspect_ratio.has_value());
}

TEST(BoxTree, rejects_foreign_and_stale_ids) {
  Tree tree;
  const NodeId a = tree.new_leaf({});
  // This tree never issued the id 12345.
  EXPECT_FALSE(tree.new_with_children({}, std::vector{NodeId{12345}}).has_value());
  const auto parent = tree.new_with_children({}, std::vector{a});
  ASSERT_TRUE(parent.has_value());
  EXPECT_FALSE(tree.new_with_children({}, std::vector{a}).has_value()) << "a node has one parent";
  // The parent has one child, so index 1 is the first one past the end.
  const auto bad_index = tree.child_at(*parent, 1);
  ASSERT_FALSE(bad_index.has_value());
  EXPECT_NE(bad_index.error().find("out of bounds"), std::string::npos);
  tree.clear();
  EXPECT_FALSE(tree.style(a).has_value());
  // The tree held two nodes before clear(), so two new leaves are made and whichever lands in a's
  // slot is examined. This leaves the order in which slots are reused open.
  const NodeId first = tree.new_leaf({});
  const NodeId second = tree.new_leaf({});
  const NodeId reused = first.index() == a.index() ? first : second;
  EXPECT_EQ(reused.index(), a.index());
  // The index alone cannot tell the old node from the new one. The generation moves from 1 to 2,
  // and that makes the stale id recognisable.
  EXPECT_EQ(reused.generation(), a.generation() + 1);
  EXPECT_EQ(a.generation(), 1u);
}

TEST(BoxTree, rounds_from_absolute_positions) {
  Tree tree;
  Style child = sized(10.4f, 10.4f);
  child.margin.left = LengthPercentageAuto::length(0.3f);
  Style second = sized(10.4f, 10.4f);
  const NodeId a = tree.new_leaf(child);
  const NodeId b = tree.new_leaf(second);
  Style root = sized(100, 50);
  const NodeId r = *tree.new_with_children(root, std::vector{a, b});
  ASSERT_TRUE(tree.compute_layout(r, space(100, 50)).has_value());
  // a spans 0.3 .. 10.7 and b 10.7 .. 21.1: the rounded edges meet without a gap.
  EXPECT_EQ(tree.layout(a)->location.x, 0);
  // A size is the difference of the rounded edges, not the rounded size: 11 - 0 = 11 for a,
  // although 10.4 alone would round to 10, and 21 - 11 = 10 for b.
  EXPECT_EQ(tree.layout(a)->size.width, 11);
  EXPECT_EQ(tree.layout(b)->location.x, 11);
  EXPECT_EQ(tree.layout(b)->size.width, 10);
  // Rounding leaves the exact positions available: 0.3 + 10.4 = 10.7.
  EXPECT_FLOAT_EQ(tree.unrounded_layout(b)->location.x, 10.7f);
}

TEST(BoxTree, places_children_relative_to_their_parent) {
  Tree tree;
  Style child = sized(5, 5);
  child.margin.left = LengthPercentageAuto::length(10);
  child.margin.top = LengthPercentageAuto::length(20);
  const NodeId c = tree.new_leaf(child);
  Style inner = sized(50, 50);
  inner.margin.left = LengthPercentageAuto::length(100);
  inner.margin.top = LengthPercentageAuto::length(50);
  inner.align_items = Align::FlexStart;
  const NodeId p = *tree.new_with_children(inner, std::vector{c});
  Style outer;
  outer.align_items = Align::FlexStart;
  const NodeId r = *tree.new_with_children(outer, std::vector{p});
  ASSERT_TRUE(tree.compute_layout(r, space(400, 300)).has_value());
  // A location is measured from the parent, so the absolute position is the sum along the path:
  // 100 + 10 across and 50 + 20 down.
  const Layout pl = *tree.layout(p), cl = *tree.layout(c);
  EXPECT_EQ(pl.location.x + cl.location.x, 110);
  EXPECT_EQ(pl.location.y + cl.location.y, 70);
}

TEST(BoxTree, answers_an_unchanged_tree_from_its_caches) {
  Tree tree;
  std::vector<NodeId> leaves;
  for (int i = 0; i < 5; ++i) leaves.push_back(tree.new_leaf({}));
  const NodeId r = *tree.new_with_children({}, leaves);
  int calls = 0;
  const MeasureFunction measure = [&](NodeId, Size<std::optional<float>> known, Size<AvailableSpace>) {
    ++calls;
    // The five leaves need 5 × 20.5 = 102.5 of the 300 available, so none has to shrink and the
    // measured width survives to the last check.
    return Size<float>{known.width.value_or(20.5f), 10};
  };
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  EXPECT_GT(calls, 0);
  // computations() runs on across passes, so later checks compare against a saved value, while
  // calls is reset by hand.
  const auto first = tree.computations();
  calls = 0;
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(tree.computations(), first);

  // Dirtying one leaf recomputes it and its ancestors only.
  ASSERT_TRUE(tree.mark_dirty(leaves[2]).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  EXPECT_GT(calls, 0);
  // The dirty path has two nodes, the leaf and the root; the bound of 6 leaves room for more than
  // one computation per node.
  EXPECT_LE(tree.computations() - first, 6u);

  // An equal style does not dirty anything.
  const auto before = tree.computations();
  // The leaf was created with {}, so this style equals the one it has, and the next pass must add
  // no computation.
  ASSERT_TRUE(tree.set_style(leaves[0], Style{}).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  EXPECT_EQ(tree.computations(), before);
  EXPECT_FLOAT_EQ(tree.unrounded_layout(leaves[1])->size.width, 20.5f);
}

TEST(BoxTree, lets_min_win_over_max) {
  Tree tree;
  Style s = sized(50, 10);
  s.min_size.width = Dimension::length(80);
  s.max_size.width = Dimension::length(60);
  // With shrinking off and 300 available, nothing but the two limits can change the width: the
  // maximum of 60 leaves 50 alone, and the minimum of 80 then raises it.
  s.flex_shrink = 0;
  const NodeId leaf = tree.new_leaf(s);
  const NodeId r = *tree.new_with_children({}, std::vector{leaf});
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100)).has_value());
  EXPECT_EQ(tree.layout(leaf)->size.width, 80);
}

TEST(BoxTree, keeps_fractional_measured_widths_through_rounding) {
  Tree tree;
  const NodeId text = tree.new_leaf({});
  Style row;
  row.align_items = Align::FlexStart;
  const NodeId r = *tree.new_with_children(row, std::vector{text});
  const MeasureFunction measure = [](NodeId, Size<std::optional<float>>, Size<AvailableSpace>) {
    // The exact 40.4 must remain readable, because text given just the rounded 40 would no longer
    // fit its line.
    return Size<float>{40.4f, 12};
  };
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  EXPECT_FLOAT_EQ(tree.unrounded_layout(text)->size.width, 40.4f);
  EXPECT_EQ(tree.layout(text)->size.width, 40);
}

TEST(BoxTree, survives_very_deep_trees) {
  for (const Display display : {Display::Flex, Display::Block, Display::Grid}) {
    SCOPED_TRACE(static_cast<int>(display));
    Tree tree;
    NodeId node = tree.new_leaf(sized(1, 1));
    Style container;
    container.display = display;
    // Every turn wraps the tree so far in one more container, so node ends as the root above 10000
    // levels. A layout that used a stack frame or more per level would risk overflowing the stack
    // here.
    for (int i = 0; i < 10000; ++i) node = *tree.new_with_children(container, std::vector{node});
    EXPECT_TRUE(tree.compute_layout(node, space(100, 100)).has_value());
    // The root has no height of its own, so the 1 has come up from the leaf through all the
    // containers.
    EXPECT_EQ(tree.layout(node)->size.height, 1);
  }
}

TEST(BoxTree, recomputes_only_the_dirty_path_of_a_grid) {
  Tree tree;
  std::vector<NodeId> cells;
  for (int i = 0; i < 12; ++i) cells.push_back(tree.new_leaf({}));
  Style grid;
  grid.display = Display::Grid;
  // This is repeat(3, minmax(auto, 1fr)): 300 shared by three equal fractions makes columns of
  // 100, above the measured 30.
  grid.grid_template_columns = {{.repeat = TrackListEntry::Repeat::Count,
                                 .count = 3,
                                 .tracks = {{{TrackSize::Kind::Auto, 0}, {TrackSize::Kind::Fr, 1}}}}};
  const NodeId r = *tree.new_with_children(grid, cells);
  int calls = 0;
  const MeasureFunction measure = [&](NodeId, Size<std::optional<float>> known, Size<AvailableSpace>) {
    ++calls;
    return Size<float>{known.width.value_or(30), 10};
  };
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  // Cell 4 is in the second row and second column, as 4 = 1 × 3 + 1, so it starts after one column
  // of 100 and one row of 10.
  EXPECT_FLOAT_EQ(tree.unrounded_layout(cells[4])->location.x, 100);
  EXPECT_FLOAT_EQ(tree.unrounded_layout(cells[4])->location.y, 10);
  const auto first = tree.computations();
  calls = 0;
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(tree.computations(), first);
  // The dirty cell and the grid are laid out again; the other cells answer from their caches.
  ASSERT_TRUE(tree.mark_dirty(cells[7]).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(300, 100), &measure).has_value());
  // The tree has 13 nodes, so a pass that laid out every cell again would exceed this bound.
  EXPECT_LE(tree.computations() - first, 6u);
}

TEST(BoxTree, hides_display_none_subtrees) {
  Tree tree;
  const NodeId inner = tree.new_leaf(sized(30, 30));
  Style none;
  none.display = Display::None;
  const NodeId hidden = *tree.new_with_children(none, std::vector{inner});
  const NodeId shown = tree.new_leaf(sized(20, 20));
  const NodeId r = *tree.new_with_children({}, std::vector{hidden, shown});
  ASSERT_TRUE(tree.compute_layout(r, space(200, 100)).has_value());
  EXPECT_EQ(tree.layout(hidden)->size, (Size<float>{0, 0}));
  // The inner leaf is not display:none itself and asks for 30 by 30; it collapses because its
  // parent is hidden.
  EXPECT_EQ(tree.layout(inner)->size, (Size<float>{0, 0}));
  // The hidden node comes first in the row yet takes no space, so the shown one starts at 0.
  EXPECT_EQ(tree.layout(shown)->location.x, 0);
}
// A container keeps what it read from its children's styles between passes; dirtying content keeps
// it, a new style or new children replace it.
TEST(BoxTree, relays_out_a_flex_row_after_its_children_change) {
  Tree tree;
  const NodeId a = tree.new_leaf(sized(20, 10));
  const NodeId b = tree.new_leaf(sized(20, 10));
  const NodeId r = *tree.new_with_children(sized(200, 50), std::vector{a, b});
  ASSERT_TRUE(tree.compute_layout(r, space(200, 50)).has_value());
  EXPECT_EQ(tree.layout(b)->location.x, 20);

  ASSERT_TRUE(tree.mark_dirty(a).has_value());
  Style grow = sized(20, 10);
  // Without a width the empty leaf starts from zero and, as the one growing item, takes all the
  // free space: 200 - 20 = 180.
  grow.size.width = Dimension::auto_();
  grow.flex_grow = 1;
  ASSERT_TRUE(tree.set_style(a, grow).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(200, 50)).has_value());
  EXPECT_EQ(tree.layout(a)->size.width, 180);

  const NodeId c = tree.new_leaf(sized(30, 10));
  ASSERT_TRUE(tree.set_children(r, std::vector{a, b, c}).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(200, 50)).has_value());
  // The new child leaves 200 - 20 - 30 = 150 for a, and c follows at 150 + 20 = 170.
  EXPECT_EQ(tree.layout(a)->size.width, 150);
  EXPECT_EQ(tree.layout(c)->location.x, 170);

  Style none;
  none.display = Display::None;
  ASSERT_TRUE(tree.set_style(b, none).has_value());
  // A new style on one child and dirty content on another meet in a single pass; what was read
  // from b must still be replaced.
  ASSERT_TRUE(tree.mark_dirty(c).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(200, 50)).has_value());
  // b no longer takes its 20, so a grows to 200 - 30 = 170 and c stays at 170.
  EXPECT_EQ(tree.layout(a)->size.width, 170);
  EXPECT_EQ(tree.layout(b)->size, (Size<float>{0, 0}));
  EXPECT_EQ(tree.layout(c)->location.x, 170);
}
// A column item whose width follows its content is measured again at that width once a child's
// style resolves a percentage against it.
TEST(BoxTree, remeasures_a_column_item_after_a_child_takes_a_percentage_width) {
  Tree tree;
  const NodeId a = tree.new_leaf(sized(60, 10));
  const NodeId b = tree.new_leaf(sized(20, 10));
  Style item;
  // An auto margin across the column keeps the item from being stretched to 200, so its width
  // follows its content: 60 + 20 = 80.
  item.margin.right = LengthPercentageAuto::auto_();
  const NodeId i = *tree.new_with_children(item, std::vector{a, b});
  Style column;
  column.flex_direction = FlexDirection::Column;
  const NodeId r = *tree.new_with_children(column, std::vector{i});
  ASSERT_TRUE(tree.compute_layout(r, space(200, 100)).has_value());
  EXPECT_EQ(tree.layout(i)->size, (Size<float>{80, 10}));

  Style half;
  half.size.width = Dimension::percent(50);
  half.aspect_ratio = 1.0f;
  ASSERT_TRUE(tree.set_style(b, half).has_value());
  ASSERT_TRUE(tree.compute_layout(r, space(200, 100)).has_value());
  // The item is now 60 wide, from a alone, as b's percentage adds nothing to the content width.
  // Against 60, b asks for 30, so the row overflows by 30. Shrinking in proportion to 60 and 30
  // takes 20 from a and 10 from b. That leaves b 20 wide and, by its ratio of 1, 20 high, which
  // sets the item's height too.
  EXPECT_EQ(tree.layout(b)->size, (Size<float>{20, 20}));
  EXPECT_EQ(tree.layout(i)->size, (Size<float>{60, 20}));
}
}  // namespace
