#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/paint_digest.hpp"
#include "quorvel_compositor/render/retenido.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::montaje {
using quorvel_layout::LayoutTree;
using retenido::RetainedLayout;

/// The measure signature of a text: 0 for no text or a text with coloured runs (never measured),
/// none for a text with styled spans (measured every frame), else a hash of its measuring inputs
/// that is the same in every frame.
std::optional<std::uint64_t> text_signature(const std::optional<TextSpec>& text);

/// Stops the program when the engine refuses a node, or a recycled identifier does not fit.
[[noreturn]] void mount_failure(const char* what, const std::string& message);

template <class Msg>
std::optional<std::uint64_t> measure_sig_of(const MountedNode<Msg>& node) {
  return text_signature(node.text);
}

/// Appends the number of children of every view of the tree, pre-order.
template <class Msg>
void view_child_counts(const View<Msg>& view, std::vector<std::size_t>& out) {
  out.push_back(view.fields.children.size());
  for (const auto& child : view.fields.children) view_child_counts(child, out);
}

/// Counts every view (first) and every view with a rare part (second).
template <class Msg>
void censo_rec(const View<Msg>& view, std::pair<std::size_t, std::size_t>& counts) {
  ++counts.first;
  if (view.fields.rare) ++counts.second;
  for (const auto& child : view.fields.children) censo_rec(child, counts);
}

/// Mounts one view and its subtree at the end of `arena`; returns its layout node. With a
/// non-empty `recycled`, arena node i reuses `recycled[i]` and only a changed style touches it.
template <class Msg>
LayoutNodeId mount_recursive(LayoutTree& tree, View<Msg> view, std::vector<MountedNode<Msg>>& arena,
                             quorvel_layout::NodeMap<TextMeasure>& texts,
                             quorvel_layout::NodeMap<IntrinsicSize>& intrinsics,
                             std::span<const LayoutNodeId> recycled, std::vector<LayoutNodeId>& child_buffer);

namespace detail {
/// `mount_recursive` consuming the view in place, without moving it into a parameter; with
/// `digests`, appends each node's paint digest in arena order, made while the node is fresh in
/// the cache.
template <class Msg>
LayoutNodeId mount_into(LayoutTree& tree, View<Msg>& view, std::vector<MountedNode<Msg>>& arena,
                        quorvel_layout::NodeMap<TextMeasure>& texts,
                        quorvel_layout::NodeMap<IntrinsicSize>& intrinsics,
                        std::span<const LayoutNodeId> recycled, std::vector<LayoutNodeId>& child_buffer,
                        std::vector<PaintDigest>* digests) {
  auto& fields = view.fields;
  std::unique_ptr<ViewRare<Msg>> rare = std::move(fields.rare);
  const std::size_t i = arena.size();
  {
    MountedNode<Msg>& node = arena.emplace_back();
    static_cast<NodeFields<Msg>&>(node) = std::move(static_cast<NodeFields<Msg>&>(fields));
    if (rare) {
      static_cast<RareFields<Msg>&>(node) = std::move(static_cast<RareFields<Msg>&>(*rare));
      if (rare->memo) node.memo = static_cast<const MemoKey&>(*rare->memo);
      node.has_layout_builder = rare->layout_builder != nullptr;
    }
    // Hashed now, while the node is fresh in the cache; its place in the arena comes at the end.
    if (digests) digests->push_back(cache::detalle::paint_content(node));
  }
  const std::size_t h = child_buffer.size();
  if (!(rare && rare->memo)) {
    for (auto& child : fields.children) {
      const LayoutNodeId id = mount_into(tree, child, arena, texts, intrinsics, recycled, child_buffer, digests);
      child_buffer.push_back(id);
    }
  }

  LayoutNodeId id;
  if (!recycled.empty()) {
    if (i >= recycled.size()) mount_failure("layout recycled", "more views than recycled layout nodes");
    id = recycled[i];
    auto stored = tree.engine().style(id);
    if (!stored) mount_failure("layout recycled", stored.error());
    if (!(**stored == fields.style)) {
      if (auto set = tree.engine().set_style(id, std::move(fields.style)); !set) {
        mount_failure("layout recycled", set.error());
      }
    }
  } else if (child_buffer.size() == h) {
    auto made = tree.leaf(std::move(fields.style));
    if (!made) mount_failure("layout leaf", made.error().message);
    id = *made;
  } else {
    auto made = tree.node(std::move(fields.style), std::span(child_buffer).subspan(h));
    if (!made) mount_failure("layout node", made.error().message);
    id = *made;
  }
  child_buffer.resize(h);

  auto& node = arena[i];
  node.layout_node = id;
  node.subtree_end = arena.size();
  if (rare && rare->intrinsic_size) intrinsics.insert(id, *rare->intrinsic_size);
  if (node.text && !node.text->runs) texts.insert(id, TextMeasure::of(*node.text));
  if (digests) {
    (*digests)[i].layout_node = id;
    (*digests)[i].extent = static_cast<std::uint32_t>(node.subtree_end - i);
  }
  return id;
}
}  // namespace detail

