#pragma once

#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"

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

/// Replaces curves by line segments that stay within `tolerance` of them.
std::vector<Polyline> flatten(const BezPath& path, double tolerance);
}  // namespace platform::vector::geom
