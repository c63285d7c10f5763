#include "platform/vector/geom/flatten.hpp"

#include <algorithm>
#include <cmath>

namespace platform::vector::geom {
namespace {
// Upper bound on segments per curve, so a wild control point cannot exhaust memory.
constexpr double kMaxSegments = 4096;

// Wang's bound: n segments keep a degree-d curve within `tol` of its chords.
int segments_for(double second_diff, double degree_factor, double tol) {
  const double n = std::ceil(std::sqrt(degree_factor * second_diff / tol));
  if (!std::isfinite(n)) return 1;
  return static_cast<int>(std::clamp(n, 1.0, kMaxSegments));
}
}  // namespace

double local_tolerance(const Affine& m) {
  const double s = m.max_scale();
  if (!(s > 1e-9) || !std::isfinite(s)) return kDeviceTolerance;
  return kDeviceTolerance / s;
}

std::vector<Polyline> flatten(const BezPath& path, double tolerance) {
  const double tol = tolerance > 0 ? tolerance : kDeviceTolerance;
  std::vector<Polyline> out;
  Point current{};
  Point start{};
  auto open = [&]() -> Polyline& {
    if (out.empty() || out.back().closed) {
      out.push_back({{current}, false});
    }
    return out.back();
  };
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::Move:
        if (!out.empty() && !out.back().closed && out.back().points.size() == 1) out.pop_back();
        current = start = el.p[0];
        out.push_back({{current}, false});
        break;
      case Verb::Line:
        open().points.push_back(el.p[0]);
        current = el.p[0];
        break;
      case Verb::Quad: {
        Polyline& pl = open();
        const Point p0 = current;
        const Point p1 = el.p[0];
        const Point p2 = el.p[1];
        const int n = segments_for((p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()).length(), 0.25, tol);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n;
          const double mt = 1 - t;
          pl.points.push_back({mt * mt * p0.x + 2 * mt * t * p1.x + t * t * p2.x,
                               mt * mt * p0.y + 2 * mt * t * p1.y + t * t * p2.y});
        }
        current = p2;
        break;
      }
      case Verb::Cubic: {
        Polyline& pl = open();
        const Point p0 = current;
        const Point p1 = el.p[0];
        const Point p2 = el.p[1];
        const Point p3 = el.p[2];
        const double dd = std::max((p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()).length(),
                                   (p1.to_vec2() - p2.to_vec2() * 2 + p3.to_vec2()).length());
        const int n = segments_for(dd, 0.75, tol);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n;
          const double mt = 1 - t;
          const double a = mt * mt * mt;
          const double b = 3 * mt * mt * t;
          const double c = 3 * mt * t * t;
          const double d = t * t * t;
          pl.points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
        }
        current = p3;
        break;
      }
      case Verb::Close:
        if (!out.empty() && !out.back().closed) {
          Polyline& pl = out.back();
          if (pl.points.size() > 1 && pl.points.back() == pl.points.front()) pl.points.pop_back();
          pl.closed = true;
        }
        current = start;
        break;
    }
  }
  if (!out.empty() && !out.back().closed && out.back().points.size() == 1) out.pop_back();
  return out;
}
}  // namespace platform::vector::geom
