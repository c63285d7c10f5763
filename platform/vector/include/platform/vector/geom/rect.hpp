#pragma once

#include <algorithm>

#include "platform/vector/geom/point.hpp"

namespace platform::vector::geom {
/// An axis-aligned rectangle from (x0, y0) to (x1, y1); normalised when x0 <= x1 and y0 <= y1.
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  friend constexpr bool operator==(const Rect&, const Rect&) = default;

  static constexpr Rect from_origin_size(Point origin, double width, double height) {
    return {origin.x, origin.y, origin.x + width, origin.y + height};
  }
  static constexpr Rect from_points(Point a, Point b) { return Rect{a.x, a.y, b.x, b.y}.normalized(); }

  constexpr double width() const { return x1 - x0; }
  constexpr double height() const { return y1 - y0; }
  constexpr Point origin() const { return {x0, y0}; }
  constexpr Point center() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
  constexpr bool is_empty() const { return !(x1 > x0 && y1 > y0); }
  /// The same area with the corners swapped where a width or height was negative.
  constexpr Rect normalized() const {
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  }
  /// The smallest rectangle holding both (both taken normalised).
  constexpr Rect union_with(const Rect& o) const {
    const Rect a = normalized();
    const Rect b = o.normalized();
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  }
  /// The overlap, empty (zero size at a corner) when they do not meet.
  constexpr Rect intersect(const Rect& o) const {
    const double nx0 = std::max(x0, o.x0);
    const double ny0 = std::max(y0, o.y0);
    return {nx0, ny0, std::max(nx0, std::min(x1, o.x1)), std::max(ny0, std::min(y1, o.y1))};
  }
  /// Moves every side inwards by `d` (a negative `d` grows the rectangle).
  constexpr Rect inset(double d) const { return {x0 + d, y0 + d, x1 - d, y1 - d}; }
  constexpr bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
};
}  // namespace platform::vector::geom
