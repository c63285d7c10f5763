#pragma once

#include <optional>
#include <vector>

#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/flatten.hpp"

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
/// or non-finite pattern, or one that would cut more than 100,000 dashes, returns the path unchanged.
BezPath dash(const BezPath& path, const Dash& dash, double tolerance);

/// The outline of the stroke (without dashing) as closed sub-paths to fill with the non-zero rule.
/// With `area`, the outline is only sure to be whole inside it: the parts of the path too far away
/// to reach it are left out, so their cost is not paid, and an outline its view squeezes into a
/// band thinner than 1/256 of a pixel is left out whole.
BezPath stroke_outline(const BezPath& path, const StrokeStyle& style, double tolerance,
                       const std::optional<Window>& area = std::nullopt);

/// The same outline as polygons, added to `out`: what a scan converter takes, with no path between.
void stroke_polygons(const BezPath& path, const StrokeStyle& style, double tolerance, const std::optional<Window>& area,
                     Polygons& out);
/// The same of the path `lines` flatten (its straight lines, or its curves flattened within
/// `tolerance` and, with `area`, as flattening within that area has them).
void stroke_polygons(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                     const std::optional<Window>& area, Polygons& out);
}  // namespace platform::vector::geom
