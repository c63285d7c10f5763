#pragma once

#include <cstdint>

#include "impl.hpp"

namespace platform::boxlayout {
/// Where an absolutely positioned child is laid out: its containing block (relative to the parent's
/// border box) and, for axes whose insets are both auto, the space its static position is aligned in
/// (relative to the containing block).
struct AbsoluteBlock {
  Point<float> origin{};
  Size<float> size{};
  /// The space (relative to the containing block) that a box aligned between its insets is kept in
  /// where it overflows them: the containing block, or the grid's padding box for a grid area.
  Point<float> fit_origin{};
  Size<float> fit{};
  /// The parent scrolls: a box that overflows its insets may reach past the end of that space.
  bool fit_open_end = false;
  Point<float> static_origin{};
  Size<float> static_space{};
  Size<Align> static_align{Align::Start, Align::Start};
  /// The static position starts the space a box with auto horizontal insets may take (block
  /// containers); otherwise that is the whole containing block.
  bool static_starts_space = false;
  /// The static position's aligned edge bounds the space a box with both insets of an axis auto may
  /// take (flex containers): after a start edge, before an end edge, or twice the nearer side of a
  /// center.
  bool static_edge_bounds_space = false;
};

void layout_absolute_child(Tree::Impl& tree, std::uint32_t child, const AbsoluteBlock& block);

/// Lays out the absolutely positioned children of a flex or block container inside its padding box;
/// `size` is its border box and `border` and `padding` are resolved.
void layout_absolute_children(Tree::Impl& tree, std::uint32_t node, Size<float> size, const Edges<float>& border,
                              const Edges<float>& padding);
}  // namespace platform::boxlayout
