#pragma once

#include <vector>

#include "platform/vector/geom/bez_path.hpp"

namespace platform::vector::geom {
enum class Join : unsigned char { Bevel, Miter, Round };
enum class Cap : unsigned char { Butt, Square, Round };

/// A dash pattern of on/off lengths starting `offset` units into the pattern.
struct Dash {
  std::vector<double> pattern;
  double offset = 0.0;
  friend bool operator==(const Dash&, const Dash&) = default;
};

/// How a path is stroked; `miter_limit` is the SVG ratio of miter length to line width.
struct StrokeStyle {
  double width = 1.0;
  Join join = Join::Round;
  Cap cap = Cap::Round;
  double miter_limit = 4.0;
  Dash dash;
  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

/// Cuts the path into the open sub-paths that the pattern turns on. An odd-length pattern counts
/// twice; the phase runs on across segments and restarts per sub-path. An empty, all-zero, negative
/// or non-finite pattern returns the path unchanged.
BezPath dash(const BezPath& path, const Dash& dash, double tolerance);

/// The outline of the stroke (without dashing) as closed sub-paths to fill with the non-zero rule.
BezPath stroke_outline(const BezPath& path, const StrokeStyle& style, double tolerance);
}  // namespace platform::vector::geom
