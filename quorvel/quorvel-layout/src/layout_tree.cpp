/*
 * Builds a node tree through the box layout engine and turns the engine's parent-relative boxes
 * into a table of absolute rectangles. Both compute variants end in run, which has the engine lay
 * out the tree first and then has flatten refill the emptied table from the root down. Engine
 * failures come back as LayoutError values carrying the engine's message.
 */
#include "quorvel_layout/layout_tree.hpp"

#include <utility>

namespace quorvel_layout {
namespace bl = platform::boxlayout;

std::string debug_string(const LayoutError& error) { return "LayoutError(\"" + error.message + "\")"; }

LayoutTree::LayoutTree() { tree_.reserve(16); }

std::expected<LayoutNodeId, LayoutError> LayoutTree::leaf(Style style) {
  return tree_.new_leaf(std::move(style));
}

std::expected<LayoutNodeId, LayoutError> LayoutTree::node(Style style,
                                                          std::span<const LayoutNodeId> children) {
  auto made = tree_.new_with_children(std::move(style), children);
  if (!made) return std::unexpected(LayoutError{std::move(made.error())});
  return *made;
}

void LayoutTree::clear() { tree_.clear(); }

std::expected<ComputedLayout, LayoutError> LayoutTree::compute(LayoutNodeId root, float width, float height) {
  return run(root, width, height, nullptr, std::nullopt);
}

std::expected<ComputedLayout, LayoutError> LayoutTree::compute_with_measure_reciclando(
    LayoutNodeId root, float width, float height, const MeasureFunction& measure,
    std::optional<ComputedLayout> reuse) {
  return run(root, width, height, &measure, std::move(reuse));
}

std::expected<ComputedLayout, LayoutError> LayoutTree::run(LayoutNodeId root, float width, float height,
                                                           const MeasureFunction* measure,
                                                           std::optional<ComputedLayout> reuse) {
  const bl::Size<bl::AvailableSpace> available{bl::AvailableSpace::definite(width),
                                               bl::AvailableSpace::definite(height)};
  if (auto done = tree_.compute_layout(root, available, measure); !done) {
    return std::unexpected(LayoutError{std::move(done.error())});
  }
  // The old table came in by value, so a pass that fails in the engine drops it together with its
  // buckets.
  ComputedLayout table = reuse.has_value() ? std::move(*reuse) : ComputedLayout{};
  // Must come before flatten: insert replaces only the keys it meets, so nodes no longer in the
  // tree would keep their old rectangles. It also needs the last pass's count, still in the table
  // here, to decide on shrinking.
  table.limpiar();
  if (auto flat = flatten(*this, root, 0, 0, table); !flat) return std::unexpected(std::move(flat.error()));
  return table;
}

std::expected<void, LayoutError> flatten(const LayoutTree& tree, LayoutNodeId node, float x, float y,
                                         ComputedLayout& out) {
  const auto& engine = tree.engine();
  auto layout = engine.rounding() ? engine.layout(node) : engine.unrounded_layout(node);
  if (!layout) return std::unexpected(LayoutError{std::move(layout.error())});
  // The engine's location is relative to the parent: a child at (10, 20) under a parent at (100,
  // 50) is stored at (110, 70).
  const float ax = x + layout->location.x;
  const float ay = y + layout->location.y;
  out.insert(node, Rect{ax, ay, layout->size.width, layout->size.height});
  auto count = engine.child_count(node);
  if (!count) return std::unexpected(LayoutError{std::move(count.error())});
  for (std::size_t i = 0; i < *count; ++i) {
    auto child = engine.child_at(node, i);
    if (!child) return std::unexpected(LayoutError{std::move(child.error())});
    // Passes down this node's absolute corner as the child's origin. A failure stops the walk and
    // leaves the entries written so far in out; run then discards that table.
    if (auto done = flatten(tree, *child, ax, ay, out); !done) return done;
  }
  return {};
}
}  // namespace quorvel_layout
