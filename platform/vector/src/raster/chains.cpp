#include "chains.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace platform::vector::raster {
PixelBox PixelBox::intersect(const PixelBox& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

namespace {
// Segments that keep a curve within the scan converter's tolerance (Wang's bound), capped.
int curve_segments(double second_diff, double degree_factor) {
  const double n = std::ceil(std::sqrt(degree_factor * second_diff / kRasterTolerance));
  if (!std::isfinite(n)) return 1;
  return static_cast<int>(std::clamp(n, 1.0, 4096.0));
}

double norm(geom::Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// Whether the points all lie on one side of the target, off it. Such a curve changes the winding
// inside only through where it starts and ends, as its chord does.
bool off_target(std::initializer_list<geom::Point> pts, double width, double height) {
  bool left = true, right = true, above = true, below = true;
  for (const geom::Point& p : pts) {
    left = left && p.x <= 0;
    right = right && p.x >= width;
    above = above && p.y <= 0;
    below = below && p.y >= height;
  }
  return left || right || above || below;
}

int points_of(geom::Verb v) {
  switch (v) {
    case geom::Verb::Close: return 0;
    case geom::Verb::Quad: return 2;
    case geom::Verb::Cubic: return 3;
    default: return 1;
  }
}
}  // namespace

ChainBuilder::ChainBuilder(ChainStore& store, int width, int height)
    : store_(store),
      width_(width),
      height_(height),
      shape_begin_(static_cast<std::uint32_t>(store.chains.size())),
      x_lo_(INFINITY),
      x_hi_(-INFINITY),
      y_lo_(INFINITY),
      y_hi_(-INFINITY) {}

void ChainBuilder::add_path(const geom::BezPath& path, const geom::Affine& m) {
  for (const geom::PathEl& el : path.elements()) {
    for (int i = 0; i < points_of(el.verb); ++i) {
      const geom::Point p = m * el.p[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    }
  }
  geom::Point start{};
  geom::Point cur{};
  poly_.clear();
  auto flush = [&]() {
    if (poly_.size() > 2) add_polygon(poly_);
    poly_.clear();
  };
  auto ensure_open = [&]() {
    if (poly_.empty()) poly_.push_back(cur);
  };
  for (const geom::PathEl& el : path.elements()) {
    switch (el.verb) {
      case geom::Verb::Move:
        flush();
        start = cur = m * el.p[0];
        poly_.push_back(cur);
        break;
      case geom::Verb::Line:
        ensure_open();
        cur = m * el.p[0];
        poly_.push_back(cur);
        break;
      case geom::Verb::Quad: {
        ensure_open();
        const geom::Point p0 = cur;
        const geom::Point p1 = m * el.p[0];
        const geom::Point p2 = m * el.p[1];
        const int n = off_target({p0, p1, p2}, width_, height_)
                          ? 1
                          : curve_segments(norm(p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()), 0.25);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n;
          const double u = 1 - t;
          poly_.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
        }
        cur = p2;
        break;
      }
      case geom::Verb::Cubic: {
        ensure_open();
        const geom::Point p0 = cur;
        const geom::Point p1 = m * el.p[0];
        const geom::Point p2 = m * el.p[1];
        const geom::Point p3 = m * el.p[2];
        const double dd = std::max(norm(p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()),
                                   norm(p1.to_vec2() - p2.to_vec2() * 2 + p3.to_vec2()));
        const int n = off_target({p0, p1, p2, p3}, width_, height_) ? 1 : curve_segments(dd, 0.75);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n;
          const double u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          poly_.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
        }
        cur = p3;
        break;
      }
      case geom::Verb::Close:
        flush();
        cur = start;
        break;
    }
  }
  flush();
}

void ChainBuilder::add_polygon(std::span<const geom::Point> poly) {
  // Starting at the topmost vertex, the walk meets no chain that wraps round the start.
  std::size_t top = 0;
  double x0 = poly[0].x, x1 = poly[0].x, y1 = poly[0].y;
  for (std::size_t i = 1; i < poly.size(); ++i) {
    if (poly[i].y < poly[top].y) top = i;
    x0 = std::min(x0, poly[i].x), x1 = std::max(x1, poly[i].x), y1 = std::max(y1, poly[i].y);
  }
  const std::size_t n = poly.size();
  if (x0 >= 0 && x1 <= width_ && poly[top].y >= 0 && y1 <= height_) {
    // Wholly inside the target: nothing to clip.
    x_lo_ = std::min(x_lo_, static_cast<float>(x0));
    x_hi_ = std::max(x_hi_, static_cast<float>(x1));
    y_lo_ = std::min(y_lo_, static_cast<float>(poly[top].y));
    y_hi_ = std::max(y_hi_, static_cast<float>(y1));
    for (std::size_t k = 0; k < n; ++k) {
      const geom::Point a = poly[(top + k) % n];
      const geom::Point b = poly[(top + k + 1) % n];
      append(static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(b.x), static_cast<float>(b.y));
    }
  } else {
    for (std::size_t k = 0; k < n; ++k) add_clipped(poly[(top + k) % n], poly[(top + k + 1) % n]);
  }
  end_chain();
}

void ChainBuilder::add_clipped(geom::Point a, geom::Point b) {
  if ((a.y <= 0 && b.y <= 0) || (a.y >= height_ && b.y >= height_) || a.y == b.y) {
    end_chain();
    return;
  }
  auto at_y = [](geom::Point p, geom::Point q, double y) {
    return geom::Point{p.x + (q.x - p.x) * ((y - p.y) / (q.y - p.y)), y};
  };
  const geom::Point a0 = a;
  const geom::Point b0 = b;
  if (a.y < 0) a = at_y(a0, b0, 0);
  else if (a.y > height_) a = at_y(a0, b0, height_);
  if (b.y < 0) b = at_y(a0, b0, 0);
  else if (b.y > height_) b = at_y(a0, b0, height_);
  // Cut where the edge crosses the target's sides, then press each part into [0, width].
  geom::Point cuts[4] = {a};
  int n = 1;
  auto cut_at_x = [&](double x) {
    if ((a.x < x) != (b.x < x) && a.x != b.x) {
      const double t = (x - a.x) / (b.x - a.x);
      cuts[n++] = {x, a.y + (b.y - a.y) * t};
    }
  };
  if (a.x < b.x) {
    cut_at_x(0);
    cut_at_x(width_);
  } else {
    cut_at_x(width_);
    cut_at_x(0);
  }
  cuts[n++] = b;
  for (int i = 0; i + 1 < n; ++i) {
    add_edge(static_cast<float>(std::clamp(cuts[i].x, 0.0, width_)), static_cast<float>(cuts[i].y),
             static_cast<float>(std::clamp(cuts[i + 1].x, 0.0, width_)), static_cast<float>(cuts[i + 1].y));
  }
}

void ChainBuilder::add_edge(float ax, float ay, float bx, float by) {
  x_lo_ = std::min({x_lo_, ax, bx});
  x_hi_ = std::max({x_hi_, ax, bx});
  y_lo_ = std::min({y_lo_, ay, by});
  y_hi_ = std::max({y_hi_, ay, by});
  append(ax, ay, bx, by);
}

void ChainBuilder::append(float ax, float ay, float bx, float by) {
  if (ay == by) {
    end_chain();
    return;
  }
  const float dir = by > ay ? 1.0f : -1.0f;
  if (!open_ || dir != dir_ || store_.points.back().x != ax || store_.points.back().y != ay) {
    end_chain();
    open_ = true;
    dir_ = dir;
    chain_first_ = static_cast<std::uint32_t>(store_.points.size());
    store_.points.push_back({ax, ay, 0});
  }
  store_.points.push_back({bx, by, 0});
}

void ChainBuilder::end_chain() {
  if (!open_) return;
  open_ = false;
  const auto first = chain_first_;
  const auto count = static_cast<std::uint32_t>(store_.points.size()) - first;
  ChainPoint* p = store_.points.data() + first;
  if (dir_ < 0) std::reverse(p, p + count);
  for (std::uint32_t i = 0; i + 1 < count; ++i) {
    // A rise too small for float has no area to speak of: take it as flat.
    const float d = (p[i + 1].x - p[i].x) / (p[i + 1].y - p[i].y);
    p[i].dxdy = std::isfinite(d) ? d : 0.0f;
  }
  store_.chains.push_back({first, count, p[0].y, p[count - 1].y, dir_});
}

ShapeRef ChainBuilder::finish(bool even_odd) {
  end_chain();
  ShapeRef shape;
  shape.begin = shape_begin_;
  shape.end = static_cast<std::uint32_t>(store_.chains.size());
  shape.even_odd = even_odd;
  if (shape.end > shape.begin) {
    std::sort(store_.chains.begin() + shape.begin, store_.chains.end(),
              [](const Chain& a, const Chain& b) { return a.y0 < b.y0; });
    auto clampi = [](double v, double hi) { return static_cast<int>(std::clamp(v, 0.0, hi)); };
    shape.box = {clampi(std::floor(x_lo_), width_), clampi(std::floor(y_lo_), height_),
                 clampi(std::ceil(x_hi_) + 1, width_), clampi(std::ceil(y_hi_), height_)};
  }
  shape_begin_ = shape.end;
  x_lo_ = y_lo_ = INFINITY;
  x_hi_ = y_hi_ = -INFINITY;
  return shape;
}
}  // namespace platform::vector::raster
