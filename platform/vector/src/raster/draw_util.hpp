/*
 * Turns encoded styles, colours and gradient references into cairo state and checked pointers, and
 * measures or paints the current path. For a stroke, apply_style has to run before path_box or
 * paint_current_path, since cairo takes the line width, joins and caps from the context. Painting
 * consumes the path, while measuring keeps it, so a caller can measure first and then paint.
 */
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "decode.hpp"
#include "pixel_ops.hpp"
#include "platform/vector/color.hpp"
#include "platform/vector/encoding.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/stroke.hpp"

// Small helpers shared by the rasteriser's draw files.
namespace platform::vector::raster {
using decode::f32;

// Needs at least four words, each the bits of a float.
inline Color color_at(std::span<const std::uint32_t> w) { return {f32(w[0]), f32(w[1]), f32(w[2]), f32(w[3])}; }

inline void apply_style(cairo_t* cr, const Style& style) {
  if (style.flags & style_flags::kStroke) {
    cairo_set_line_width(cr, style.line_width);
    // Two bits each for join and cap; a value that matches neither named case falls to round.
    const auto join = static_cast<geom::Join>((style.flags >> style_flags::kJoinShift) & 3u);
    const auto cap = static_cast<geom::Cap>((style.flags >> style_flags::kCapShift) & 3u);
    cairo_set_line_join(cr, join == geom::Join::Bevel  ? CAIRO_LINE_JOIN_BEVEL
                            : join == geom::Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                        : CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, cap == geom::Cap::Butt     ? CAIRO_LINE_CAP_BUTT
                           : cap == geom::Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_ROUND);
    // The limit is stored as a half float. One that is not finite or is below 1 is replaced by 4.
    const float miter = f16_to_f32(static_cast<std::uint16_t>(style.flags >> style_flags::kMiterShift));
    cairo_set_miter_limit(cr, std::isfinite(miter) && miter >= 1 ? miter : 4.0);
  } else {
    cairo_set_fill_rule(cr, (style.flags & style_flags::kEvenOdd) ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  }
}

inline bool stroking(const Style& style) { return (style.flags & style_flags::kStroke) != 0; }

inline void paint_current_path(cairo_t* cr, const Style& style) {
  if (stroking(style)) {
    // An unusable width paints nothing but still drops the path, as cairo_stroke would.
    if (style.line_width > 0 && std::isfinite(style.line_width)) cairo_stroke(cr);
    else cairo_new_path(cr);
  } else {
    cairo_fill(cr);
  }
}

// The pointer looks into `enc` and lasts only as long as its patches stay put. On success the stop
// range is ordered and within color_stops.
inline std::expected<const RampPatch*, std::string> ramp_patch(const Encoding& enc, std::uint32_t index) {
  if (index >= enc.resources.patches.size()) return std::unexpected("patch index out of range");
  const auto* ramp = std::get_if<RampPatch>(&enc.resources.patches[index]);
  if (!ramp || ramp->stops_begin > ramp->stops_end || ramp->stops_end > enc.resources.color_stops.size()) {
    return std::unexpected("bad gradient ramp");
  }
  return ramp;
}

// Device pixels the current path touches, within the surface.
inline PixelBox path_box(cairo_t* cr, const Style& style, std::uint32_t width, std::uint32_t height) {
  double x0, y0, x1, y1;
  if (stroking(style)) cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
  else cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
  // The extents are in user space, so all four corners are mapped: under a rotation any of them
  // can be the outermost.
  double xs[4] = {x0, x1, x0, x1};
  double ys[4] = {y0, y0, y1, y1};
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    cairo_user_to_device(cr, &xs[i], &ys[i]);
    lx = std::min(lx, xs[i]), ly = std::min(ly, ys[i]), hx = std::max(hx, xs[i]), hy = std::max(hy, ys[i]);
  }
  auto clampi = [](double v, std::uint32_t hi) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  // Rounds outwards to whole pixels: 10.2 to 20.7 becomes 10 to 21.
  return {clampi(std::floor(lx), width), clampi(std::floor(ly), height), clampi(std::ceil(hx), width),
          clampi(std::ceil(hy), height)};
}

inline geom::Affine current_matrix(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}
}  // namespace platform::vector::raster
