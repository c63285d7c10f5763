#pragma once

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

/// Whether activating node `i` can be carried out as a click: it clicks itself, or it has a role
/// and exactly one role-less node of its subtree clicks.
template <class Msg>
bool click_target(const Mounted<Msg>& arena, std::size_t i) {
  if (i >= arena.nodes.size()) return false;
  const auto& node = arena.nodes[i];
  if (detail::clickable(node)) return true;
  if (detail::without_role(node)) return false;
  std::size_t found = 0;
  for (std::size_t j = i + 1; j < node.subtree_end; ++j) {
    const auto& d = arena.nodes[j];
    if (detail::without_role(d) && detail::clickable(d)) ++found;
  }
  return found == 1;
}
}  // namespace quorvel_compositor::accesible
