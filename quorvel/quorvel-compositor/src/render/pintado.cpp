/*
 * Works out the geometry of a node's rounded box and transform, and paints the masks that cut its
 * content. paint_mask_close opens a mask layer, draws the first image and combines the further
 * ones with it through draw_mask_layer, then pops the layer to apply the result. draw_mask_layer
 * turns a placement into a tile size and start positions and fills one image per tile. The
 * caller's MaskBudget is shared by all these fills and limits their total number.
 */
#include "quorvel_compositor/render/pintado.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel_compositor::render::geometria {
// Insets the box by d on each side and reduces the radii by as much, which keeps the inner curve
// concentric with the outer one. Radii are then capped at half the shorter side: a 100×40 box with
// radius 30 and d = 2 becomes 96×36, and its radius goes from 28 down to 18. A negative d grows
// both box and radii.
platform::vector::geom::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                               const std::optional<std::array<double, 4>>& corner_radii, double d) {
  namespace geom = platform::vector::geom;
  std::array<double, 4> r{radius, radius, radius, radius};
  if (corner_radii) r = *corner_radii;
  for (double& v : r) v = std::max(0.0, v - d);
  // An inset larger than half a side makes the edges cross; normalising swaps them back so that
  // the width and height used for the cap are not negative.
  const geom::Rect rect = geom::Rect{x0 + d, y0 + d, x1 - d, y1 - d}.normalized();
  const double half = std::min(rect.width(), rect.height()) / 2;
  for (double& v : r) v = std::min(v, half);
  return geom::RoundedRect{rect, {r[0], r[1], r[2], r[3]}};
}
}  // namespace quorvel_compositor::render::geometria

