/*
 * Moves, maps, checks and measures paths stored as a list of elements, each a verb with its
 * points. Loops over points take their count from one helper, so unused point slots are neither
 * changed nor examined. The bounding box is tight: it follows the current point through the
 * elements and adds each curve's turning points to its ends, not its control points.
 */
#include "platform/vector/geom/bez_path.hpp"

#include <algorithm>
#include <cmath>

namespace platform::vector::geom {
namespace {
std::size_t points_of(Verb v) {
  switch (v) {
    case Verb::Move:
    case Verb::Line: return 1;
    case Verb::Quad: return 2;
    case Verb::Cubic: return 3;
    case Verb::Close: return 0;
  }
  return 0;
}

// Starts inverted, so the first value sets both ends. A NaN compares false with either end and
// leaves the range as it was.
struct Extents {
  double lo = INFINITY;
  double hi = -INFINITY;
  void add(double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
};

// Adds the interior extrema of one coordinate of a cubic with control values p0..p3.
void cubic_extrema(double p0, double p1, double p2, double p3, Extents& ext) {
  // Derivative / 3: a t^2 + b t + c.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  auto eval = [&](double t) {
    const double mt = 1 - t;
    return mt * mt * mt * p0 + 3 * mt * mt * t * p1 + 3 * mt * t * t * p2 + t * t * t * p3;
  };
  auto try_t = [&](double t) {
    // The ends are left out here because the caller adds them itself.
    if (t > 0 && t < 1) ext.add(eval(t));
  };
  // An elevated quadratic has no cubic term beyond rounding, and the formula below would divide by
  // it. Control values 0, 10, 0 elevate to 0, 6.67, 6.67, 0, with b = -13.33 and c = 6.67, so t =
  // 0.5 and the extremum is 5.
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) try_t(-c / b);
    return;
  }
  const double disc = b * b - 4 * a * c;
  // Without real roots the coordinate runs one way only, and its ends bound it.
  if (disc < 0) return;
  const double sq = std::sqrt(disc);
  try_t((-b + sq) / (2 * a));
  try_t((-b - sq) / (2 * a));
}
}  // namespace

void BezPath::translate(Vec2 v) {
  for (PathEl& el : els_) {
    for (std::size_t i = 0; i < points_of(el.verb); ++i) el.p[i] = el.p[i] + v;
  }
}

BezPath BezPath::transformed(const Affine& m) const {
  BezPath out = *this;
  for (PathEl& el : out.els_) {
    // Mapping the control points maps the whole curve, since an affine map keeps the weighted sums
    // a Bézier curve is made of.
    for (std::size_t i = 0; i < points_of(el.verb); ++i) el.p[i] = m * el.p[i];
  }
  return out;
}

bool BezPath::is_finite() const {
  for (const PathEl& el : els_) {
    for (std::size_t i = 0; i < points_of(el.verb); ++i) {
      if (!std::isfinite(el.p[i].x) || !std::isfinite(el.p[i].y)) return false;
    }
  }
  return true;
}

Rect BezPath::bounding_box() const {
  if (els_.empty()) return {};
  Extents ex;
  Extents ey;
  Point current{};
  Point start{};
  bool any = false;
  auto add = [&](Point p) {
    ex.add(p.x);
    ey.add(p.y);
    any = true;
  };
  for (const PathEl& el : els_) {
    switch (el.verb) {
      case Verb::Move:
        current = start = el.p[0];
        add(current);
        break;
      case Verb::Line:
        // The start is added as well, so a path that draws before any Move counts the initial
        // point in its box.
        add(current);
        add(el.p[0]);
        current = el.p[0];
        break;
      case Verb::Quad: {
        // Elevate to a cubic so one extrema routine serves both.
        const Point c1 = current.lerp(el.p[0], 2.0 / 3.0);
        const Point c2 = el.p[1].lerp(el.p[0], 2.0 / 3.0);
        add(current);
        add(el.p[1]);
        cubic_extrema(current.x, c1.x, c2.x, el.p[1].x, ex);
        cubic_extrema(current.y, c1.y, c2.y, el.p[1].y, ey);
        current = el.p[1];
        break;
      }
      case Verb::Cubic:
        add(current);
        add(el.p[2]);
        cubic_extrema(current.x, el.p[0].x, el.p[1].x, el.p[2].x, ex);
        cubic_extrema(current.y, el.p[0].y, el.p[1].y, el.p[2].y, ey);
        current = el.p[2];
        break;
      case Verb::Close:
        // An element that follows without a Move goes on from the sub-path's start.
        current = start;
        break;
    }
  }
  // A path of Close elements alone would otherwise return the inverted infinite extents.
  if (!any) return {};
  return {ex.lo, ey.lo, ex.hi, ey.hi};
}
}  // namespace platform::vector::geom
