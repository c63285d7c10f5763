/*
 * Measures and paints what a mounted tree draws outside its ordinary pass: over painters, over
 * subtrees and GPU painters. The functions scan the tree's flat node array, where a subtree is the
 * run from its root up to `subtree_end`, and look rectangles up in the computed layout by
 * `layout_node`. Nothing is kept between calls, so the tree and the layout passed together must
 * match. Handing the first two values of `over_bbox` to the over paint functions as `ox` and `oy`
 * puts that box's corner at the origin.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include <fmt/format.h>

#include "platform/gpu/gpu.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/rango.hpp"

namespace quorvel_compositor::render::capas {
namespace geom = platform::vector::geom;

/// Whether `QUORVEL_DEBUG_OVER` is set to any valid Unicode value; read once.
bool debug_over_enabled();
/// The trace form of an optional layout rectangle.
std::string rect_debug(const std::optional<quorvel_layout::Rect>& rect);

// True for either kind of over content, a painter callback or an over subtree. Layout is not
// consulted, so `over_bbox` can still return none after this returns true.
template <class Msg>
bool has_over_painter(const Mounted<Msg>& mounted) {
  for (const auto& n : mounted.nodes) {
    if (n.over_painter || n.over) return true;
  }
  return false;
}

// Looks only for a painter; `paint_gpu` can still return false when no node with one has a
// rectangle.
template <class Msg>
bool has_gpu_painter(const Mounted<Msg>& mounted) {
  for (const auto& n : mounted.nodes) {
    if (n.gpu_painter) return true;
  }
  return false;
}

/// The corners (x0, y0, x1, y1) of everything drawn in the over layers, shadows included, grown by
/// 8 pixels; none without over content.
template <class Msg>
std::optional<std::array<float, 4>> over_bbox(const Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout) {
  const auto& nodes = mounted.nodes;
  std::optional<std::array<float, 4>> box;
  const auto include = [&](const MountedNode<Msg>& n) {
    const auto r = layout.get(n.layout_node);
    if (!r) return;
    std::array<float, 4> b{r->x, r->y, r->x + r->w, r->y + r->h};
    // The shadow reaches `3 * blur + spread` beyond the shifted rectangle. For corners (10, 10,
    // 110, 60), blur 4, spread 2 and offset (0, 6), the reach is 14 and the box becomes (-4, 2,
    // 124, 80). Taking min and max against the node's own edges keeps a far offset or a negative
    // spread from cutting the node off.
    if (n.shadow) {
      const float e = static_cast<float>(3 * n.shadow->blur + n.shadow->spread);
      const float dx = static_cast<float>(n.shadow->offset[0]);
      const float dy = static_cast<float>(n.shadow->offset[1]);
      b = {std::min(b[0], b[0] + dx - e), std::min(b[1], b[1] + dy - e), std::max(b[2], b[2] + dx + e),
           std::max(b[3], b[3] + dy + e)};
    }
    if (!box) {
      box = b;
    } else {
      *box = {std::min((*box)[0], b[0]), std::min((*box)[1], b[1]), std::max((*box)[2], b[2]),
              std::max((*box)[3], b[3])};
    }
  };
  std::size_t i = 0;
  while (i < nodes.size()) {
    if (nodes[i].over) {
      // Clamped so that the loop below never indexes past the array.
      const std::size_t end = std::min(nodes[i].subtree_end, nodes.size());
      for (std::size_t k = i; k < end; ++k) include(nodes[k]);
      // Skips the nodes just included, nested over subtrees among them; `i + 1` guarantees
      // progress even if `subtree_end` is not past `i`.
      i = std::max(i + 1, nodes[i].subtree_end);
      continue;
    }
    // Outside over subtrees only nodes with an over painter count.
    if (nodes[i].over_painter) include(nodes[i]);
    ++i;
  }
  if (!box) return std::nullopt;
  return std::array<float, 4>{(*box)[0] - 8, (*box)[1] - 8, (*box)[2] + 8, (*box)[3] + 8};
}

/// Calls every over painter with its rectangle moved by (−ox, −oy); whether any was called.
template <class Msg>
bool paint_over_at(platform::vector::Scene& scene, const Mounted<Msg>& mounted,
                   const quorvel_layout::ComputedLayout& layout, quorvel_text::Typesetter& typesetter, float ox,
                   float oy) {
  bool any = false;
  for (const auto& n : mounted.nodes) {
    if (!n.over_painter) continue;
    const auto r = layout.get(n.layout_node);
    // A node without a rectangle is skipped and does not make the result true.
    if (!r) continue;
    (*n.over_painter)(scene, typesetter, PaintRect{r->x - ox, r->y - oy, r->w, r->h});
    any = true;
  }
  return any;
}

/// Paints every outermost over subtree, moved by (−ox, −oy); whether any was painted.
template <class Msg>
bool paint_over_layers_at(platform::vector::Scene& scene, const Mounted<Msg>& mounted,
                          const quorvel_layout::ComputedLayout& layout, quorvel_text::Typesetter& typesetter,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target, float ox,
                          float oy) {
  const bool debug = debug_over_enabled();
  // With `ox` 40, content laid out at x = 50 lands at x = 10.
  const geom::Affine offset = geom::Affine::translate({-static_cast<double>(ox), -static_cast<double>(oy)});
  const auto& nodes = mounted.nodes;
  std::size_t painted = 0;
  std::size_t i = 0;
  while (i < nodes.size()) {
    if (!nodes[i].over) {
      ++i;
      continue;
    }
    if (debug) {
      fmt::print(stderr, "[over] capa #{} idx={} subtree_end={} rect={}\n", painted, i, nodes[i].subtree_end,
                 rect_debug(layout.get(nodes[i].layout_node)));
    }
    // A fresh copy for each layer, so no layer's transform carries over into the next.
    geom::Affine t = offset;
    rango::paint_range(scene, mounted, layout, typesetter, hovered, drop_target, i, nodes[i].subtree_end, t);
    // Counts the layer even when its root has no rectangle, unlike `paint_over_at`.
    ++painted;
    // Nested over subtrees lie inside the range just handed on, so they do not start a layer of
    // their own.
    i = std::max(i + 1, nodes[i].subtree_end);
  }
  if (debug) fmt::print(stderr, "[over] total capas over pintadas: {} (nodos={})\n", painted, nodes.size());
  return painted > 0;
}

/// Calls every GPU painter with the node's rectangle; whether any was called.
template <class Msg>
bool paint_gpu(const Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
               const platform::gpu::Device& device, const platform::gpu::Queue& queue,
               platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& target, std::uint32_t width,
               std::uint32_t height) {
  bool any = false;
  for (const auto& n : mounted.nodes) {
    if (!n.gpu_painter) continue;
    // The rectangle is passed on unshifted, in layout coordinates.
    const auto r = layout.get(n.layout_node);
    if (!r) continue;
    (*n.gpu_painter)(device, queue, encoder, target, PaintRect{r->x, r->y, r->w, r->h}, width, height);
    any = true;
  }
  return any;
}
}  // namespace quorvel_compositor::render::capas
