#pragma once

#include <array>
#include <optional>

#include "platform/vector/geom/point.hpp"
#include "platform/vector/geom/rect.hpp"

namespace platform::vector::geom {
/// A 2D affine map [a c e; b d f]: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  double a = 1.0;
  double b = 0.0;
  double c = 0.0;
  double d = 1.0;
  double e = 0.0;
  double f = 0.0;
  friend constexpr bool operator==(const Affine&, const Affine&) = default;

  static constexpr Affine identity() { return {}; }
  static constexpr Affine translate(Vec2 v) { return {1, 0, 0, 1, v.x, v.y}; }
  static constexpr Affine scale(double s) { return {s, 0, 0, s, 0, 0}; }
  static constexpr Affine scale_non_uniform(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  /// Rotation by `radians`, from +x towards +y.
  static Affine rotate(double radians);

  /// The composition that applies `m` first, then this map.
  constexpr Affine operator*(const Affine& m) const {
    return {a * m.a + c * m.b,     b * m.a + d * m.b,     a * m.c + c * m.d,
            b * m.c + d * m.d,     a * m.e + c * m.f + e, b * m.e + d * m.f + f};
  }
  constexpr Point operator*(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
  /// Applies only the linear part (no translation).
  constexpr Vec2 apply_linear(Vec2 v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }

  constexpr double determinant() const { return a * d - b * c; }
  /// The inverse map; none when the map is singular or not finite.
  std::optional<Affine> inverse() const;
  /// True when every coefficient is finite and the map is invertible.
  bool is_invertible() const { return inverse().has_value(); }
  /// The largest factor by which the map stretches any direction.
  double max_scale() const;
  /// The smallest factor by which the map stretches any direction.
  double min_scale() const;
  /// A unit direction the map stretches by `min_scale`.
  Vec2 least_stretched() const;
  /// The bounding box of the mapped rectangle.
  Rect transform_rect_bbox(const Rect& r) const;
  constexpr std::array<double, 6> coefficients() const { return {a, b, c, d, e, f}; }
};
}  // namespace platform::vector::geom
