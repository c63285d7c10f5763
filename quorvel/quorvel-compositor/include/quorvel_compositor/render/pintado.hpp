#pragma once

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/rect.hpp"
#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/render/efectos.hpp"
#include "quorvel_compositor/view_types.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::geometria {
/// The node's rounded rectangle inset by `d`: per-corner radii win over `radius`, every radius is
/// reduced by `d`, floored at 0 and clamped to half the smaller side.
platform::vector::geom::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                               const std::optional<std::array<double, 4>>& corner_radii, double d);
}  // namespace quorvel_compositor::render::geometria

namespace quorvel_compositor::render::pintado {
namespace geom = platform::vector::geom;

/// A backdrop blur the runtime applies under a node after rasterising.
struct BackdropBlur {
  quorvel_layout::Rect rect;
  float sigma = 0;
};
/// A blur or colour-matrix step the runtime applies to a node's rectangle after rasterising.
struct FilterPass {
  FilterOp op;
  quorvel_layout::Rect rect;
};

/// The node's transform about its origin, with the translation by a fraction of its size after it;
/// none when the node has neither a transform nor a translation fraction.
std::optional<geom::Affine> resolve_node_transform(const std::optional<geom::Affine>& transform,
                                                   const std::optional<std::array<double, 2>>& translate_fraction,
                                                   const std::optional<TransformOrigin>& origin,
                                                   const geom::Rect& rect);

/// Most tile positions a mask image draws per axis.
inline constexpr std::size_t kMaxTilesPerAxis = 4096;
/// Most mask tiles drawn by one paint call (one frame's range); further tiles are left out.
inline constexpr std::size_t kMaxMaskTilesPerPaint = 65536;

/// Counts the mask tiles one paint call has drawn, against `kMaxMaskTilesPerPaint`.
struct MaskBudget {
  std::size_t left = kMaxMaskTilesPerPaint;
};

/// Draws one mask image over `box` (stretched without a placement; positioned, sized and tiled
/// with one).
void draw_mask_layer(platform::vector::Scene& scene, const platform::vector::ImageBrush& image, const geom::Rect& box,
                     const geom::Affine& transform, const std::optional<MaskPlacement>& placement,
                     MaskBudget& budget);

/// Draws the node's mask images into a mask layer and pops it; the caller then pops the content
/// layer it opened for the mask.
void paint_mask_close(platform::vector::Scene& scene, const platform::vector::ImageBrush& first,
                      const std::vector<std::pair<platform::vector::ImageBrush, MaskCompose>>& further,
                      const geom::Rect& rect, const geom::Affine& transform,
                      const std::optional<MaskPlacement>& placement, MaskBudget& budget);
}  // namespace quorvel_compositor::render::pintado
