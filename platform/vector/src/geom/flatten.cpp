#include "platform/vector/geom/flatten.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::vector::geom {
namespace {
// Upper bound on segments per curve, so a wild control point cannot exhaust memory.
constexpr double kMaxSegments = 4096;
// A piece of a curve larger than this many times the area it is flattened for is halved first.
constexpr double kSplitRatio = 4;
// Halvings of one curve, in depth and in all: past them a piece meeting the area is taken as its
// chord. Far more than a curve a few orders of magnitude larger than the area needs.
constexpr int kMaxDepth = 160;
constexpr int kMaxSplits = 2048;

// Wang's bound: n segments keep a degree-d curve within `tol` of its chords.
int segments_for(double second_diff, double degree_factor, double tol) {
  const double n = std::ceil(std::sqrt(degree_factor * second_diff / tol));
  if (!std::isfinite(n)) return 1;
  return static_cast<int>(std::clamp(n, 1.0, kMaxSegments));
}

// |v| by a plain square root, much cheaper than hypot; hypot only where the squares overflow.
double length(Vec2 v) {
  const double l2 = v.x * v.x + v.y * v.y;
  return std::isfinite(l2) ? std::sqrt(l2) : std::hypot(v.x, v.y);
}

// A quadratic (three points) or cubic (four) Bézier curve.
struct Curve {
  std::array<Point, 4> p{};
  std::size_t count = 0;
};

void uniform(const Curve& c, double tol, std::vector<Point>& out) {
  const Point p0 = c.p[0];
  const Point p1 = c.p[1];
  const Point p2 = c.p[2];
  if (c.count == 3) {
    const int n = segments_for(length(p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()), 0.25, tol);
    for (int i = 1; i <= n; ++i) {
      const double t = static_cast<double>(i) / n;
      const double mt = 1 - t;
      out.push_back({mt * mt * p0.x + 2 * mt * t * p1.x + t * t * p2.x, mt * mt * p0.y + 2 * mt * t * p1.y + t * t * p2.y});
    }
    return;
  }
  const Point p3 = c.p[3];
  const double dd = std::max(length(p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()),
                             length(p1.to_vec2() - p2.to_vec2() * 2 + p3.to_vec2()));
  const int n = segments_for(dd, 0.75, tol);
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double mt = 1 - t;
    const double a = mt * mt * mt;
    const double b = 3 * mt * mt * t;
    const double cc = 3 * mt * t * t;
    const double d = t * t * t;
    out.push_back({a * p0.x + b * p1.x + cc * p2.x + d * p3.x, a * p0.y + b * p1.y + cc * p2.y + d * p3.y});
  }
}

Rect bounds(std::span<const Point> pts) {
  Rect r{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const Point& p : pts.subspan(1)) r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
  return r;
}

Rect bounds(std::span<const Point> pts, const Affine& m) {
  const Point p0 = m * pts[0];
  Rect r{p0.x, p0.y, p0.x, p0.y};
  for (const Point& p : pts.subspan(1)) {
    const Point q = m * p;
    r = {std::min(r.x0, q.x), std::min(r.y0, q.y), std::max(r.x1, q.x), std::max(r.y1, q.y)};
  }
  return r;
}

bool meets(const Rect& a, const Rect& b) { return a.x0 <= b.x1 && a.x1 >= b.x0 && a.y0 <= b.y1 && a.y1 >= b.y0; }

// The two halves of a curve, split at t = 1/2.
std::array<Curve, 2> halves(const Curve& c) {
  std::array<Curve, 2> h{};
  h[0].count = h[1].count = c.count;
  std::array<Point, 4> q = c.p;
  const std::size_t last = c.count - 1;
  h[0].p[0] = q[0];
  h[1].p[last] = q[last];
  for (std::size_t level = 1; level <= last; ++level) {
    for (std::size_t i = 0; i + level <= last; ++i) q[i] = q[i].lerp(q[i + 1], 0.5);
    h[0].p[level] = q[0];
    h[1].p[last - level] = q[last - level];
  }
  return h;
}

struct AreaFlattener {
  const Window& area;
  double tol;
  double view_side;
  std::vector<Point>& out;
  int splits = 0;

  void piece(const Curve& c, int depth) {
    const std::span<const Point> pts(c.p.data(), c.count);
    // The curve and its chord lie in the hull of its control points: away from the area, one is
    // the other.
    const Rect seen = bounds(pts, area.to_view);
    if (!geom::meets(bounds(pts), area.box) || !geom::meets(seen, area.view)) {
      out.push_back(c.p[c.count - 1]);
      return;
    }
    if (std::max(seen.width(), seen.height()) <= kSplitRatio * view_side) {
      uniform(c, tol, out);
      return;
    }
    if (depth >= kMaxDepth || splits >= kMaxSplits) {
      out.push_back(c.p[c.count - 1]);
      return;
    }
    ++splits;
    const auto h = halves(c);
    piece(h[0], depth + 1);
    piece(h[1], depth + 1);
  }
};
}  // namespace

