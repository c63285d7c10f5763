/*
 * Checks that Snapshot::of turns an arbitrary node list into a proper tree with parent and index
 * links, and that it counts each thing it had to drop. Well-formed input must give zero counts;
 * malformed input must still give a root, a focus that resolves, and child lists that agree with
 * the parent links.
 */
#include "platform/a11y/snapshot.hpp"

#include <gtest/gtest.h>

namespace platform::a11y {
namespace {
Node with_children(std::vector<NodeId> children, Role role = Role::GenericContainer) {
  return Node{.role = role, .children = std::move(children)};
}

TreeUpdate update_of(std::vector<std::pair<NodeId, Node>> nodes, NodeId focus = kRootId) {
  TreeUpdate u;
  u.nodes = std::move(nodes);
  u.focus = focus;
  return u;
}

// The nodes are listed children first, so linking must not rely on a parent coming before its
// children.
TEST(Snapshot, links_each_node_to_its_parent_and_place) {
  // 1 ── 1000 ─┬─ 1001
  //            └─ 1002 ── 1003
  const auto s = Snapshot::of(update_of({{1003, {}},
                                         {1002, with_children({1003})},
                                         {1001, {}},
                                         {1000, with_children({1001, 1002})},
                                         {1, with_children({1000}, Role::Window)}},
                                        1003));
  EXPECT_EQ(s.sanitised().total(), 0u);
  EXPECT_EQ(s.root(), 1u);
  EXPECT_EQ(s.focus(), 1003u);
  ASSERT_EQ(s.entries().size(), 5u);
  const struct {
    NodeId id, parent;
    std::uint32_t index;
  } want[] = {{1, 0, 0}, {1000, 1, 0}, {1001, 1000, 0}, {1002, 1000, 1}, {1003, 1002, 0}};
  for (const auto& w : want) {
    SCOPED_TRACE(w.id);
    const auto* e = s.find(w.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parent, w.parent);
    EXPECT_EQ(e->index_in_parent, w.index);
  }
  EXPECT_EQ(s.find(999), nullptr);
}

TEST(Snapshot, reduces_any_update_to_a_tree_and_counts_what_it_dropped) {
  struct Case {
    const char* name;
    TreeUpdate update;
    // Counters a case does not name keep their defaults, so the equality check also catches
    // anything counted by mistake.
    Sanitised want;
    std::vector<NodeId> root_children;
    std::size_t nodes;
  };
  const Case cases[] = {
      {"a child id with no node", update_of({{1, with_children({1000, 5})}, {1000, {}}}), {.missing_children = 1},
       {1000}, 2},
      {"a node under two parents keeps the first",
       update_of({{1, with_children({1000, 1001})}, {1000, with_children({1002})}, {1001, with_children({1002})},
                  {1002, {}}}),
       {.second_parents = 1}, {1000, 1001}, 4},
      {"the root listed as a child", update_of({{1, with_children({1000})}, {1000, with_children({1})}}),
       {.second_parents = 1}, {1000}, 2},
      {"a node listed twice by one parent", update_of({{1, with_children({1000, 1000})}, {1000, {}}}),
       {.second_parents = 1}, {1000}, 2},
      {"a repeated id: the first node stands", update_of({{1, with_children({1000})}, {1000, {}}, {1000, with_children({1})}}),
       {.repeated_ids = 1}, {1000}, 2},
      {"a cycle off the root is not reached",
       update_of({{1, with_children({1000})}, {1000, {}}, {2000, with_children({2001})}, {2001, with_children({2000})}}),
       {.unreachable = 2}, {1000}, 2},
      {"a focus on no node falls back to the root", update_of({{1, {}}}, 1234), {.missing_focus = 1}, {}, 1},
      {"no root: an empty window stands in", update_of({{1000, {}}}), {.unreachable = 1, .missing_root = 1}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = Snapshot::of(c.update);
    EXPECT_EQ(s.sanitised(), c.want);
    ASSERT_NE(s.find(kRootId), nullptr);
    EXPECT_EQ(s.find(kRootId)->node.children, c.root_children);
    EXPECT_EQ(s.entries().size(), c.nodes);
    EXPECT_NE(s.find(s.focus()), nullptr);
    // Whatever was dropped, each child left in a list must exist and point back to the node that
    // lists it.
    for (const auto& e : s.entries()) {
      for (const NodeId child : e.node.children) {
        ASSERT_NE(s.find(child), nullptr);
        EXPECT_EQ(s.find(child)->parent, e.id);
      }
    }
  }
}

// The root lists 1000 first, but the update gives node 1001 before 1000. 1001 therefore keeps
// 1002, and 1000 ends up with no children.
TEST(Snapshot, the_first_parent_in_update_order_keeps_a_shared_child) {
  const auto s = Snapshot::of(update_of({{1, with_children({1000, 1001})}, {1001, with_children({1002})},
                                         {1000, with_children({1002})}, {1002, {}}}));
  EXPECT_EQ(s.find(1002)->parent, 1001u);
  EXPECT_TRUE(s.find(1000)->node.children.empty());
}
}  // namespace
}  // namespace platform::a11y
