#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/boxlayout/tree.hpp"

namespace platform::boxlayout {
enum class RunMode : std::uint8_t { PerformLayout, ComputeSize };
enum class SizingMode : std::uint8_t { ContentSize, InherentSize };

/// Collapsible vertical margins: the largest positive and the most negative adjoining margin.
struct MarginSet {
  float positive = 0;
  float negative = 0;
  static MarginSet of(float m) { return m >= 0 ? MarginSet{m, 0} : MarginSet{0, m}; }
  MarginSet with(MarginSet o) const { return {std::max(positive, o.positive), std::min(negative, o.negative)}; }
  float resolve() const { return positive + negative; }
  friend bool operator==(const MarginSet&, const MarginSet&) = default;
};

struct LayoutInput {
  Size<std::optional<float>> known{};
  Size<std::optional<float>> parent_size{};
  /// Known dimensions that the node takes as its size but that stay indefinite for the percentages
  /// of its children (a flexed size in a container without a definite size, an unstretched cross size).
  Size<bool> indefinite{};
  Size<AvailableSpace> available{};
  RunMode mode = RunMode::PerformLayout;
  SizingMode sizing = SizingMode::InherentSize;
  /// The node's vertical margins may collapse with its children's (a block in a block container).
  bool collapsible = false;
  friend bool operator==(const LayoutInput&, const LayoutInput&) = default;
};

struct LayoutOutput {
  Size<float> size{};
  std::optional<float> first_baseline{};
  /// Margins that collapsed out through the node's top and bottom edges (its own included).
  MarginSet top_margin{};
  MarginSet bottom_margin{};
  bool collapses_through = false;
};

struct CacheEntry {
  LayoutInput input{};
  LayoutOutput output{};
};

/// One final layout and up to sixteen size-only results.
struct NodeCache {
  std::optional<CacheEntry> final_layout{};
  std::array<std::optional<CacheEntry>, 16> sizes{};
  std::size_t next = 0;
  void clear() {
    final_layout.reset();
    for (auto& s : sizes) s.reset();
    next = 0;
  }
};

struct Node {
  Style style{};
  std::vector<std::uint32_t> children{};
  std::optional<std::uint32_t> parent{};
  std::uint32_t generation = 1;
  bool alive = false;
  NodeCache cache{};
  Layout unrounded{};
  Layout rounded{};
  /// The box or one inside it changed since the last rounding pass.
  bool round_dirty = true;
  /// The parent's absolute positions (unrounded, rounded) the last rounding started from.
  Point<float> rounded_from{};
  Point<float> rounded_from_rounded{};
};

struct Tree::Impl {
  std::vector<Node> nodes;
  std::vector<std::uint32_t> free_slots;
  bool rounding = true;
  const MeasureFunction* measure = nullptr;
  std::uint64_t measure_calls = 0;
  std::uint64_t computations = 0;
  std::uint32_t depth = 0;    ///< nesting of compute calls on the current stack chain

  Node& at(std::uint32_t i) { return nodes[i]; }
  const Node& at(std::uint32_t i) const { return nodes[i]; }
  NodeId id_of(std::uint32_t i) const {
    return NodeId{(static_cast<std::uint64_t>(nodes[i].generation) << 32) | i};
  }

  /// Lays out (or sizes) one node, answering from its cache when it can.
  LayoutOutput compute(std::uint32_t node, const LayoutInput& input);
  void set_location(std::uint32_t node, Point<float> location) {
    Node& n = nodes[node];
    if (n.unrounded.location != location) n.round_dirty = true;
    n.unrounded.location = location;
  }
};

LayoutOutput compute_leaf(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_flexbox(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);
LayoutOutput compute_block(Tree::Impl& tree, std::uint32_t node, const LayoutInput& input);
/// Where a block container's absolutely positioned child would have stood in flow.
struct StaticPosition {
  std::uint32_t child = 0;
  float y = 0;
};

/// Lays out the absolutely positioned children of a container whose border box is `size`; a block
/// container passes the static block positions of its children.
void layout_absolute_children(Tree::Impl& tree, std::uint32_t node, Size<float> size,
                              std::span<const StaticPosition> static_positions = {});
void round_layout(Tree::Impl& tree, std::uint32_t node, Point<float> parent_abs, Point<float> parent_rounded_abs);
}  // namespace platform::boxlayout
