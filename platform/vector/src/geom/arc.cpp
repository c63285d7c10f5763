/*
 * Turns an arc given by its end points into one given by centre, start angle and sweep, then walks
 * it in equal steps, one cubic a step. The centre is found in a frame at the chord's middle,
 * turned with the ellipse, and rotated back. Nothing here moves the pen, so the path's current
 * point must already be `from`.
 */
#include "arc.hpp"

#include <cmath>
#include <numbers>

namespace platform::vector::geom {
void append_arc(BezPath& path, Point from, Point to, double rx, double ry, double x_rotation, bool large_arc,
                bool sweep) {
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // Has to come before the divisions by the radii below.
  if (rx == 0 || ry == 0) {
    path.line_to(to);
    return;
  }
  const double cphi = std::cos(x_rotation);
  const double sphi = std::sin(x_rotation);
  // Endpoint to centre parameterisation.
  const double dx = (from.x - to.x) / 2;
  const double dy = (from.y - to.y) / 2;
  const double x1 = cphi * dx + sphi * dy;
  const double y1 = -sphi * dx + cphi * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // From (0, 0) to (10, 0) with both radii 3, lambda is 25/9, so the radii grow by 5/3 to 5 and
  // the centre falls on the chord's middle.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0.0;
  // Two ellipses of these radii pass through both points; the flags choose between their centres.
  if (large_arc == sweep) coef = -coef;
  const double cx1 = coef * rx * y1 / ry;
  const double cy1 = -coef * ry * x1 / rx;
  const double cx = cphi * cx1 - sphi * cy1 + (from.x + to.x) / 2;
  const double cy = sphi * cx1 + cphi * cy1 + (from.y + to.y) / 2;

  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double ux = (x1 - cx1) / rx;
  const double uy = (y1 - cy1) / ry;
  const double vx = (-x1 - cx1) / rx;
  const double vy = (-y1 - cy1) / ry;
  const double theta1 = angle(1, 0, ux, uy);
  double dtheta = angle(ux, uy, vx, vy);
  // atan2 gives the short way round; a full turn is added or taken off when the sweep flag asks
  // for the other way, so -90 degrees becomes 270.
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;

  // The small allowance keeps a quarter turn that rounding left slightly too long from being split
  // in two.
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-9)));
  const double step = dtheta / n;
  // Negative for a negative step, so the control points still lie along the direction of travel.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto on_ellipse = [&](double t) {
    const double x = rx * std::cos(t);
    const double y = ry * std::sin(t);
    return Point{cphi * x - sphi * y + cx, sphi * x + cphi * y + cy};
  };
  auto derivative = [&](double t) {
    const double x = -rx * std::sin(t);
    const double y = ry * std::cos(t);
    return Vec2{cphi * x - sphi * y, sphi * x + cphi * y};
  };
  double t = theta1;
  Point p0 = from;
  for (int i = 0; i < n; ++i) {
    const double t1 = t + step;
    // The last piece ends on `to` itself, free of rounding from the angles.
    const Point p3 = i == n - 1 ? to : on_ellipse(t1);
    path.curve_to(p0 + derivative(t) * k, p3 - derivative(t1) * k, p3);
    p0 = p3;
    t = t1;
  }
}
}  // namespace platform::vector::geom
