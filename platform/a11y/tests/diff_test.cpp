/*
 * Checks the change list that diff produces for two accessibility trees. Each tree is built from
 * plain node lists and passed through Snapshot::of, so diff gets snapshots rather than raw
 * updates. The hand-written cases compare the changes as text, one line per change, which pins
 * their order as well as their content. The randomised case replays child changes on the old lists
 * and compares the result with the new tree.
 */
#include "platform/a11y/diff.hpp"

#include <algorithm>
#include <map>
#include <random>

#include <gtest/gtest.h>

namespace platform::a11y {
namespace {
std::string texts(const std::vector<Change>& changes) {
  std::string out;
  for (const auto& c : changes) out += debug_string(c) + "\n";
  return out;
}

Snapshot tree(std::vector<std::pair<NodeId, Node>> nodes, NodeId focus = kRootId) {
  TreeUpdate u;
  u.nodes = std::move(nodes);
  u.focus = focus;
  return Snapshot::of(std::move(u));
}

Node window(std::vector<NodeId> children) { return Node{.role = Role::Window, .children = std::move(children)}; }

TEST(Diff, the_same_tree_changes_nothing) {
  const auto a = tree({{1, window({1000})}, {1000, Node{.label = "Hola"}}});
  EXPECT_TRUE(diff(a, a).empty());
}

TEST(Diff, reports_texts_roles_states_bounds_and_focus_of_nodes_that_stayed) {
  const Node before{.role = Role::CheckBox,
                    .bounds = Rect{0, 0, 10, 10},
                    .label = "Negrita",
                    .description = "letra",
                    .value = "a",
                    .toggled = false,
                    .expanded = true};
  Node after = before;
  after.label = "Cursiva";
  // Removing an optional text is still a change: the expected line carries an empty string.
  after.description.reset();
  after.value = "ab";
  after.toggled = true;
  after.expanded = false;
  after.disabled = true;
  after.read_only = true;
  after.required = true;
  after.bounds = Rect{1, 0, 10, 10};
  // Node 1001 is the same in both trees and exists so that the focus has somewhere to move; it
  // adds no line of its own.
  const auto a = tree({{1, window({1000, 1001})}, {1000, before}, {1001, {}}}, 1000);
  const auto b = tree({{1, window({1000, 1001})}, {1000, after}, {1001, {}}}, 1001);
  EXPECT_EQ(texts(diff(a, b)),
            "1000 name \"Cursiva\"\n"
            "1000 description \"\"\n"
            "1000 value \"ab\"\n"
            "1000 toggled on\n"
            "1000 expanded off\n"
            "1000 disabled on\n"
            "1000 read-only on\n"
            "1000 required on\n"
            "1000 bounds (1, 0)-(10, 10)\n"
            "focus 1000 -> 1001\n");
  // The role gets its own pair of trees, which differ in nothing else. The expected text shows
  // Role::Button as the number 0, so it depends on that numbering.
  EXPECT_EQ(texts(diff(tree({{1, window({1000})}, {1000, {}}}), tree({{1, window({1000})}, {1000, {.role = Role::Button}}}))),
            "1000 role 0\n");
}

TEST(Diff, children_that_come_and_go_are_announced_by_the_parents_that_stay) {
  // Before: 1 ── 1000 ─┬─ 1001 ── 1002
  //                    └─ 1003
  // After:  1 ── 1000 ─┬─ 1001
  //                    ├─ 1002 (moved up)
  //                    └─ 1004
  const auto a = tree({{1, window({1000})}, {1000, {.children = {1001, 1003}}}, {1001, {.children = {1002}}},
                       {1002, {}}, {1003, {}}});
  const auto b = tree({{1, window({1000})}, {1000, {.children = {1001, 1002, 1004}}}, {1001, {}}, {1002, {}},
                       {1004, {.label = "nuevo"}}});
  // Each index refers to the list as the earlier lines left it. For 1000, [1001, 1003] loses 1003
  // at 1, takes 1002 at 1, then 1004 at 2, giving [1001, 1002, 1004]. Node 1002 exists in both
  // trees, so its move shows up at both parents and as a new parent of its own.
  EXPECT_EQ(texts(diff(a, b)),
            "1000 -child 1003 at 1\n"
            "1000 +child 1002 at 1\n"
            "1000 +child 1004 at 2\n"
            "1001 -child 1002 at 0\n"
            "1002 parent 1000\n");
}

// Applying each parent's removals and additions in order to its old child list gives the new one,
// which is how a caching client keeps its copy.
TEST(Diff, child_events_replayed_on_the_old_lists_give_the_new_ones) {
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const auto random_tree = [&] {
      // A random tree over ids 1000..1019: each node picks an earlier node (or the window) as parent.
      std::vector<std::pair<NodeId, Node>> nodes{{1, window({})}};
      // Maps an id to its position in nodes. Positions stay valid when emplace_back reallocates
      // the vector, where pointers would not.
      std::map<NodeId, std::size_t> at{{1, 0}};
      for (NodeId id = 1000; id < 1020; ++id) {
        // Leaves out about a third of the ids, so the two trees differ in which nodes exist as
        // well as in their links.
        if (rng() % 3 == 0) continue;
        std::vector<NodeId> present;
        for (const auto& [k, v] : at) present.push_back(k);
        const NodeId parent = present[rng() % present.size()];
        nodes[at[parent]].second.children.push_back(id);
        // Must run before the emplace_back: the current size is the position the new node is about
        // to take, 1 for the first id kept.
        at[id] = nodes.size();
        nodes.emplace_back(id, Node{});
      }
      // Children were appended in rising id order; shuffling makes nodes that stay under one
      // parent change their relative order too.
      for (auto& [id, n] : nodes) std::shuffle(n.children.begin(), n.children.end(), rng);
      return tree(std::move(nodes));
    };
    const auto a = random_tree();
    const auto b = random_tree();
    std::map<NodeId, std::vector<NodeId>> lists;
    for (const auto& e : a.entries()) lists[e.id] = e.node.children;
    for (const auto& c : diff(a, b)) {
      if (const auto* r = std::get_if<change::ChildRemoved>(&c)) {
        auto& l = lists[r->parent];
        // Strictly less, because a removal needs an existing element, whereas an addition may use
        // index == size to append.
        ASSERT_LT(r->index, l.size());
        ASSERT_EQ(l[r->index], r->child);
        l.erase(l.begin() + r->index);
      } else if (const auto* add = std::get_if<change::ChildAdded>(&c)) {
        auto& l = lists[add->parent];
        ASSERT_LE(add->index, l.size());
        l.insert(l.begin() + add->index, add->child);
      }
    }
    for (const auto& e : b.entries()) {
      // A parent that is new in b has no old list to replay on, so the comparison covers ids
      // present in both trees.
      if (a.find(e.id)) {
        EXPECT_EQ(lists[e.id], e.node.children) << e.id;
      }
    }
  }
}
}  // namespace
}  // namespace platform::a11y
