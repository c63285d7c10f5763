#include "platform/vector/geom/stroke.hpp"

#include <cmath>
#include <numbers>

#include "platform/vector/geom/flatten.hpp"

// The outline is a union of simple pieces (one quad per segment, one polygon per join and cap), each
// wound clockwise, so the non-zero rule fills exactly their union without any overlap removal.
namespace platform::vector::geom {
namespace {
constexpr double kMinSegment = 1e-9;

Vec2 unit(Vec2 v) {
  const double l = v.length();
  return {v.x / l, v.y / l};
}

Vec2 left_normal(Vec2 u) { return {-u.y, u.x}; }

void emit_polygon(BezPath& out, std::initializer_list<Point> pts) {
  const Point* p = pts.begin();
  const std::size_t n = pts.size();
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

void emit_circle(BezPath& out, Point c, double r, double tol) {
  const double ratio = std::clamp(1.0 - tol / r, -1.0, 1.0);
  const double step = std::acos(ratio);
  int n = step > 0 ? static_cast<int>(std::ceil(std::numbers::pi / step)) : 8;
  n = std::clamp(n, 8, 1024);
  out.move_to({c.x + r, c.y});
  for (int i = 1; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    out.line_to({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  out.close_path();
}

struct Stroker {
  const StrokeStyle& style;
  double hw;
  double tol;
  BezPath& out;

  void segment(Point a, Point b) {
    const Vec2 n = left_normal(unit(b - a)) * hw;
    emit_polygon(out, {a + n, b + n, b - n, a - n});
  }

  void join(Point p, Vec2 u0, Vec2 u1) {
    const double cross = u0.cross(u1);
    const double dot = u0.dot(u1);
    if (std::abs(cross) < 1e-12 && dot > 0) return;
    if (style.join == Join::Round) {
      emit_circle(out, p, hw, tol);
      return;
    }
    const double side = cross > 0 ? -1.0 : 1.0;
    const Vec2 n0 = left_normal(u0) * (hw * side);
    const Vec2 n1 = left_normal(u1) * (hw * side);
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
    switch (style.cap) {
      case Cap::Butt: return;
      case Cap::Round: emit_circle(out, p, hw, tol); return;
      case Cap::Square: {
        const Vec2 n = left_normal(u) * hw;
        const Vec2 f = u * hw;
        emit_polygon(out, {p + n, p + n + f, p - n + f, p - n});
        return;
      }
    }
  }

  void polyline(const Polyline& pl) {
    std::vector<Point> pts;
    for (const Point& p : pl.points) {
      if (pts.empty() || p.distance(pts.back()) > kMinSegment) pts.push_back(p);
    }
    if (pl.closed && pts.size() > 1 && pts.back().distance(pts.front()) <= kMinSegment) pts.pop_back();
    if (pts.size() == 1) {
      // A zero-length sub-path still shows its caps, as a dot or an axis-aligned square.
      if (style.cap != Cap::Butt) cap(pts[0], {1, 0}), cap(pts[0], {-1, 0});
      return;
    }
    if (pts.empty()) return;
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
  Stroker s{style, style.width / 2, tol, out};
  for (const Polyline& pl : flatten(path, tol)) s.polyline(pl);
  return out;
}
}  // namespace platform::vector::geom
