/*
 * Keeps the boxes of a layout tree in one flat vector and serves edits, queries and layout runs
 * through ids that pair a slot index with a generation. Links between nodes are slot indices, so
 * they survive growth of the vector, while references to a Node do not. An edit first updates what
 * nodes keep about their styles and children, then drops the cached results of the node and its
 * ancestors. A layout run sizes the root, computes downwards from it and rounds the result if
 * rounding is on. Bad ids come back as error strings.
 */
#include "platform/boxlayout/tree.hpp"

#include <fmt/format.h>

#include "impl.hpp"
#include "resolve.hpp"

namespace platform::boxlayout {
namespace {
// The raw id is printed in hex, so slot 5 of generation 1 reads 0x100000005.
std::string invalid_node(NodeId id) { return fmt::format("invalid node id {:#x}", id.raw); }

// The generation tells a recycled slot from its former node: an id for slot 4, generation 1 finds
// nothing once slot 4 holds generation 2. The alive check covers slots that clear() released,
// whose generation changes only on reuse.
std::optional<std::uint32_t> slot_of(const Tree::Impl& impl, NodeId id) {
  const std::uint32_t i = id.index();
  if (i >= impl.nodes.size()) return std::nullopt;
  const Node& n = impl.nodes[i];
  if (!n.alive || n.generation != id.generation()) return std::nullopt;
  return i;
}

// A dirty node's ancestors are dirty already, so the walk stops at the first one. A new style or
// new children change the items of the node and of its parent too.
// A percentage flex basis is of the node's main axis, either one as far as the child knows; a child
// with an aspect ratio may take its size from one it is stretched to along either axis.
void refresh_children_axes(Tree::Impl& impl, std::uint32_t i) {
  Node& n = impl.nodes[i];
  // The flags are only ever or-ed in below, so without this reset the needs of a removed child
  // would stick.
  n.children_use_axes = {};
  for (const std::uint32_t c : n.children) {
    const Node& child = impl.nodes[c];
    const bool either = child.style.flex_basis.kind == Dimension::Kind::Percent || child.style.aspect_ratio.has_value();
    n.children_use_axes.width = n.children_use_axes.width || child.uses_parent_axes.width || either;
    n.children_use_axes.height = n.children_use_axes.height || child.uses_parent_axes.height || either;
  }
}

void dirty_upwards(Tree::Impl& impl, std::uint32_t i, bool restyled) {
  // NodeCache::clear() leaves items_kept alone, so a restyle must drop it here. A plain content
  // change keeps the items and loses just the results.
  if (restyled) {
    impl.nodes[i].cache.items_kept = false;
    if (const auto parent = impl.nodes[i].parent) impl.nodes[*parent].cache.items_kept = false;
  }
  for (std::optional<std::uint32_t> at = i; at; at = impl.nodes[*at].parent) {
    Node& n = impl.nodes[*at];
    const bool was_dirty = n.dirty;
    n.dirty = true;
    n.cache.clear();
    // The starting node never ends the walk, even if it was dirty, so its parent is visited too.
    if (was_dirty && *at != i) return;
  }
}
}  // namespace

Tree::Impl::Impl() = default;
Tree::Impl::~Impl() = default;

Tree::Tree() : impl_(std::make_unique<Impl>()) {}
// The destructor and the moves are defaulted here because destroying the owned Impl needs its full
// definition.
Tree::~Tree() = default;
Tree::Tree(Tree&&) noexcept = default;
Tree& Tree::operator=(Tree&&) noexcept = default;

void Tree::reserve(std::size_t nodes) { impl_->nodes.reserve(nodes); }

NodeId Tree::new_leaf(Style style) {
  std::uint32_t i;
  if (!impl_->free_slots.empty()) {
    i = impl_->free_slots.back();
    impl_->free_slots.pop_back();
    Node& n = impl_->nodes[i];
    // Read before the record is reset, which would put it back to 1. The count runs up to
    // 2147483647 and then returns to 1, so it is never 0.
    const std::uint32_t generation = n.generation >= (1u << 31) - 1 ? 1 : n.generation + 1;
    // A recycled slot keeps the storage of its flex items, so that steady frames allocate nothing.
    auto flex_items = std::move(n.flex_items);
    // The fresh record has items_kept off, so the storage carried over is not mistaken for this
    // node's items.
    n = Node{};
    n.generation = generation;
    n.flex_items = std::move(flex_items);
  } else {
    i = static_cast<std::uint32_t>(impl_->nodes.size());
    // Growth may move every node: hold no Node reference across this call.
    impl_->nodes.emplace_back();
  }
  Node& n = impl_->nodes[i];
  n.alive = true;
  n.style = std::move(style);
  // No dirty_upwards() is needed, since a new record starts dirty and has no parent.
  style_changed(n);
  return impl_->id_of(i);
}

// All children are checked before the node is made, so a refused call leaves no stray node behind.
// Unlike set_children(), this does not take children away from another parent.
std::expected<NodeId, std::string> Tree::new_with_children(Style style, std::span<const NodeId> children) {
  for (const NodeId c : children) {
    const auto slot = slot_of(*impl_, c);
    if (!slot) return std::unexpected(invalid_node(c));
    if (impl_->nodes[*slot].parent) return std::unexpected(fmt::format("node {:#x} already has a parent", c.raw));
  }
  const NodeId id = new_leaf(std::move(style));
  const auto result = set_children(id, children);
  if (!result) return std::unexpected(result.error());
  return id;
}

void Tree::clear() {
  for (std::uint32_t i = 0; i < impl_->nodes.size(); ++i) {
    Node& n = impl_->nodes[i];
    // Slots already dead are on the free list and must not be added twice.
    if (!n.alive) continue;
    n.alive = false;
    n.children.clear();
    n.parent.reset();
    impl_->free_slots.push_back(i);
  }
}

// A slot is either alive or on the free list, so 10 slots with 4 free make 6 nodes.
std::size_t Tree::node_count() const { return impl_->nodes.size() - impl_->free_slots.size(); }

// The pointer leads into the node vector, so creating a node may invalidate it.
std::expected<const Style*, std::string> Tree::style(NodeId node) const {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  return &impl_->nodes[*slot].style;
}

std::expected<void, std::string> Tree::set_style(NodeId node, Style style) {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  Node& n = impl_->nodes[*slot];
  // An equal style keeps every cached result.
  if (n.style == style) return {};
  n.style = std::move(style);
  style_changed(n);
  // Runs after style_changed(), because it reads the flags the child keeps from its style.
  if (n.parent) refresh_children_axes(*impl_, *n.parent);
  dirty_upwards(*impl_, *slot, true);
  return {};
}

std::expected<void, std::string> Tree::set_children(NodeId node, std::span<const NodeId> children) {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  // Every id is resolved before anything changes, so an error leaves the tree as it was.
  std::vector<std::uint32_t> slots;
  slots.reserve(children.size());
  for (const NodeId c : children) {
    const auto child = slot_of(*impl_, c);
    if (!child) return std::unexpected(invalid_node(c));
    if (*child == *slot) return std::unexpected(fmt::format("node {:#x} cannot be its own child", c.raw));
    slots.push_back(*child);
  }
  Node& n = impl_->nodes[*slot];
  // Going from [a, b] to [b, c], both a and b are detached here and b is attached again below; a
  // stays alive without a parent.
  for (const std::uint32_t old : n.children) {
    if (impl_->nodes[old].parent == *slot) impl_->nodes[old].parent.reset();
  }
  for (const std::uint32_t c : slots) {
    Node& child = impl_->nodes[c];
    // A child of another node moves over, and its former parent loses it and is laid out anew.
    if (child.parent && *child.parent != *slot) {
      auto& siblings = impl_->nodes[*child.parent].children;
      std::erase(siblings, c);
      refresh_children_axes(*impl_, *child.parent);
      dirty_upwards(*impl_, *child.parent, true);
    }
    child.parent = *slot;
  }
  n.children = std::move(slots);
  refresh_children_axes(*impl_, *slot);
  dirty_upwards(*impl_, *slot, true);
  return {};
}

// Meant for changes the styles do not show, such as measured content; kept flex items survive it.
std::expected<void, std::string> Tree::mark_dirty(NodeId node) {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  dirty_upwards(*impl_, *slot, false);
  return {};
}

std::expected<std::size_t, std::string> Tree::child_count(NodeId node) const {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  return impl_->nodes[*slot].children.size();
}

std::expected<NodeId, std::string> Tree::child_at(NodeId node, std::size_t index) const {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  const auto& children = impl_->nodes[*slot].children;
  if (index >= children.size()) {
    return std::unexpected(fmt::format("child index {} out of bounds for node {:#x} with {} children", index,
                                       node.raw, children.size()));
  }
  return impl_->id_of(children[index]);
}

std::expected<void, std::string> Tree::compute_layout(NodeId root, Size<AvailableSpace> available,
                                                      const MeasureFunction* measure) {
  const auto slot = slot_of(*impl_, root);
  if (!slot) return std::unexpected(invalid_node(root));
  impl_->measure = measure;
  // The root is block-level: an auto width fills the available width.
  Size<std::optional<float>> known{};
  const Style& root_style = impl_->nodes[*slot].style;
  if (root_style.size.width.is_auto() && available.width.is_definite() && root_style.display != Display::None) {
    const auto margin = [&](LengthPercentageAuto m) {
      return m.kind == LengthPercentageAuto::Kind::Length   ? m.value
             : m.kind == LengthPercentageAuto::Kind::Percent ? detail::percent_of(available.width.value, m.value)
                                                             : 0.0f;
    };
    // With 800 available, margins of 10 and 5% leave 800 - 10 - 40 = 750; a maximum of 600 then
    // gives 600.
    float w = available.width.value - margin(root_style.margin.left) - margin(root_style.margin.right);
    const auto bound = [&](Dimension d) -> std::optional<float> {
      if (d.kind == Dimension::Kind::Length) return d.value;
      if (d.kind == Dimension::Kind::Percent) return detail::percent_of(available.width.value, d.value);
      return std::nullopt;
    };
    if (const auto mx = bound(root_style.max_size.width)) w = std::min(w, *mx);
    // Applied after the maximum so that the minimum wins: a maximum of 600 and a minimum of 700
    // give 700.
    if (const auto mn = bound(root_style.min_size.width)) w = std::max(w, *mn);
    known.width = std::max(0.0f, w);
  }
  // The height stays unknown even when the available height is definite; only the width is filled.
  const LayoutInput input{.known = known,
                          .parent_size = {available.width.as_definite(), available.height.as_definite()},
                          .available = available,
                          .mode = RunMode::PerformLayout,
                          .sizing = SizingMode::InherentSize,
                          .collapsible = false};
  impl_->compute(*slot, input);
  impl_->set_location(*slot, {0, 0});
  // The callback is borrowed for this run only, so the pointer must not outlive it.
  impl_->measure = nullptr;
  if (impl_->rounding) round_layout(*impl_, *slot, {0, 0}, {0, 0});
  return {};
}

std::expected<Layout, std::string> Tree::layout(NodeId node) const {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  const Node& n = impl_->nodes[*slot];
  return impl_->rounding ? n.rounded : n.unrounded;
}

std::expected<Layout, std::string> Tree::unrounded_layout(NodeId node) const {
  const auto slot = slot_of(*impl_, node);
  if (!slot) return std::unexpected(invalid_node(node));
  return impl_->nodes[*slot].unrounded;
}

// Switching this on rounds nothing by itself: layout() then returns the boxes rounded by the last
// run that had it on.
void Tree::set_rounding(bool on) { impl_->rounding = on; }
bool Tree::rounding() const { return impl_->rounding; }
// Counts over the tree's whole life; clear() does not reset it.
std::uint64_t Tree::measure_calls() const { return impl_->measure_calls; }
std::uint64_t Tree::computations() const { return impl_->computations; }
}  // namespace platform::boxlayout
