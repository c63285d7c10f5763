#pragma once

#include <cstdint>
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

/// Closed polygons, their points one after another: polygon i ends before `ends[i]`.
struct Polygons {
  std::vector<Point> points;
  std::vector<std::uint32_t> ends;
  /// For a stroke's outline, one flag a polygon: whether it is known never to meet itself, as
  /// WalkOutlines::Outline::simple has it; empty where that is not known (a fill's polygons).
  std::vector<bool> simple;
  void clear() {
    points.clear();
    ends.clear();
    simple.clear();
  }
  std::size_t size() const { return ends.size(); }
  std::span<const Point> operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return std::span(points).subspan(begin, ends[i] - begin);
  }
};

/// The part of a path's space that has to be drawn right: the points of `box` that `to_view` maps
/// into `view`. Seen through a shear or a nearly singular map, that part is a thin slanted strip,
/// far smaller than its bounding box.
struct Window {
  Rect box;
  Affine to_view;
  Rect view;
  /// The rectangle itself, in its own space.
  static Window of(const Rect& r) { return {r, {}, r}; }
  /// The part of a path's space that `m` maps into `view`; none when `m` has no inverse or that
  /// part's bounds are not finite.
  static std::optional<Window> through(const Affine& m, const Rect& view);
  /// Grown by `d` path units all round.
  Window grown(double d) const;
  /// Whether the convex hull of `pts` can meet it.
  bool meets(std::span<const Point> pts) const;
  /// Cuts the segment from `a` to `b` to its part inside; false (the ends left as they were) when
  /// none is.
  bool clip(Point& a, Point& b) const;
};

/// The tolerance in local units that gives `kDeviceTolerance` after mapping through `m`.
double local_tolerance(const Affine& m);

/// Appends the ends of line segments that stay within `tolerance` of the quadratic (three points) or
/// cubic (four points) curve `pts`, its start left out. With `area`, that holds where the curve can
/// meet the area: a piece whose control points all lie away from it is its chord, and a piece far
/// larger than it (as its view sees both) is halved first, so a curve reaching far past the area
/// costs a few segments.
void flatten_curve(std::span<const Point> pts, double tolerance, const Window* area, std::vector<Point>& out);

/// Replaces curves by line segments that stay within `tolerance` of them (with `area`, as
/// `flatten_curve` does).
std::vector<Polyline> flatten(const BezPath& path, double tolerance, const std::optional<Window>& area = std::nullopt);
/// The same into `out`, whose polylines' storage is reused.
void flatten(const BezPath& path, double tolerance, const std::optional<Window>& area, std::vector<Polyline>& out);
}  // namespace platform::vector::geom
