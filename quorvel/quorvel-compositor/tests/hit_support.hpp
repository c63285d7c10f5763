#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "support.hpp"

namespace quorvel_compositor::testing {
using quorvel_layout::Rect;
using Node = MountedNode<Msg>;

/// A hand-made node: its rectangle (none for a node without layout this frame), its fields and
/// its children.
struct N {
  std::optional<Rect> rect;
  std::function<void(Node&)> set;
  std::vector<N> kids;
};

/// An arena and layout made from a tree of `N`, in pre-order.
struct Built {
  Mounted<Msg> arena;
  quorvel_layout::ComputedLayout layout;
};

inline void flatten_into(const N& n, Built& out) {
  const std::size_t i = out.arena.nodes.size();
  Node& node = out.arena.nodes.emplace_back();
  node.layout_node.raw = i + 1;
  if (n.set) n.set(node);
  if (n.rect) out.layout.insert(node.layout_node, *n.rect);
  for (const auto& k : n.kids) flatten_into(k, out);
  out.arena.nodes[i].subtree_end = out.arena.nodes.size();
}

inline Built build(const N& root) {
  Built out;
  flatten_into(root, out);
  return out;
}

inline void clickable(Node& n) { n.on_click = Msg{1}; }
}  // namespace quorvel_compositor::testing
