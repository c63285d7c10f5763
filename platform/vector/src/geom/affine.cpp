/*
 * Builds rotations, inverts maps and measures how far their linear part stretches. The largest and
 * smallest scale are its singular values, whose product is the determinant's magnitude, so the
 * second follows from the first. Maps that cannot be inverted give no inverse, so callers have to
 * test for one.
 */
#include "platform/vector/geom/affine.hpp"

#include <algorithm>
#include <cmath>

namespace platform::vector::geom {
Affine Affine::rotate(double radians) {
  const double s = std::sin(radians);
  const double c = std::cos(radians);
  return {c, s, -s, c, 0, 0};
}

std::optional<Affine> Affine::inverse() const {
  for (const double v : coefficients()) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double det = determinant();
  // A determinant of 1e-310 is not zero, but its reciprocal overflows, so it is refused as well.
  if (det == 0.0 || !std::isfinite(det) || !std::isfinite(1.0 / det)) return std::nullopt;
  const double inv = 1.0 / det;
  return Affine{d * inv, -b * inv, -c * inv, a * inv, (c * f - d * e) * inv, (b * e - a * f) * inv};
}

double Affine::max_scale() const {
  // Largest singular value of the 2×2 linear part.
  const double s1 = a * a + b * b + c * c + d * d;
  const double det = determinant();
  // Scales of 3 and 2 give s1 = 13 and det = 6, so disc = 5 and the result is 3. With equal scales
  // the difference is zero, which rounding could push below it.
  const double disc = std::sqrt(std::max(0.0, s1 * s1 - 4.0 * det * det));
  return std::sqrt((s1 + disc) / 2.0);
}

double Affine::min_scale() const {
  const double s = max_scale();
  return s > 0 ? std::abs(determinant()) / s : 0.0;
}

Vec2 Affine::least_stretched() const {
  // The eigenvector of [p q; q r] = MᵀM for its larger eigenvalue, from the side that does not
  // cancel, turned a quarter.
  const double p = a * a + b * b;
  const double q = a * c + b * d;
  const double r = c * c + d * d;
  const double top = (p + r) / 2 + std::hypot((p - r) / 2, q);
  const Vec2 most = p >= r ? Vec2{top - r, q} : Vec2{q, top - p};
  const double len = std::hypot(most.x, most.y);
  // A uniform scale has no longer axis and leaves len at 0; a fixed unit vector stands in.
  if (!(len > 0) || !std::isfinite(len)) return {0, 1};
  return {-most.y / len, most.x / len};
}

Rect Affine::transform_rect_bbox(const Rect& r) const {
  const Point p[4] = {*this * Point{r.x0, r.y0}, *this * Point{r.x1, r.y0}, *this * Point{r.x0, r.y1},
                      *this * Point{r.x1, r.y1}};
  Rect out{p[0].x, p[0].y, p[0].x, p[0].y};
  for (const Point& q : p) {
    out.x0 = std::min(out.x0, q.x);
    out.y0 = std::min(out.y0, q.y);
    out.x1 = std::max(out.x1, q.x);
    out.y1 = std::max(out.y1, q.y);
  }
  return out;
}
}  // namespace platform::vector::geom
