/*
 * Paints a circle that grows from the touch point while it fades, clipped to the node's rounded
 * rectangle. Progress is computed from the time passed in at each call, so nothing has to be
 * advanced between frames.
 */
#include "quorvel_compositor/render/ripple.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/vector/geom/shapes.hpp"

namespace quorvel_compositor::render::ripple {
namespace geom = platform::vector::geom;

float Splash::raw(Instant now) const {
  // Without a duration the splash is already over; this also avoids dividing by zero below.
  if (duration <= Duration::zero()) return 1.0f;
  using Seconds = std::chrono::duration<float>;
  // A time before the start counts as no progress rather than a negative one.
  const Duration elapsed = now > start ? now - start : Duration::zero();
  return std::min(std::chrono::duration_cast<Seconds>(elapsed).count() /
                      std::chrono::duration_cast<Seconds>(duration).count(),
                  1.0f);
}

void paint_splash(Scene& scene, const Splash& splash, const Rect& rect, double radius,
                  const std::optional<std::array<double, 4>>& corner_radii, Instant now) {
  const double cx = static_cast<double>(rect.x) + splash.x;
  const double cy = static_cast<double>(rect.y) + splash.y;
  const double x0 = rect.x;
  const double y0 = rect.y;
  const double x1 = x0 + rect.w;
  const double y1 = y0 + rect.h;
  double full = 0;
  for (const double px : {x0, x1}) {
    // The farthest corner sets the final radius, so the full circle covers the rectangle: a touch
    // in the corner of a 30×40 one needs 50.
    for (const double py : {y0, y1}) full = std::max(full, std::hypot(px - cx, py - cy));
  }
  const float t = splash.raw(now);
  const double r = static_cast<double>(splash.easing ? splash.easing(t) : t) * full;
  if (!(r > 0)) return;
  Color color = splash.color;
  // The fade follows raw time, not the easing, so at t = 1 the alpha is 0 and nothing is drawn
  // even if the eased radius is still large.
  color.a *= 1.0f - t;
  if (!(color.a > 0)) return;
  const auto radii = corner_radii ? geom::RoundedRectRadii{(*corner_radii)[0], (*corner_radii)[1],
                                                           (*corner_radii)[2], (*corner_radii)[3]}
                                  : geom::RoundedRectRadii::all(radius);
  scene.push_layer(platform::vector::BlendMode{}, 1.0f, geom::Affine::identity(),
                   geom::RoundedRect::make(geom::Rect{x0, y0, x1, y1}, radii));
  scene.fill(platform::vector::Fill::NonZero, geom::Affine::identity(), color, std::nullopt,
             geom::Circle{{cx, cy}, r});
  scene.pop_layer();
}
}  // namespace quorvel_compositor::render::ripple