namespace quorvel_compositor::render::pintado {
namespace vec = platform::vector;

std::optional<geom::Affine> resolve_node_transform(const std::optional<geom::Affine>& transform,
                                                   const std::optional<std::array<double, 2>>& translate_fraction,
                                                   const std::optional<TransformOrigin>& origin,
                                                   const geom::Rect& rect) {
  if (!transform && !translate_fraction) return std::nullopt;
  geom::Affine a = transform.value_or(geom::Affine::identity());
  const double w = rect.width();
  const double h = rect.height();
  if (translate_fraction) {
    // Added straight to the translation part, so the shift is not itself rotated or scaled by the
    // transform: a fraction of 0.5 on a node 200 wide moves it 100.
    a.e += w * (*translate_fraction)[0];
    a.f += h * (*translate_fraction)[1];
  }
  const TransformOrigin o = origin.value_or(TransformOrigin{});
  const geom::Vec2 p{rect.x0 + o.offset[0] + w * o.fraction[0], rect.y0 + o.offset[1] + h * o.fraction[1]};
  // Read from right to left: the pivot is moved to zero, the transform applied, and the pivot
  // moved back, so under pure rotation or scaling the pivot stays where it is.
  return geom::Affine::translate(p) * a * geom::Affine::translate({-p.x, -p.y});
}

namespace {
// Insets are in the order top, right, bottom, left. When they exceed the box, it collapses to zero
// size at its inset left or top edge instead of turning inside out.
geom::Rect shrink(const geom::Rect& r, const std::optional<std::array<float, 4>>& insets) {
  if (!insets) return r;
  geom::Rect out{r.x0 + (*insets)[3], r.y0 + (*insets)[0], r.x1 - (*insets)[1], r.y1 - (*insets)[2]};
  out.x1 = std::max(out.x1, out.x0);
  out.y1 = std::max(out.y1, out.y0);
  return out;
}

double resolve_length(const MaskLength& l, double extent) {
  switch (l.kind) {
    case MaskLength::Kind::Px: return l.value;
    case MaskLength::Kind::Percent: return l.value / 100.0 * extent;
    case MaskLength::Kind::Auto: break;
  }
  return 0;
}

// Cover takes the larger scale and Contain the smaller: a 50×50 image in a 200×100 box becomes
// 200×200 or 100×100. With an explicit size, a single Auto side follows from the other by the
// image's proportions, and two Auto sides mean the natural size.
std::pair<double, double> tile_size(const MaskSize& size, double bw, double bh, double iw, double ih) {
  switch (size.kind) {
    case MaskSize::Kind::Natural: return {iw, ih};
    case MaskSize::Kind::Cover: {
      const double s = std::max(bw / iw, bh / ih);
      return {s * iw, s * ih};
    }
    case MaskSize::Kind::Contain: {
      const double s = std::min(bw / iw, bh / ih);
      return {s * iw, s * ih};
    }
    case MaskSize::Kind::Explicit: break;
  }
  const bool wa = size.width.kind == MaskLength::Kind::Auto;
  const bool ha = size.height.kind == MaskLength::Kind::Auto;
  if (wa && ha) return {iw, ih};
  if (wa) {
    const double th = resolve_length(size.height, bh);
    return {th * iw / ih, th};
  }
  if (ha) {
    const double tw = resolve_length(size.width, bw);
    return {tw, tw * ih / iw};
  }
  return {resolve_length(size.width, bw), resolve_length(size.height, bh)};
}

double start_position(const MaskLength& l, double extent, double tile) {
  // A percentage applies to the space left over, not to the whole extent: 50% with extent 100 and
  // tile 40 gives 30, which centres the tile. If the tile is larger than the box the result is
  // negative.
  if (l.kind == MaskLength::Kind::Percent) return l.value / 100.0 * (extent - tile);
  return resolve_length(l, extent);
}

std::vector<double> positions(double start, double tile, double extent, bool repeat) {
  if (!repeat) return {start};
  double p = start;
  // Steps back by whole tiles until the first one starts at or before the box edge, keeping the
  // phase: start 30 with tile 20 becomes 30 - 2 * 20 = -10. The tile must be greater than zero,
  // which draw_mask_layer checks beforehand.
  if (p > 0) p -= std::ceil(p / tile) * tile;
  std::vector<double> out;
  for (; p < extent && out.size() < kMaxTilesPerAxis; p += tile) out.push_back(p);
  return out;
}

void fill_image(vec::Scene& scene, const vec::ImageBrush& image, const geom::Affine& transform) {
  const geom::Rect full{0, 0, static_cast<double>(image.image.width), static_cast<double>(image.image.height)};
  scene.fill(vec::Fill::NonZero, transform, image, std::nullopt, full);
}
}  // namespace

void draw_mask_layer(vec::Scene& scene, const vec::ImageBrush& image, const geom::Rect& box,
                     const geom::Affine& transform, const std::optional<MaskPlacement>& placement,
                     MaskBudget& budget) {
  // At least 1, because the sizes are divisors below and an empty image would otherwise divide by
  // zero.
  const double iw = std::max<double>(1, image.image.width);
  const double ih = std::max<double>(1, image.image.height);
  const double bw = box.width();
  const double bh = box.height();
  if (!placement) {
    if (budget.left == 0) return;
    budget.left -= 1;
    fill_image(scene, image, transform * geom::Affine{bw / iw, 0, 0, bh / ih, box.x0, box.y0});
    return;
  }
  const auto [tw, th] = tile_size(placement->size, bw, bh, iw, ih);
  // Written as a negation so that NaN sizes are rejected too; tiny tiles would also need a huge
  // number of fills.
  if (!(tw > 0.5 && th > 0.5)) return;
  const auto xs = positions(start_position(placement->x, bw, tw), tw, bw, placement->repeat_x);
  const auto ys = positions(start_position(placement->y, bh, th), th, bh, placement->repeat_y);
  for (const double x : xs) {
    for (const double y : ys) {
      if (budget.left == 0) return;
      budget.left -= 1;
      fill_image(scene, image, transform * geom::Affine{tw / iw, 0, 0, th / ih, box.x0 + x, box.y0 + y});
    }
  }
}

// Must run after the content to be masked is painted, since the mask layer acts on what is already
// there when it is popped.
void paint_mask_close(vec::Scene& scene, const vec::ImageBrush& first,
                      const std::vector<std::pair<vec::ImageBrush, MaskCompose>>& further, const geom::Rect& rect,
                      const geom::Affine& transform, const std::optional<MaskPlacement>& placement,
                      MaskBudget& budget) {
  geom::Rect clip_box = rect;
  geom::Rect origin_box = rect;
  if (!placement) {
    scene.push_luminance_mask_layer(1, transform, rect);
  } else {
    clip_box = shrink(rect, placement->clip);
    origin_box = shrink(rect, placement->origin);
    if (placement->alpha) {
      scene.push_layer({vec::Mix::Normal, vec::Compose::DestIn}, 1, transform, clip_box);
    } else {
      scene.push_luminance_mask_layer(1, transform, clip_box);
    }
  }
  draw_mask_layer(scene, first, origin_box, transform, placement, budget);
  for (const auto& [image, compose] : further) {
    // Add needs no layer of its own: the image is simply drawn over the mask gathered so far.
    if (compose == MaskCompose::Add) {
      draw_mask_layer(scene, image, origin_box, transform, placement, budget);
      continue;
    }
    // Each operator combines this image with the mask gathered so far. Where that mask has alpha
    // 0.8 and the image 0.5, DestOut leaves 0.8 * 0.5 = 0.4, SrcIn gives 0.5 * 0.8 = 0.4, and Xor
    // gives 0.8 * 0.5 + 0.5 * 0.2 = 0.5.
    const vec::Compose op = compose == MaskCompose::Subtract    ? vec::Compose::DestOut
                            : compose == MaskCompose::Intersect ? vec::Compose::SrcIn
                                                                : vec::Compose::Xor;
    scene.push_layer({vec::Mix::Normal, op}, 1, transform, clip_box);
    draw_mask_layer(scene, image, origin_box, transform, placement, budget);
    scene.pop_layer();
  }
  scene.pop_layer();
}
}  // namespace quorvel_compositor::render::pintado
