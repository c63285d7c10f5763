#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/unset_allocator.hpp"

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

/// A point in single precision.
struct PointF {
  float x = 0;
  float y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

/// Closed outlines in single precision, laid out for a walk from each one's top: outline i's
/// `size` points start at `points[begin]`, and its first `top + 1` of them follow again, so that
/// its walk from the top back to the top reads on from `points[begin + top]`.
struct WalkOutlines {
  struct Outline {
    std::uint32_t begin = 0;
    std::uint32_t size = 0;
    std::uint32_t top = 0;  // the first of its points with the least y
    // Its points' bounds; NaN when one of its points is not finite.
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    // Whether it is known never to meet itself but by as little as its points' rounding to floats:
    // the outline of an open line whose segments all head within less than a half-turn of one
    // another and whose every corner cuts its inner side where the offset lines meet. Such a line
    // runs one way across the outline's breadth, which keeps both sides apart.
    bool simple = false;
    friend bool operator==(const Outline&, const Outline&) = default;
  };
  std::vector<PointF, UnsetAllocator<PointF>> points;
  std::vector<Outline> outlines;
  void clear() {
    points.clear();
    outlines.clear();
  }
};

/// The outline stroke_polygons makes of `lines`, its points rounded to single precision, added to
/// `out`: what a scan converter walks, with no polygons of doubles between.
void stroke_walks(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                  const std::optional<Window>& area, WalkOutlines& out);
}  // namespace platform::vector::geom