std::optional<Window> Window::through(const Affine& m, const Rect& view) {
  const auto inv = m.inverse();
  if (!inv) return std::nullopt;
  const Rect r = inv->transform_rect_bbox(view);
  if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) return std::nullopt;
  return Window{r, m, view};
}

Window Window::grown(double d) const {
  // A disk of radius d maps into an ellipse reaching d·|(a, c)| across and d·|(b, d)| down.
  const double dx = d * std::hypot(to_view.a, to_view.c);
  const double dy = d * std::hypot(to_view.b, to_view.d);
  return {box.inset(-d), to_view, {view.x0 - dx, view.y0 - dy, view.x1 + dx, view.y1 + dy}};
}

bool Window::meets(std::span<const Point> pts) const {
  return !pts.empty() && geom::meets(bounds(pts), box) && geom::meets(bounds(pts, to_view), view);
}

bool Window::clip(Point& a, Point& b) const {
  double t0 = 0;
  double t1 = 1;
  // Narrows [t0, t1] to where f, going from fa to fb along the segment, lies in [lo, hi]. Values
  // that are not numbers narrow nothing.
  auto slab = [&](double fa, double fb, double lo, double hi) {
    const double d = fb - fa;
    if (d == 0) return !(fa < lo || fa > hi);
    const double ta = (lo - fa) / d;
    const double tb = (hi - fa) / d;
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(ta, tb));
    return !(t0 > t1);
  };
  const Point ma = to_view * a;
  const Point mb = to_view * b;
  if (!slab(a.x, b.x, box.x0, box.x1) || !slab(a.y, b.y, box.y0, box.y1) || !slab(ma.x, mb.x, view.x0, view.x1) ||
      !slab(ma.y, mb.y, view.y0, view.y1)) {
    return false;
  }
  const Point from = a;
  a = from.lerp(b, t0);
  b = from.lerp(b, t1);
  return true;
}

double local_tolerance(const Affine& m) {
  // However far the map shrinks the path, the chords only have to hold in device pixels; a map with
  // no size at all keeps the device tolerance.
  const double t = kDeviceTolerance / m.max_scale();
  return std::isfinite(t) ? t : kDeviceTolerance;
}

void flatten_curve(std::span<const Point> pts, double tolerance, const Window* area, std::vector<Point>& out) {
  Curve c;
  c.count = std::min<std::size_t>(pts.size(), 4);
  if (c.count < 3) {
    if (c.count == 2) out.push_back(pts[1]);
    return;
  }
  std::copy_n(pts.begin(), c.count, c.p.begin());
  const double tol = tolerance > 0 ? tolerance : kDeviceTolerance;
  if (!area) {
    uniform(c, tol, out);
    return;
  }
  const double side = std::max(area->view.width(), area->view.height());
  AreaFlattener f{*area, tol, std::isfinite(side) ? std::max(side, 0.0) : 0.0, out};
  f.piece(c, 0);
}

void flatten(const BezPath& path, double tolerance, const std::optional<Window>& area, std::vector<Polyline>& out) {
  const Window* within = area ? &*area : nullptr;
  // The polylines already in `out` are taken over with their storage, one for each sub-path;
  // those left over are dropped.
  std::size_t used = 0;
  Polyline* line = nullptr;  // the last one, while it is open
  Point current{};
  Point start{};
  auto fresh = [&]() -> Polyline& {
    if (used == out.size()) out.emplace_back();
    line = &out[used++];
    line->points.clear();
    line->points.push_back(current);
    line->closed = false;
    return *line;
  };
  auto open = [&]() -> Polyline& { return line ? *line : fresh(); };
  // A sub-path of its first point alone is no line.
  auto drop_lone = [&]() {
    if (line && line->points.size() == 1) --used;
  };
  for (const PathEl& el : path.elements()) {
    switch (el.verb) {
      case Verb::Move:
        drop_lone();
        current = start = el.p[0];
        fresh();
        break;
      case Verb::Line:
        open().points.push_back(el.p[0]);
        current = el.p[0];
        break;
      case Verb::Quad:
        flatten_curve(std::array{current, el.p[0], el.p[1]}, tolerance, within, open().points);
        current = el.p[1];
        break;
      case Verb::Cubic:
        flatten_curve(std::array{current, el.p[0], el.p[1], el.p[2]}, tolerance, within, open().points);
        current = el.p[2];
        break;
      case Verb::Close:
        if (line) {
          if (line->points.size() > 1 && line->points.back() == line->points.front()) line->points.pop_back();
          line->closed = true;
          line = nullptr;
        }
        current = start;
        break;
    }
  }
  drop_lone();
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(used), out.end());
}

std::vector<Polyline> flatten(const BezPath& path, double tolerance, const std::optional<Window>& area) {
  std::vector<Polyline> out;
  flatten(path, tolerance, area, out);
  return out;
}
}  // namespace platform::vector::geom
