#pragma once

#include <optional>

#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/point.hpp"
#include "platform/vector/geom/rect.hpp"

namespace platform::vector::geom {
/// The cubic control-point factor that approximates a quarter circle.
inline constexpr double kKappa = 0.5522847498;

/// Corner radii, clockwise from the top-left.
struct RoundedRectRadii {
  double top_left = 0.0;
  double top_right = 0.0;
  double bottom_right = 0.0;
  double bottom_left = 0.0;
  friend constexpr bool operator==(const RoundedRectRadii&, const RoundedRectRadii&) = default;
  static constexpr RoundedRectRadii all(double r) { return {r, r, r, r}; }
};

/// A rectangle with four corner radii; `make` normalises the rect and clamps each radius to
/// [0, half the smaller side].
struct RoundedRect {
  Rect rect;
  RoundedRectRadii radii;
  friend constexpr bool operator==(const RoundedRect&, const RoundedRect&) = default;

  static RoundedRect make(const Rect& rect, const RoundedRectRadii& radii);
  static RoundedRect make(const Rect& rect, double radius) { return make(rect, RoundedRectRadii::all(radius)); }
  /// Clockwise outline from the top edge, each corner one cubic.
  BezPath to_path() const;
  /// The rounded rect whose `to_path` is `path`, each point within `tolerance`; none for any other
  /// path.
  static std::optional<RoundedRect> from_path(const BezPath& path, double tolerance);
};

/// The rectangle as a closed clockwise path of four lines.
BezPath rect_to_path(const Rect& rect);

/// An axis-aligned ellipse.
struct Ellipse {
  Point center;
  double radius_x = 0.0;
  double radius_y = 0.0;
  friend constexpr bool operator==(const Ellipse&, const Ellipse&) = default;
  static constexpr Ellipse from_rect(const Rect& r) {
    const Rect n = r.normalized();
    return {n.center(), n.width() / 2, n.height() / 2};
  }
  /// Four cubic arcs, clockwise from the rightmost point.
  BezPath to_path() const;
};

struct Circle {
  Point center;
  double radius = 0.0;
  friend constexpr bool operator==(const Circle&, const Circle&) = default;
  BezPath to_path() const { return Ellipse{center, radius, radius}.to_path(); }
};
}  // namespace platform::vector::geom
