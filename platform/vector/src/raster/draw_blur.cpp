/*
 * Paints a rounded rectangle in a single colour, sharp or blurred. The bounds of the draw's points
 * give the rectangle, and its data words give the colour, corner radius and sigma. Without blur
 * the shape is filled as a path. Otherwise its coverage is computed into an alpha mask, and cairo
 * paints the colour through that mask.
 */
#include "cairo_rasteriser.hpp"

#include <algorithm>
#include <cmath>

#include "draw_util.hpp"
#include "platform/vector/geom/shapes.hpp"

namespace platform::vector::raster {
// Leaves the matrix and source of `cr` changed on return. Bad points, an empty rect or a failed
// mask surface draw nothing.
void CairoRasteriser::paint_blur(cairo_t* cr, const decode::Draw& d) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (std::size_t i = 0; i + 1 < d.path_data.size(); i += 2) {
    const double x = f32(d.path_data[i]);
    const double y = f32(d.path_data[i + 1]);
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  // Written as negations so that a draw without points, whose bounds are still infinite and
  // reversed, stops here too.
  if (!(x1 > x0) || !(y1 > y0)) return;
  const geom::Rect rect{x0, y0, x1, y1};
  const Color c = color_at(d.data);
  const double radius = std::clamp(static_cast<double>(f32(d.data[4])), 0.0, std::min(rect.width(), rect.height()) / 2);
  const double sigma = f32(d.data[5]);
  if (!set_matrix(cr, d.transform)) return;
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
  // A NaN sigma also takes this branch and gives the sharp shape.
  if (!(sigma > 0)) {
    const geom::BezPath path = geom::RoundedRect::make(rect, radius).to_path();
    cairo_new_path(cr);
    for (const geom::PathEl& el : path.elements()) {
      switch (el.verb) {
        case geom::Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
        case geom::Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
        case geom::Verb::Cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
        case geom::Verb::Close: cairo_close_path(cr); break;
        case geom::Verb::Quad: break;
      }
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    return;
  }
  // The mask covers the rect grown by 3σ, at the transform's scale so it stays sharp when magnified.
  constexpr double kMaxMaskSide = 2048;
  const geom::Rect grown = rect.inset(-3 * sigma);
  double scale = std::max(d.transform.max_scale(), 1e-3);
  // A 100x50 rect with sigma 10 grows to 160x110. At scale 2 the mask is 320x220; at scale 20 the
  // width would need 3200, so the scale drops to 12.8.
  scale = std::min({scale, kMaxMaskSide / grown.width(), kMaxMaskSide / grown.height()});
  const int mw = std::max(1, static_cast<int>(std::ceil(grown.width() * scale)));
  const int mh = std::max(1, static_cast<int>(std::ceil(grown.height() * scale)));
  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(mask.get());
  unsigned char* m = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  for (int j = 0; j < mh; ++j) {
    // Samples at pixel centres, hence the half.
    const double y = grown.y0 + (j + 0.5) / scale;
    for (int i = 0; i < mw; ++i) {
      const double x = grown.x0 + (i + 0.5) / scale;
      const double v = blurred_rrect_coverage(rect, radius, sigma, x, y);
      m[static_cast<std::ptrdiff_t>(j) * stride + i] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    }
  }
  cairo_surface_mark_dirty(mask.get());
  // Undoes the sampling: mask pixel i lands at grown.x0 + i / scale in the draw's own space.
  cairo_translate(cr, grown.x0, grown.y0);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  cairo_mask_surface(cr, mask.get(), 0, 0);
}
}  // namespace platform::vector::raster
