#include "platform/vector/geom/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "platform/vector/geom/flatten.hpp"

// The outline is a union of simple pieces (one quad per segment, one polygon per join and cap), each
// wound the same way, so the non-zero rule fills exactly their union without any overlap removal.
namespace platform::vector::geom {
namespace {
constexpr double kMinSegment = 1e-9;

// Callers pass segments longer than kMinSegment; plain sqrt is much cheaper than hypot here.
Vec2 unit(Vec2 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y);
  return {v.x / l, v.y / l};
}

Vec2 left_normal(Vec2 u) { return {-u.y, u.x}; }

void emit_polygon(BezPath& out, std::span<const Point> p) {
  const std::size_t n = p.size();
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) area += p[i].to_vec2().cross(p[(i + 1) % n].to_vec2());
  if (std::abs(area) < 1e-18) return;
  if (area > 0) {
    out.move_to(p[0]);
    for (std::size_t i = 1; i < n; ++i) out.line_to(p[i]);
  } else {
    out.move_to(p[n - 1]);
    for (std::size_t i = n - 1; i-- > 0;) out.line_to(p[i]);
  }
  out.close_path();
}

void emit_polygon(BezPath& out, std::initializer_list<Point> pts) { emit_polygon(out, std::span(pts.begin(), pts.size())); }

// Segments needed for an arc of `angle` radians at radius `r` within `tol`.
int arc_segments(double angle, double r, double tol) {
  const double step = 2 * std::acos(std::clamp(1.0 - tol / r, -1.0, 1.0));
  if (!(step > 0)) return 16;
  return std::clamp(static_cast<int>(std::ceil(std::abs(angle) / step)), 1, 1024);
}

struct Stroker {
  const StrokeStyle& style;
  double hw;
  double tol;
  BezPath& out;
  std::vector<Point> scratch;
  std::vector<Point> points;

  // A pie slice around `c` from direction `from` (length hw) turning by `angle` to `to`.
  void wedge(Point c, Vec2 from, Vec2 to, double angle) {
    const int n = arc_segments(angle, hw, tol);
    scratch.clear();
    scratch.push_back(c);
    scratch.push_back(c + from);
    if (n > 1) {
      // Rotate the radius step by step instead of evaluating the arc's angles.
      const double cs = std::cos(angle / n);
      const double sn = std::sin(angle / n);
      Vec2 r = from;
      for (int i = 1; i < n; ++i) {
        r = {r.x * cs - r.y * sn, r.x * sn + r.y * cs};
        scratch.push_back(c + r);
      }
    }
    scratch.push_back(c + to);
    emit_polygon(out, scratch);
  }

  void segment(Point a, Point b) {
    const Vec2 n = left_normal(unit(b - a)) * hw;
    emit_polygon(out, {a + n, b + n, b - n, a - n});
  }

  void join(Point p, Vec2 u0, Vec2 u1) {
    const double cross = u0.cross(u1);
    const double dot = u0.dot(u1);
    if (std::abs(cross) < 1e-12 && dot > 0) return;
    const double side = cross > 0 ? -1.0 : 1.0;
    const Vec2 n0 = left_normal(u0) * (hw * side);
    const Vec2 n1 = left_normal(u1) * (hw * side);
    if (style.join == Join::Round) {
      // The outer side turns by the angle between the two directions.
      double turn = std::atan2(cross, dot);
      if (std::abs(cross) < 1e-12) turn = -std::numbers::pi;  // full reversal: the half disc ahead
      wedge(p, n0, n1, turn);
      return;
    }
    const double cos_half = std::sqrt(std::max(0.0, (1.0 + dot) / 2.0));
    if (style.join == Join::Miter && cos_half > 1e-12 && 1.0 / cos_half <= style.miter_limit) {
      const Vec2 bis = unit(n0 + n1) * (hw / cos_half);
      emit_polygon(out, {p, p + n0, p + bis, p + n1});
      return;
    }
    emit_polygon(out, {p, p + n0, p + n1});
  }

  // Cap at `p`, the line leaving in direction `u` away from the stroke.
  void cap(Point p, Vec2 u) {
    const Vec2 n = left_normal(u) * hw;
    switch (style.cap) {
      case Cap::Butt: return;
      case Cap::Round: wedge(p, n, -n, -std::numbers::pi); return;
      case Cap::Square: {
        const Vec2 f = u * hw;
        emit_polygon(out, {p + n, p + n + f, p - n + f, p - n});
        return;
      }
    }
  }

  void polyline(const Polyline& pl) {
    std::vector<Point>& pts = points;
    pts.clear();
    for (const Point& p : pl.points) {
      if (pts.empty() || p.distance(pts.back()) > kMinSegment) pts.push_back(p);
    }
    if (pl.closed && pts.size() > 1 && pts.back().distance(pts.front()) <= kMinSegment) pts.pop_back();
    if (pts.empty()) return;
    if (pts.size() == 1) {
      // A zero-length sub-path still shows its caps, as a dot or an axis-aligned square.
      cap(pts[0], {1, 0});
      cap(pts[0], {-1, 0});
      return;
    }
    const bool closed = pl.closed && pts.size() > 2;
    const std::size_t nseg = closed ? pts.size() : pts.size() - 1;
    for (std::size_t i = 0; i < nseg; ++i) segment(pts[i], pts[(i + 1) % pts.size()]);
    for (std::size_t i = 1; i < pts.size() - (closed ? 0 : 1); ++i) {
      const Point prev = pts[i - 1];
      const Point next = pts[(i + 1) % pts.size()];
      join(pts[i], unit(pts[i] - prev), unit(next - pts[i]));
    }
    if (closed) {
      join(pts[0], unit(pts[0] - pts.back()), unit(pts[1] - pts[0]));
    } else {
      cap(pts[0], unit(pts[0] - pts[1]));
      cap(pts.back(), unit(pts.back() - pts[pts.size() - 2]));
    }
  }
};
}  // namespace

BezPath stroke_outline(const BezPath& path, const StrokeStyle& style, double tolerance) {
  BezPath out;
  if (!(style.width > 0) || !std::isfinite(style.width)) return out;
  const double tol = tolerance > 0 ? tolerance : kDeviceTolerance;
  Stroker s{style, style.width / 2, tol, out, {}, {}};
  for (const Polyline& pl : flatten(path, tol)) s.polyline(pl);
  return out;
}
}  // namespace platform::vector::geom