template <class Msg>
LayoutNodeId mount_recursive(LayoutTree& tree, View<Msg> view, std::vector<MountedNode<Msg>>& arena,
                             quorvel_layout::NodeMap<TextMeasure>& texts,
                             quorvel_layout::NodeMap<IntrinsicSize>& intrinsics,
                             std::span<const LayoutNodeId> recycled,
                             std::vector<LayoutNodeId>& child_buffer) {
  return detail::mount_into(tree, view, arena, texts, intrinsics, recycled, child_buffer, nullptr);
}

namespace detail {
/// Mounts the root view into `mounted`, whose nodes, tables and digests are empty.
template <class Msg>
LayoutNodeId mount_root(LayoutTree& tree, View<Msg>& view, Mounted<Msg>& mounted,
                        std::span<const LayoutNodeId> recycled, std::vector<LayoutNodeId>& child_buffer) {
  return mount_into(tree, view, mounted.nodes, mounted.text_measures, mounted.intrinsic_sizes, recycled,
                    child_buffer, &mounted.paint_digests);
}
}  // namespace detail

/// Mounts a view tree with new layout nodes.
template <class Msg>
Mounted<Msg> mount(LayoutTree& tree, View<Msg> view) {
  Mounted<Msg> mounted;
  std::vector<LayoutNodeId> child_buffer;
  mounted.root = detail::mount_root(tree, view, mounted, {}, child_buffer);
  return mounted;
}

/// Mounts a view tree, reusing the last frame's layout nodes when the tree keeps its shape (only
/// changed styles and texts are marked dirty) and the last arena's allocations. The flag tells
/// whether the layout nodes were recycled.
template <class Msg>
std::tuple<Mounted<Msg>, RetainedLayout, bool> mount_incremental_reciclando(
    LayoutTree& tree, View<Msg> view, std::optional<RetainedLayout> retained_in,
    std::optional<Mounted<Msg>> previous) {
  RetainedLayout retained = retained_in ? std::move(*retained_in) : RetainedLayout{};
  retained.spare_shape.clear();
  view_child_counts(view, retained.spare_shape);
  const bool same_shape = retained_in.has_value() && retained.spare_shape == retained.shape;

  Mounted<Msg> mounted = previous ? std::move(*previous) : Mounted<Msg>{};
  mounted.nodes.clear();
  mounted.paint_digests.clear();
  mounted.text_measures.clear();
  mounted.intrinsic_sizes.clear();

  auto& signatures = retained.spare_signatures;
  signatures.clear();
  retained.spare_children.clear();
  bool recycled = false;
  if (same_shape) {
    mounted.root =
        detail::mount_root(tree, view, mounted, std::span<const LayoutNodeId>(retained.node_ids), retained.spare_children);
    for (std::size_t j = 0; j < mounted.nodes.size(); ++j) {
      const auto sig = measure_sig_of(mounted.nodes[j]);
      const bool known =
          j < retained.signatures.size() && sig && retained.signatures[j] && *sig == *retained.signatures[j];
      if (!known) {
        if (auto dirty = tree.engine().mark_dirty(mounted.nodes[j].layout_node); !dirty) {
          mount_failure("layout recycled", dirty.error());
        }
      }
      signatures.push_back(sig);
    }
    recycled = true;
  } else {
    tree.clear();
    mounted.root = detail::mount_root(tree, view, mounted, {}, retained.spare_children);
    retained.node_ids.clear();
    for (const auto& node : mounted.nodes) {
      retained.node_ids.push_back(node.layout_node);
      signatures.push_back(measure_sig_of(node));
    }
  }
  retained.root = mounted.root;
  retenido::intercambiar_retenido(retained, retained.spare_shape, retained.spare_signatures);

  const std::size_t n = std::max<std::size_t>(1, mounted.nodes.size());
  if (mounted.nodes.capacity() > 4 * n) {
    std::vector<MountedNode<Msg>> smaller;
    smaller.reserve(2 * n);
    std::move(mounted.nodes.begin(), mounted.nodes.end(), std::back_inserter(smaller));
    mounted.nodes = std::move(smaller);
    mounted.paint_digests.shrink_to_fit();
  }
  return {std::move(mounted), std::move(retained), recycled};
}
}  // namespace quorvel_compositor::render::montaje
