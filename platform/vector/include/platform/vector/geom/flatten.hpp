#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/rect.hpp"

namespace platform::vector::geom {
/// Flattening tolerance in device pixels.
inline constexpr double kDeviceTolerance = 0.25;

/// One flattened sub-path.
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
  friend bool operator==(const Polyline&, const Polyline&) = default;
};

/// The tolerance in local units that gives `kDeviceTolerance` after mapping through `m`.
double local_tolerance(const Affine& m);

/// Appends the ends of line segments that stay within `tolerance` of the quadratic (three points) or
/// cubic (four points) curve `pts`, its start left out. With `area`, that holds where the curve can
/// meet the area: a piece whose control points all lie away from it is its chord, and a piece far
/// larger than it is halved first, so a curve reaching far past the area costs a few segments.
void flatten_curve(std::span<const Point> pts, double tolerance, const Rect* area, std::vector<Point>& out);

/// Replaces curves by line segments that stay within `tolerance` of them (with `area`, as
/// `flatten_curve` does).
std::vector<Polyline> flatten(const BezPath& path, double tolerance, const std::optional<Rect>& area = std::nullopt);
}  // namespace platform::vector::geom
