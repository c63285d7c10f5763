/*
 * Builds small arenas by hand and turns painted scenes into pixels that tests can compare. Arena
 * stores nodes in pre-order and keeps their rectangles in a separate layout, joined by layout id,
 * so moving a node touches the layout alone. Calls to open and close must pair up, because the end
 * of an open node's subtree is known only at its close. rasterise renders a scene to Pixels, whose
 * probes are compared with the Rgba constants.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/vector/rasteriser.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "support.hpp"

namespace quorvel_compositor::testing {
using Node = MountedNode<Msg>;
using quorvel_layout::Rect;

/// A hand-made arena and its layout: nodes are added in pre-order, `open` ones enclose every node
/// added until their `close`.
struct Arena {
  Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;
  // Indexes of nodes still waiting for their close, innermost last.
  std::vector<std::size_t> open_nodes;

  template <class F>
  std::size_t add(std::optional<Rect> rect, F&& configure) {
    const std::size_t i = mounted.nodes.size();
    // This reference lasts only until the next node is added, as the vector may reallocate. So
    // configure must not add nodes, and callers get an index back.
    Node& n = mounted.nodes.emplace_back();
    n.layout_node = LayoutNodeId{i + 1};
    // A node starts as a leaf: the end is exclusive, and close widens it for nodes with children.
    n.subtree_end = i + 1;
    // Without a rectangle the node has no layout entry at all, which differs from an empty
    // rectangle.
    if (rect) layout.insert(n.layout_node, *rect);
    configure(n);
    return i;
  }
  std::size_t add(std::optional<Rect> rect) {
    return add(rect, [](Node&) {});
  }
  template <class F>
  std::size_t open(std::optional<Rect> rect, F&& configure) {
    const std::size_t i = add(rect, std::forward<F>(configure));
    open_nodes.push_back(i);
    return i;
  }
  std::size_t open(std::optional<Rect> rect) {
    return open(rect, [](Node&) {});
  }
  void close() {
    // Everything added since the matching open belongs to the node: opened at 2 with one child at
    // 3, it ends at 4. There must be an open node left.
    mounted.nodes[open_nodes.back()].subtree_end = mounted.nodes.size();
    open_nodes.pop_back();
  }
  Node& operator[](std::size_t i) { return mounted.nodes[i]; }
  /// Moves the rectangles of [start, end) by (dx, dy).
  void move(std::size_t start, std::size_t end, float dx, float dy) {
    // Rectangles are absolute, so moving a node with its children means passing its whole subtree
    // range. Nodes without a rectangle are skipped.
    for (std::size_t i = start; i < end; ++i) {
      const auto r = layout.get(mounted.nodes[i].layout_node);
      if (r) layout.insert(mounted.nodes[i].layout_node, Rect{r->x + dx, r->y + dy, r->w, r->h});
    }
  }
};

/// Rendered premultiplied RGBA pixels of a scene over a transparent base.
struct Pixels {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    // Rows follow each other without padding, four bytes to a pixel: (2, 1) at width 100 starts at
    // byte 408. The point must lie inside the image.
    const std::size_t o = (static_cast<std::size_t>(y) * width + x) * 4;
    return {data[o], data[o + 1], data[o + 2], data[o + 3]};
  }
  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return at(x, y)[3]; }
};

inline Pixels rasterise(const platform::vector::Scene& scene, std::uint32_t w, std::uint32_t h) {
  // Created on first use and shared by later calls.
  static auto rasteriser = platform::vector::make_rasteriser();
  auto out = (*rasteriser)->render(scene, w, h, Color{0, 0, 0, 0});
  EXPECT_TRUE(out.has_value());
  Pixels p;
  p.width = w;
  if (out) p.data.assign(out->begin(), out->end());
  return p;
}

inline constexpr Color kRed{1, 0, 0, 1};
inline constexpr Color kGreen{0, 1, 0, 1};
inline constexpr Color kBlue{0, 0, 1, 1};
inline constexpr Color kWhite{1, 1, 1, 1};
using Rgba = std::array<std::uint8_t, 4>;
// For opaque colours premultiplied and plain values are the same, so these match the colours
// above.
inline constexpr Rgba kRedPx{255, 0, 0, 255};
inline constexpr Rgba kGreenPx{0, 255, 0, 255};
inline constexpr Rgba kBluePx{0, 0, 255, 255};
inline constexpr Rgba kNone{0, 0, 0, 0};

/// A solid image of `w` × `h` pixels.
inline platform::vector::ImageBrush solid_image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
  return platform::vector::ImageBrush{platform::vector::ImageData::make(std::move(px), w, h)};
}
}  // namespace quorvel_compositor::testing
