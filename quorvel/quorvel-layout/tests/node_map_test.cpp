/*
 * Checks the node table's growth, replacement and clearing, then the shrinking rule that
 * ComputedLayout builds on it. Capacities are compared with earlier readings or with bounds, so
 * the cases follow when buckets are kept or given up without fixing exact bucket counts.
 */
#include "quorvel_layout/node_map.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_layout {
namespace {
LayoutNodeId id(std::uint64_t raw) { return LayoutNodeId{raw}; }

TEST(NodeMap, InsertReplacesAndFindsAcrossGrowth) {
  NodeMap<std::string> map;
  EXPECT_EQ(map.find(id(1)), nullptr);
  // A thousand entries force repeated rehashing, from 16 buckets up to 2048, so the lookups below
  // also prove that entries survive each move.
  for (std::uint64_t k = 1; k <= 1000; ++k) map.insert(id(k << 32 | k), std::to_string(k));
  map.insert(id(7ULL << 32 | 7), "siete");
  EXPECT_EQ(map.size(), 1000u);
  EXPECT_EQ(*map.find(id(7ULL << 32 | 7)), "siete");
  EXPECT_EQ(*map.find(id(999ULL << 32 | 999)), "999");
  EXPECT_EQ(map.find(id(7)), nullptr);  // same slot index, other generation
}

TEST(NodeMap, ClearKeepsTheBuckets) {
  NodeMap<int> map;
  for (std::uint64_t k = 0; k < 100; ++k) map.insert(id(k), 1);
  const auto cap = map.capacity();
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.capacity(), cap);
  EXPECT_FALSE(map.contains(id(3)));
  for (std::uint64_t k = 0; k < 100; ++k) map.insert(id(k + 500), 2);
  EXPECT_EQ(map.capacity(), cap);
}

// A table that grew for a large tree gives its memory back once the tree is small again, and
// then stays the same size.
TEST(ComputedLayout, LimpiarShrinksOnlyWhenFourTimesTooLarge) {
  ComputedLayout table;
  auto fill = [&](std::uint64_t n) {
    for (std::uint64_t k = 0; k < n; ++k) table.insert(id(k), Rect{});
  };
  fill(10000);
  const auto big = table.capacity();
  // Here the count is still 10,000 and the capacity 12,288, well under four times as much, so the
  // table is only emptied.
  table.limpiar();
  fill(10);
  EXPECT_EQ(table.capacity(), big) << "a pass after 10,000 entries does not shrink yet";
  // Now the count is 10 and 12,288 exceeds 40, so the table is reshaped for 20 entries: 32
  // buckets, a capacity of 24. Later passes of 10 stay there, since 24 is not above 40.
  table.limpiar();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_GE(table.capacity(), 20u);
  EXPECT_LE(table.capacity(), 40u);
  const auto small = table.capacity();
  for (int pass = 0; pass < 3; ++pass) {
    fill(10);
    table.limpiar();
    EXPECT_EQ(table.capacity(), small);
  }
}

TEST(ComputedLayout, LimpiarOfAnEmptyTableKeepsItUsable) {
  ComputedLayout table;
  // With no entries the count is taken as 1, and a capacity of 0 is not above 4, so the table
  // stays without buckets until the first insert.
  table.limpiar();
  EXPECT_EQ(table.get(id(1)), std::nullopt);
  table.insert(id(1), Rect{1, 2, 3, 4});
  EXPECT_EQ(table.get(id(1)), (Rect{1, 2, 3, 4}));
}
}  // namespace
}  // namespace quorvel_layout
