#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvel_compositor/flag_set.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_layout/node_map.hpp"

namespace quorvel_compositor {
using quorvel_layout::LayoutNodeId;

/// One view of the arena, in pre-order: a node is followed by its whole subtree.
template <class Msg>
struct MountedNode : NodeFields<Msg>, RareFields<Msg> {
  /// The memo's identity when the view carried one; its subtree is spliced in later.
  std::optional<MemoKey> memo;
  LayoutNodeId layout_node{};
  /// One past the last node of this node's subtree.
  std::size_t subtree_end = 0;
  /// A recorded scene painted under the node's own content.
  std::shared_ptr<platform::vector::Scene> underlay;
  bool has_layout_builder = false;
};

/// What the repaint cache reads of one mounted node to prove a boundary unchanged, kept beside the
/// arena so that the proof reads a few bytes a node instead of the node.
struct PaintDigest {
  enum class Flag : std::uint8_t {
    /// The node draws something a recording cannot hold.
    Uncacheable = 1,
    /// The node's drawing depends on its absolute position, not only on its rectangle's size.
    Absolute = 2,
  };

  /// Hash of every field that changes what the node paints, its rectangle aside.
  std::uint64_t hash = 0;
  LayoutNodeId layout_node{};
  /// The node's `subtree_end` minus its index.
  std::uint32_t extent = 0;
  FlagSet<Flag> flags;
  friend bool operator==(const PaintDigest&, const PaintDigest&) = default;
};

/// A mounted view tree: the arena and the tables the leaf measure function reads.
template <class Msg>
struct Mounted {
  std::vector<MountedNode<Msg>> nodes;
  /// One per node, in arena order, while it describes the nodes: mounting makes it, and every
  /// compositor step that changes a mounted node's painted fields or the arena's shape keeps it.
  /// Code that changes a node otherwise calls `render::cache::refresh_paint_digest`, or empties
  /// it, which has every boundary hashed from its nodes.
  std::vector<PaintDigest> paint_digests;
  /// Every view whose text has no coloured runs.
  quorvel_layout::NodeMap<TextMeasure> text_measures;
  quorvel_layout::NodeMap<IntrinsicSize> intrinsic_sizes;
  LayoutNodeId root{};
};
}  // namespace quorvel_compositor
