#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quorvel_layout/node_map.hpp"

namespace quorvel_compositor::render::retenido {
using quorvel_layout::LayoutNodeId;

/// What mounting keeps from one frame to the next; every vector is reused as an allocation.
struct RetainedLayout {
  /// The layout node of every arena node of the last mount, pre-order.
  std::vector<LayoutNodeId> node_ids;
  /// The number of children of every view of the last tree, pre-order.
  std::vector<std::size_t> shape;
  /// The measure signature of every arena node of the last mount.
  std::vector<std::optional<std::uint64_t>> signatures;
  std::vector<std::size_t> spare_shape;
  std::vector<std::optional<std::uint64_t>> spare_signatures;
  /// Collects child layout nodes while mounting.
  std::vector<LayoutNodeId> spare_children;
  LayoutNodeId root{};
};

/// Installs a new shape and signatures, keeping the old vectors as the spares.
inline void intercambiar_retenido(RetainedLayout& retained, std::vector<std::size_t>& shape,
                                  std::vector<std::optional<std::uint64_t>>& signatures) {
  retained.shape.swap(shape);
  retained.signatures.swap(signatures);
  retained.spare_shape.swap(shape);
  retained.spare_signatures.swap(signatures);
}
}  // namespace quorvel_compositor::render::retenido
