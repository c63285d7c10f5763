#pragma once

#include "platform/vector/geom/bez_path.hpp"

namespace platform::vector::geom {
/// Appends an SVG elliptical arc from `from` to `to` as cubics of at most 90 degrees each, with the
/// radii scaled up when they cannot reach; a zero radius gives a line, equal end points nothing.
void append_arc(BezPath& path, Point from, Point to, double rx, double ry, double x_rotation, bool large_arc,
                bool sweep);
}  // namespace platform::vector::geom
