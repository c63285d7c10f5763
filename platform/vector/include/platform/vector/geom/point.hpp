#pragma once

#include <cmath>

namespace platform::vector::geom {
/// A displacement in 2D.
struct Vec2 {
  double x = 0.0;
  double y = 0.0;
  friend constexpr bool operator==(const Vec2&, const Vec2&) = default;
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(double s) const { return {x * s, y * s}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr double dot(Vec2 o) const { return x * o.x + y * o.y; }
  /// z of the 3D cross product; positive when `o` turns counter-clockwise in y-up space.
  constexpr double cross(Vec2 o) const { return x * o.y - y * o.x; }
  double length() const { return std::hypot(x, y); }
};

/// A position in 2D.
struct Point {
  double x = 0.0;
  double y = 0.0;
  friend constexpr bool operator==(const Point&, const Point&) = default;
  constexpr Point operator+(Vec2 v) const { return {x + v.x, y + v.y}; }
  constexpr Point operator-(Vec2 v) const { return {x - v.x, y - v.y}; }
  constexpr Vec2 operator-(Point o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 to_vec2() const { return {x, y}; }
  /// The point at parameter t on the segment from this point to `o`.
  constexpr Point lerp(Point o, double t) const { return {x + (o.x - x) * t, y + (o.y - y) * t}; }
  double distance(Point o) const { return (*this - o).length(); }
};
}  // namespace platform::vector::geom
