#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/boxlayout/geometry.hpp"
#include "platform/boxlayout/style.hpp"

namespace platform::boxlayout {
/// A node of a Tree: generation in the high 32 bits (from 1, below 2^31), slot index in the low 32.
struct NodeId {
  std::uint64_t raw = 0;
  std::uint32_t index() const { return static_cast<std::uint32_t>(raw); }
  std::uint32_t generation() const { return static_cast<std::uint32_t>(raw >> 32); }
  friend bool operator==(const NodeId&, const NodeId&) = default;
};

/// A leaf's measured content: its size, without padding or border, and whether it lies on line boxes
/// (text does, even a line of no height), which keep margins from collapsing through the leaf.
struct Measured {
  Size<float> size{};
  bool line_boxes = false;
  Measured() = default;
  Measured(Size<float> content, bool lines = false) : size(content), line_boxes(lines) {}
};

/// Sizes a leaf's content: its known dimensions (already fixed by the style or the parent) and the
/// available space per axis; returns the content measured. It must not call back into the tree being
/// laid out.
using MeasureFunction =
    std::function<Measured(NodeId node, Size<std::optional<float>> known, Size<AvailableSpace> available)>;

/// A tree of styled boxes laid out by flexbox and block rules. Each node caches its results; only
/// nodes marked dirty (and their ancestors) are computed again.
class Tree {
 public:
  Tree();
  ~Tree();
  Tree(Tree&&) noexcept;
  Tree& operator=(Tree&&) noexcept;

  void reserve(std::size_t nodes);
  NodeId new_leaf(Style style);
  /// A node with the given children, which must belong to this tree and have no parent.
  [[nodiscard]] std::expected<NodeId, std::string> new_with_children(Style style, std::span<const NodeId> children);
  /// Removes every node; ids handed out before become invalid.
  void clear();
  std::size_t node_count() const;

  [[nodiscard]] std::expected<const Style*, std::string> style(NodeId node) const;
  /// Replaces the style; an equal style leaves the caches alone.
  [[nodiscard]] std::expected<void, std::string> set_style(NodeId node, Style style);
  [[nodiscard]] std::expected<void, std::string> set_children(NodeId node, std::span<const NodeId> children);
  /// Clears the node's caches and those of every ancestor.
  [[nodiscard]] std::expected<void, std::string> mark_dirty(NodeId node);
  [[nodiscard]] std::expected<std::size_t, std::string> child_count(NodeId node) const;
  [[nodiscard]] std::expected<NodeId, std::string> child_at(NodeId node, std::size_t index) const;

  /// Lays out the tree under `root` for the available space; leaves are measured by `measure`, or
  /// have empty content without one.
  [[nodiscard]] std::expected<void, std::string> compute_layout(NodeId root, Size<AvailableSpace> available,
                                                                const MeasureFunction* measure = nullptr);

  /// The node's box after the last pass, rounded to whole pixels when rounding is on.
  [[nodiscard]] std::expected<Layout, std::string> layout(NodeId node) const;
  /// The node's box before rounding.
  [[nodiscard]] std::expected<Layout, std::string> unrounded_layout(NodeId node) const;
  void set_rounding(bool on);
  bool rounding() const;

  /// Number of measure calls and node computations made so far (for cache tests).
  std::uint64_t measure_calls() const;
  std::uint64_t computations() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
}  // namespace platform::boxlayout
