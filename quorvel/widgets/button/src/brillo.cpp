/*
 * Weighs a colour's channels into one brightness and paints the sheen as a single gradient fill
 * over a rounded rectangle.
 */
#include "quorvel_widget_button/brillo.hpp"

#include <cmath>

#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/shapes.hpp"

namespace quorvel_widget_button {
namespace vec = platform::vector;
namespace geom = platform::vector::geom;

float luma(const vec::Color& c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

void pintar_brillo(vec::Scene& scene, quorvel_compositor::PaintRect r, double radius, float top, float bottom) {
  // The negated comparisons also return on a NaN size, which `r.w <= 0` would let through.
  if (!(r.w > 0) || !(r.h > 0)) return;
  const geom::Rect box = geom::Rect::from_origin_size({r.x, r.y}, r.w, r.h);
  vec::Gradient sheen;
  // Both ends share the same x, so the colour changes only from top to bottom.
  sheen.kind = vec::LinearGradient{{r.x, r.y}, {r.x, static_cast<double>(r.y) + r.h}};
  sheen.stops = {{0.0f, {1, 1, 1, top}}, {0.5f, {1, 1, 1, 0}}, {1.0f, {0, 0, 0, bottom}}};
  // The rounded rectangle clamps the radius to half the smaller side.
  scene.fill(vec::Fill::NonZero, geom::Affine::identity(), sheen, std::nullopt,
             geom::RoundedRect::make(box, std::abs(radius)));
}
}  // namespace quorvel_widget_button
