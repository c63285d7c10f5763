#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "quorvel_compositor/mounted.hpp"

namespace quorvel_compositor::accesible {
/// The accessible name: the semantic label, else the text, else (only with semantics) the tooltip.
template <class Msg>
std::optional<std::string> etiqueta(const MountedNode<Msg>& node) {
  if (node.semantics && node.semantics->label) return *node.semantics->label;
  if (node.text) return node.text->text;
  if (node.semantics && node.tooltip) return *node.tooltip;
  return std::nullopt;
}

/// The accessible children of node `i`: its direct children in arena order, hidden ones (and
/// everything below them) left out.
template <class Msg>
std::vector<std::size_t> direct_children(const Mounted<Msg>& arena, std::size_t i) {
  std::vector<std::size_t> out;
  const auto& nodes = arena.nodes;
  for (std::size_t j = i + 1; j < nodes[i].subtree_end; j = nodes[j].subtree_end) {
    const auto& sem = nodes[j].semantics;
    if (!(sem && sem->hidden.value_or(false))) out.push_back(j);
  }
  return out;
}

namespace detail {
template <class Msg>
bool clickable(const MountedNode<Msg>& node) {
  return node.on_click.has_value() || node.on_click_at != nullptr;
}
template <class Msg>
bool without_role(const MountedNode<Msg>& node) {
  return !node.semantics || node.semantics->role == Role::Absent;
}
}  // namespace detail

/// The node that carries out a click on node `i`: the node itself when it clicks, else, when it
/// has a role, the one role-less node of its subtree that clicks; none when there is no such node
/// or several.
template <class Msg>
std::optional<std::size_t> click_target_index(const Mounted<Msg>& arena, std::size_t i) {
  if (i >= arena.nodes.size()) return std::nullopt;
  const auto& node = arena.nodes[i];
  if (detail::clickable(node)) return i;
  if (detail::without_role(node)) return std::nullopt;
  std::optional<std::size_t> found;
  const std::size_t end = std::min(node.subtree_end, arena.nodes.size());
  for (std::size_t j = i + 1; j < end; ++j) {
    const auto& d = arena.nodes[j];
    if (!detail::without_role(d) || !detail::clickable(d)) continue;
    if (found) return std::nullopt;
    found = j;
  }
  return found;
}

/// Whether activating node `i` can be carried out as a click.
template <class Msg>
bool click_target(const Mounted<Msg>& arena, std::size_t i) {
  return click_target_index(arena, i).has_value();
}
}  // namespace quorvel_compositor::accesible
