/*
 * Checks the accessibility queries on small trees: which name a node gets, which children it
 * exposes and whether it counts as one click target. Most cases are table rows that pair a node or
 * tree with the expected answer. The helpers are setup functions that a tree description applies
 * to its nodes, and arena indices number the nodes parent first, then each subtree in turn.
 */
#include "quorvel_compositor/accesible.hpp"

#include <gtest/gtest.h>

#include "hit_support.hpp"

namespace quorvel_compositor::testing {
namespace {
namespace acc = accesible;

// Starts the semantics afresh through emplace, so anything set there earlier is lost; a click
// handler is added only on request.
std::function<void(Node&)> with_role(Role role, bool click = false) {
  return [role, click](Node& n) {
    n.semantics.emplace().role = role;
    if (click) clickable(n);
  };
}
void hidden(Node& n) { n.semantics.emplace().hidden = true; }

TEST(Etiqueta, LabelThenTextThenTooltipOnlyWithSemantics) {
  struct Case {
    const char* name;
    std::function<void(Node&)> set;
    std::optional<std::string> expected;
  };
  const auto text = [](Node& n) { n.text.emplace().text = "Guardar"; };
  const auto tip = [](Node& n) { n.tooltip = "Guarda el tablero"; };
  const auto sem = [](Node& n) { n.semantics.emplace(); };
  // Also replaces the semantics, so in a combined case it has to come before anything that adds to
  // them.
  const auto label = [](Node& n) { n.semantics.emplace().label = std::make_shared<const std::string>("Botón"); };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"text alone", text, "Guardar"},
      {"tooltip without semantics", tip, std::nullopt},
      {"tooltip with semantics", [&](Node& n) { sem(n); tip(n); }, "Guarda el tablero"},
      {"text before tooltip", [&](Node& n) { sem(n); tip(n); text(n); }, "Guardar"},
      {"label before text", [&](Node& n) { label(n); tip(n); text(n); }, "Botón"},
      {"empty semantics", sem, std::nullopt},
  };
  for (const auto& c : cases) {
    Node node;
    // The first case has an empty function, and calling that would throw.
    if (c.set) c.set(node);
    EXPECT_EQ(acc::etiqueta(node), c.expected) << c.name;
  }
}

TEST(DirectChildren, SkipsGrandchildrenAndHiddenSubtrees) {
  // 0 ─┬─ 1 ── 2
  //    ├─ 3 (hidden) ── 4
  //    └─ 5
  const Built b = build(N{{}, {}, {{{}, {}, {{{}, {}, {}}}}, {{}, hidden, {{{}, {}, {}}}}, {{}, {}, {}}}});
  // Node 2 is left out as a grandchild, and node 4 because its parent is hidden: hiding a node
  // removes its whole subtree.
  EXPECT_EQ(acc::direct_children(b.arena, 0), (std::vector<std::size_t>{1, 5}));
  EXPECT_EQ(acc::direct_children(b.arena, 1), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(acc::direct_children(b.arena, 2).empty());

  const Built only_hidden = build(N{{}, {}, {{{}, hidden, {{{}, {}, {}}}}}});
  // The child of a hidden node is not moved up to take its place.
  EXPECT_TRUE(acc::direct_children(only_hidden.arena, 0).empty());
}

// A node that handles clicks itself is a target even without a role. Otherwise it needs a role and
// exactly one clickable descendant without a role of its own; with two, the click would be
// ambiguous.
TEST(ClickTarget, RoleWithExactlyOneRolelessClickableDescendant) {
  struct Case {
    const char* name;
    N tree;
    bool expected;
  };
  // The closure is a second way to be clickable, and the cases check that it counts like the plain
  // handler, both on the node itself and among descendants.
  const auto click_at = [](Node& n) {
    n.on_click_at = std::make_shared<const std::function<std::optional<Msg>(float, float, float, float)>>(
        [](float, float, float, float) { return Msg{2}; });
  };
  const Case cases[] = {
      {"clicks itself", N{{}, clickable, {}}, true},
      {"clicks itself by closure", N{{}, click_at, {}}, true},
      {"no role, clickable child", N{{}, {}, {{{}, clickable, {}}}}, false},
      {"role, one clickable", N{{}, with_role(Role::Button), {{{}, {}, {{{}, clickable, {}}}}}}, true},
      {"role, two clickable", N{{}, with_role(Role::Button), {{{}, clickable, {}}, {{}, click_at, {}}}}, false},
      {"role, only a clickable with its own role",
       N{{}, with_role(Role::Button), {{{}, with_role(Role::Link, true), {}}}}, false},
      {"descendant below a role still counts",
       N{{}, with_role(Role::Button), {{{}, with_role(Role::Group), {{{}, clickable, {}}}}}}, true},
      {"role, nothing clickable", N{{}, with_role(Role::Button), {{{}, {}, {}}}}, false},
  };
  for (const auto& c : cases) {
    const Built b = build(c.tree);
    EXPECT_EQ(acc::click_target(b.arena, 0), c.expected) << c.name;
  }
  const Built b = build(N{{}, clickable, {}});
  // Index 1 lies past the only node, and the query answers false instead of failing.
  EXPECT_FALSE(acc::click_target(b.arena, 1));
}
}  // namespace
}  // namespace quorvel_compositor::testing
