#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include <fmt/format.h>

#include "platform/boxlayout/style.hpp"
#include "platform/boxlayout/tree.hpp"
#include "quorvel_layout/node_map.hpp"

namespace quorvel_layout {
using Style = platform::boxlayout::Style;
using MeasureFunction = platform::boxlayout::MeasureFunction;

/// A node's rectangle in window pixels, relative to the root's top-left corner.
struct Rect {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

/// A failure of the layout engine, with its message.
struct [[nodiscard]] LayoutError {
  std::string message;
  friend bool operator==(const LayoutError&, const LayoutError&) = default;
};
std::string debug_string(const LayoutError& error);

/// The absolute rectangle of every node reached from the root of one layout pass. Handed back to
/// the next pass, it is refilled without allocating while the tree keeps its size.
class ComputedLayout {
 public:
  std::optional<Rect> get(LayoutNodeId node) const {
    const Rect* rect = rects_.find(node);
    return rect != nullptr ? std::optional(*rect) : std::nullopt;
  }
  void insert(LayoutNodeId node, Rect rect) { rects_.insert(node, rect); }
  std::size_t size() const { return rects_.size(); }
  std::size_t capacity() const { return rects_.capacity(); }

  /// Empties the table; one that holds room for more than four times the entries of the last
  /// pass first shrinks to room for twice as many.
  void limpiar();

 private:
  NodeMap<Rect> rects_;
};

/// The window's tree of layout nodes over the box layout engine. Results are rounded to whole pixels.
class LayoutTree {
 public:
  LayoutTree();

  [[nodiscard]] std::expected<LayoutNodeId, LayoutError> leaf(Style style);
  [[nodiscard]] std::expected<LayoutNodeId, LayoutError> node(Style style,
                                                              std::span<const LayoutNodeId> children);
  /// Removes every node; identifiers given out before become invalid.
  void clear();

  /// Lays out the tree under `root` in a definite `width` × `height`; leaves have empty content.
  [[nodiscard]] std::expected<ComputedLayout, LayoutError> compute(LayoutNodeId root, float width,
                                                                   float height);
  /// The same with leaves sized by `measure`; `reuse` is the previous pass's table, refilled.
  [[nodiscard]] std::expected<ComputedLayout, LayoutError> compute_with_measure_reciclando(
      LayoutNodeId root, float width, float height, const MeasureFunction& measure,
      std::optional<ComputedLayout> reuse);

  /// The engine itself, for style changes, dirty marking and child lists of existing nodes.
  platform::boxlayout::Tree& engine() { return tree_; }
  const platform::boxlayout::Tree& engine() const { return tree_; }

 private:
  [[nodiscard]] std::expected<ComputedLayout, LayoutError> run(LayoutNodeId root, float width, float height,
                                                               const MeasureFunction* measure,
                                                               std::optional<ComputedLayout> reuse);

  platform::boxlayout::Tree tree_;
};

/// Stores the absolute rectangle of `node` (placed at its parent's absolute (x, y)) and of every
/// node below it into `out`.
[[nodiscard]] std::expected<void, LayoutError> flatten(const LayoutTree& tree, LayoutNodeId node, float x,
                                                       float y, ComputedLayout& out);
}  // namespace quorvel_layout

template <>
struct fmt::formatter<quorvel_layout::LayoutError> : fmt::formatter<std::string_view> {
  auto format(const quorvel_layout::LayoutError& e, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "motor de layout: {}", e.message);
  }
};
