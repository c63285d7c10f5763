#include "chains.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "geom/pair.hpp"

namespace platform::vector::raster {
PixelBox PixelBox::intersect(const PixelBox& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

PixelBox PixelBox::unite(const PixelBox& o) const {
  if (o.empty()) return *this;
  if (empty()) return o;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

namespace {
// A shape narrower than this (device pixels) within the target covers too little of any pixel to
// change it, however many of its edges overlap.
constexpr float kMinExtent = 1e-9f;

std::size_t points_of(geom::Verb v) {
  switch (v) {
    case geom::Verb::Close: return 0;
    case geom::Verb::Quad: return 2;
    case geom::Verb::Cubic: return 3;
    default: return 1;
  }
}

// An edge's dx/dy. A rise too small for float has no area to speak of: take it as flat.
float edge_slope(float ax, float ay, float bx, float by) {
  const float d = (bx - ax) / (by - ay);
  return std::isfinite(d) ? d : 0.0f;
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

template <class Polys>
bool ChainBuilder::simple_unclipped(std::size_t count, Polys polys) {
  const std::size_t chains_begin = store_.chains.size();
  const std::size_t points_begin = store_.points.size();
  check_ends_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const auto [poly, top] = polys(i);
    if (poly.size() <= 2) continue;
    append_outline(poly, top);
    end_outline(check_ends_, chains_begin);
  }
  const std::span chains(store_.chains.data() + chains_begin, store_.chains.size() - chains_begin);
  const bool simple = plain_ && !chains.empty() && sort_by_top(chains, check_ends_, true);
  store_.chains.resize(chains_begin);
  store_.points.resize(points_begin);
  return simple;
}

void ChainBuilder::end_outline(std::vector<std::uint32_t>& ends, std::size_t base) const {
  const auto end = static_cast<std::uint32_t>(store_.chains.size() - base);
  if (end > (ends.empty() ? 0 : ends.back())) ends.push_back(end);
}

void ChainBuilder::add_path(const geom::BezPath& path, const geom::Affine& m) {
  // Every point mapped once, in order: the walk below takes them from here.
  mapped_.clear();
  mapped_.reserve(path.elements().size() * 3);
  for (const geom::PathEl& el : path.elements()) {
    for (std::size_t i = 0; i < points_of(el.verb); ++i) {
      const geom::Point p = m * el.p[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      mapped_.push_back(p);
    }
  }
  const geom::Point* next = mapped_.data();
  geom::Point start{};
  geom::Point cur{};
  // The polygons are made whole first, to be added together; the one being made starts at `open`.
  std::vector<geom::Point>& points = polys_.points;
  polys_.clear();
  points.reserve(mapped_.size());
  std::size_t open = 0;
  auto flush = [&]() {
    if (points.size() - open > 2) {
      polys_.ends.push_back(static_cast<std::uint32_t>(points.size()));
      open = points.size();
    }
    points.resize(open);
  };
  auto ensure_open = [&]() {
    if (points.size() == open) points.push_back(cur);
  };
  // Flattened finely only where the curve can reach the target.
  const geom::Window target = geom::Window::of({0, 0, width_, height_});
  auto curve = [&](std::initializer_list<geom::Point> pts) {
    geom::flatten_curve(std::span(pts.begin(), pts.size()), kRasterTolerance, &target, points);
    return *(pts.end() - 1);
  };
  for (const geom::PathEl& el : path.elements()) {
    switch (el.verb) {
      case geom::Verb::Move:
        flush();
        start = cur = *next++;
        points.push_back(cur);
        break;
      case geom::Verb::Line:
        ensure_open();
        cur = *next++;
        points.push_back(cur);
        break;
      case geom::Verb::Quad:
        ensure_open();
        cur = curve({cur, next[0], next[1]});
        next += 2;
        break;
      case geom::Verb::Cubic:
        ensure_open();
        cur = curve({cur, next[0], next[1], next[2]});
        next += 3;
        break;
      case geom::Verb::Close:
        flush();
        cur = start;
        break;
    }
  }
  flush();
  if (!polys_.ends.empty()) add_polygons(polys_, {});
}

void ChainBuilder::add_polygons(const geom::Polygons& polys, const geom::Affine& m) {
  // Outlines made in device space (most strokes) are taken as they are.
  const bool as_is = m == geom::Affine{};
  if (!as_is) mapped_.resize(polys.points.size());
  if (walk_.size() < 2 * polys.points.size()) walk_.resize(2 * polys.points.size());
  // One pass over the points: each mapped, checked, and taken into its polygon's reach and walk.
  reaches_.clear();
  std::size_t walked = 0;
  for (std::size_t i = 0, begin = 0; i < polys.size(); begin = polys.ends[i++]) {
    const std::span<const geom::Point> poly = std::span(polys.points).subspan(begin, polys.ends[i] - begin);
    Reach r;
    r.walk = walked;
    const bool finite =
        as_is ? take(
                    poly.size(), [&](std::size_t k) { return poly[k]; }, r)
              : take(
                    poly.size(), [&](std::size_t k) { return mapped_[begin + k] = m * poly[k]; }, r);
    if (!finite) return;
    walked += 2 * poly.size();
    reaches_.push_back(r);
  }
  const std::span<const geom::Point> all(as_is ? polys.points : mapped_);
  auto poly = [&](std::size_t i) {
    const std::uint32_t begin = i == 0 ? 0 : polys.ends[i - 1];
    return all.subspan(begin, polys.ends[i] - begin);
  };
  // Outlines of which some are clipped are checked together, unclipped, before any is added.
  if (outlines_ == 0 && polys.size() > 1) {
    bool clipped = false;
    bool near = true;
    std::uint32_t count = 0;
    for (std::size_t i = 0; i < polys.size(); ++i) {
      if (poly(i).size() <= 2) continue;
      const Reach& r = reaches_[i];
      clipped = clipped || !unclipped(r.x0, r.y0, r.x1, r.y1);
      near = near && pressable(r);
      ++count;
    }
    if (clipped) {
      pressed_for_ = count;
      pressed_simple_ = near && simple_unclipped(polys.size(), [&](std::size_t i) {
        return std::pair{poly(i), reaches_[i].top};
      });
    }
  }
  for (std::size_t i = 0; i < polys.size(); ++i) {
    if (poly(i).size() > 2) add_polygon(poly(i), reaches_[i], i < polys.simple.size() && polys.simple[i]);
  }
}

bool ChainBuilder::add_walk_boundary(const geom::WalkOutlines& outlines, bool even_odd) {
  bool known = true;
  double count = 0;
  double area = 0;
  for (const geom::WalkOutlines::Outline& o : outlines.outlines) {
    if (!unclipped(o.x0, o.y0, o.x1, o.y1)) return false;
    known = known && (o.simple || o.size <= 2);
    count += o.size;
    area += (double{o.x1} - o.x0) * (double{o.y1} - o.y0);
  }
  if (known || outlines_ != 0 || store_.chains.size() != shape_begin_ || !uprights_.empty()) return add_walks(outlines);
  // Outlines spread thin over their boxes, as a pen's line that bends round but not back over
  // itself, are first checked as finish would: those that meet nothing are taken as they are, and
  // count as one outline known simple. Those packed into their boxes (loops, scribbles) go
  // straight to the cut.
  if (count * count < kSpread * area) {
    const std::size_t points_begin = store_.points.size();
    if (add_walks(outlines)) {
      const std::span chains(store_.chains.data() + shape_begin_, store_.chains.size() - shape_begin_);
      if (plain_ && !chains.empty() && sort_by_top(chains, outline_ends_, true)) {
        outlines_ = known_simple_ = 1;
        return true;
      }
    }
    store_.chains.resize(shape_begin_);
    store_.points.resize(points_begin);
    outlines_ = known_simple_ = 0;
    outline_ends_.clear();
    plain_ = true;
  }
  if (!boundary_.cut(outlines, even_odd)) return add_walks(outlines);
  // The boundary's walks, open but closing up together, count as one outline known simple too.
  for (const geom::WalkOutlines::Outline& o : outlines.outlines) {
    if (o.size <= 2) continue;
    x_lo_ = std::min(x_lo_, o.x0);
    x_hi_ = std::max(x_hi_, o.x1);
    y_lo_ = std::min(y_lo_, o.y0);
    y_hi_ = std::max(y_hi_, o.y1);
  }
  const std::span<const geom::PointF> points = boundary_.points();
  std::uint32_t from = 0;
  for (const std::uint32_t end : boundary_.ends()) {
    append_walk(points.data() + from, end - from - 1);
    from = end;
  }
  outlines_ = known_simple_ = 1;
  plain_ = false;
  return true;
}

bool ChainBuilder::add_walks(const geom::WalkOutlines& outlines) {
  for (const geom::WalkOutlines::Outline& o : outlines.outlines) {
    if (!unclipped(o.x0, o.y0, o.x1, o.y1)) return false;
  }
  // As add_polygon has outlines inside, their reaches taken already.
  for (const geom::WalkOutlines::Outline& o : outlines.outlines) {
    if (o.size <= 2) continue;
    ++outlines_;
    known_simple_ += o.simple;
    append_unclipped(outlines.points.data() + o.begin + o.top, o.size, o.x0, o.y0, o.x1, o.y1);
    end_outline(outline_ends_, shape_begin_);
  }
  return true;
}

void ChainBuilder::append_unclipped(const Vertex* walk, std::size_t n, float x0, float y0, float x1, float y1) {
  x_lo_ = std::min(x_lo_, x0);
  x_hi_ = std::max(x_hi_, x1);
  y_lo_ = std::min(y_lo_, y0);
  y_hi_ = std::max(y_hi_, y1);
  append_walk(walk, n);
}

template <class At>
bool ChainBuilder::take(std::size_t n, At at, Reach& r) {
  if (n == 0) return true;
  Vertex* const w = walk_.data() + r.walk;
  // As Reach::take point by point, on x and y at once. `not_finite` stays 0 while every coordinate
  // is finite, NaN after any that is not.
  geom::Pair lo = {r.x0, r.y0};
  geom::Pair hi = {r.x1, r.y1};
  geom::Pair not_finite = {0, 0};
  for (std::size_t k = 0; k < n; ++k) {
    const geom::Point p = at(k);
    const geom::Pair v = geom::pair(p);
    not_finite += v - v;
    if (p.y < lo[1]) r.top = k;
    lo = v < lo ? v : lo;
    hi = hi < v ? v : hi;
    w[k] = w[n + k] = {static_cast<float>(p.x), static_cast<float>(p.y)};
  }
  r.x0 = lo[0], r.y0 = lo[1], r.x1 = hi[0], r.y1 = hi[1];
  return not_finite[0] + not_finite[1] == 0;
}

void ChainBuilder::add_polygon(std::span<const geom::Point> poly, const Reach& r, bool known) {
  ++outlines_;
  // Starting at the topmost vertex, the walk meets no chain that wraps round the start.
  const std::size_t top = r.top;
  const double x0 = r.x0, x1 = r.x1, y0 = r.y0, y1 = r.y1;
  const std::size_t n = poly.size();
  if (unclipped(x0, y0, x1, y1)) {
    // The rows above or below the target are never asked for.
    known_simple_ += known;
    append_unclipped(walk_.data() + r.walk + top, n, static_cast<float>(x0), static_cast<float>(y0),
                     static_cast<float>(x1), static_cast<float>(y1));
    end_outline(outline_ends_, shape_begin_);
  } else {
    // Pressing keeps the winding of every pixel inside, so outlines pressed onto the target's sides
    // cover by their signed area when the outlines themselves do.
    if (outlines_ == 1 && pressed_for_ == 0) {
      pressed_for_ = 1;
      pressed_simple_ =
          pressable(r) && (known || simple_unclipped(1, [&](std::size_t) { return std::pair{poly, top}; }));
    }
    plain_ = false;
    for (std::size_t k = 0, i = top; k < n; ++k) {
      const std::size_t j = i + 1 == n ? 0 : i + 1;
      add_clipped(poly[i], poly[j]);
      i = j;
    }
  }
  end_chain();
}

bool ChainBuilder::sort_by_top(std::span<Chain> chains, std::span<const std::uint32_t> outline_ends, bool check) {
  // Whether the ends pair up is asked in outline order, before the sort.
  const bool paired = check && simple_.ends_pair_up(chains, outline_ends, store_.points.data());
  std::sort(chains.begin(), chains.end(), [](const Chain& a, const Chain& b) { return a.y0 < b.y0; });
  return paired && simple_.kept_apart(chains, store_.points.data(), outline_ends.size() > 1);
}

void ChainBuilder::add_clipped(geom::Point a, geom::Point b) {
  if ((a.y <= 0 && b.y <= 0) || (a.y >= height_ && b.y >= height_) || a.y == b.y) {
    end_chain();
    return;
  }
  if (a.x > 0 && a.x < width_ && b.x > 0 && b.x < width_ && a.y > 0 && a.y < height_ && b.y > 0 && b.y < height_) {
    // Wholly inside: nothing to cut or press.
    const auto ax = static_cast<float>(a.x);
    const auto bx = static_cast<float>(b.x);
    if (ax == bx) {
      add_upright(ax, static_cast<float>(a.y), static_cast<float>(b.y));
    } else {
      add_edge(ax, static_cast<float>(a.y), bx, static_cast<float>(b.y));
    }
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
    const auto xa = static_cast<float>(std::clamp(cuts[i].x, 0.0, width_));
    const auto xb = static_cast<float>(std::clamp(cuts[i + 1].x, 0.0, width_));
    const auto ya = static_cast<float>(cuts[i].y);
    const auto yb = static_cast<float>(cuts[i + 1].y);
    if (xa == xb) {
      add_upright(xa, ya, yb);
    } else {
      add_edge(xa, ya, xb, yb);
    }
  }
}

void ChainBuilder::add_upright(float x, float ya, float yb) {
  if (!uprights_.empty() && uprights_.back().x == x && uprights_.back().y1 == ya) {
    uprights_.back().y1 = yb;
    return;
  }
  uprights_.push_back({x, ya, yb});
}

void ChainBuilder::add_uprights() {
  std::sort(uprights_.begin(), uprights_.end(), [](const Upright& a, const Upright& b) { return a.x < b.x; });
  for (std::size_t first = 0; first < uprights_.size();) {
    const float x = uprights_[first].x;
    std::size_t last = first;
    // How many times the edges at this x run down over each height, less how many run up.
    events_.clear();
    for (; last < uprights_.size() && uprights_[last].x == x; ++last) {
      const Upright& e = uprights_[last];
      if (e.y0 == e.y1) continue;
      const int dir = e.y1 > e.y0 ? 1 : -1;
      events_.push_back({std::min(e.y0, e.y1), dir});
      events_.push_back({std::max(e.y0, e.y1), -dir});
    }
    first = last;
    std::sort(events_.begin(), events_.end(), [](const UprightEvent& a, const UprightEvent& b) { return a.y < b.y; });
    // One chain for each run of heights passed the same number of times, that many times over.
    int count = 0;
    int open_count = 0;
    for (std::size_t i = 0; i < events_.size(); ++i) {
      count += events_[i].step;
      if (i + 1 == events_.size() || events_[i + 1].y == events_[i].y) continue;
      if (count != open_count) {
        end_chain();
        open_count = count;
        weight_ = static_cast<float>(count);
      }
      if (count != 0) add_edge(x, events_[i].y, x, events_[i + 1].y);
    }
    end_chain();
    weight_ = 1;
  }
  uprights_.clear();
}

void ChainBuilder::add_edge(float ax, float ay, float bx, float by) {
  x_lo_ = std::min({x_lo_, ax, bx});
  x_hi_ = std::max({x_hi_, ax, bx});
  y_lo_ = std::min({y_lo_, ay, by});
  y_hi_ = std::max({y_hi_, ay, by});
  append(ax, ay, bx, by);
}

void ChainBuilder::append(float ax, float ay, float bx, float by) {
  const bool joined = open_ && store_.points.back().x == ax && store_.points.back().y == ay;
  if (ay == by) {
    // A point repeated (an outline closed by its own first point) leaves the chain as it is.
    if (ax == bx) return;
    plain_ = false;
    end_chain();
    return;
  }
  const float dir = by > ay ? 1.0f : -1.0f;
  if (!joined || dir != dir_) {
    end_chain();
    open_ = true;
    dir_ = dir;
    chain_first_ = static_cast<std::uint32_t>(store_.points.size());
    store_.points.push_back({ax, ay, 0});
  }
  // The slope goes with the edge's upper end: the point before when the chain runs down, this one
  // when it runs up, which end_chain turns round.
  const float dxdy = edge_slope(ax, ay, bx, by);
  if (dir > 0) {
    store_.points.back().dxdy = dxdy;
    store_.points.push_back({bx, by, 0});
  } else {
    store_.points.push_back({bx, by, dxdy});
  }
}


void ChainBuilder::append_outline(std::span<const geom::Point> poly, std::size_t top) {
  const std::size_t n = poly.size();
  if (unclipped_.size() < n + 1) unclipped_.resize(n + 1);
  Vertex* w = unclipped_.data();
  for (const geom::Point& p : poly.subspan(top)) *w++ = {static_cast<float>(p.x), static_cast<float>(p.y)};
  for (const geom::Point& p : poly.first(top + 1)) *w++ = {static_cast<float>(p.x), static_cast<float>(p.y)};
  append_walk(unclipped_.data(), n);
}

void ChainBuilder::append_walk(const Vertex* walk, std::size_t n) {
  // As `append` edge by edge, each edge starting where the last ended, with the open chain held
  // here.
  end_chain();
  // A chain running down is written forwards from the start of the room made in the store, one
  // running up backwards from its end, so that each is in order of y as it is made: each edge adds
  // at most one point to the two and each chain one more, so they never meet. Those running up are
  // then moved down to follow the others.
  auto& points = store_.points;
  const std::size_t base = points.size();
  points.resize(base + 2 * n);
  ChainPoint* const lo = points.data() + base;
  ChainPoint* const hi = lo + 2 * n;
  ChainPoint* down = lo;
  ChainPoint* up = hi;
  const std::size_t chains_begin = store_.chains.size();
  const auto chain = [&](const ChainPoint* first, const ChainPoint* last, float dir) {
    store_.chains.push_back({static_cast<std::uint32_t>(first - lo), static_cast<std::uint32_t>(last - first),
                             first->y, last[-1].y, dir * weight_});
  };
  // Every edge's slope first, in a loop of its own that does several at once.
  if (slopes_.size() < n) slopes_.resize(n);
  float* const slope = slopes_.data();
  for (std::size_t i = 0; i < n; ++i)
    slope[i] = edge_slope(walk[i].x, walk[i].y, walk[i + 1].x, walk[i + 1].y);
  // Edge i, from walk[i] at (ax, ay) to walk[i + 1], is the next one taken. A chain running down
  // gives each point the slope of the edge from it as that edge is taken, and its last point none.
  std::size_t i = 0;
  float ax = walk[0].x;
  float ay = walk[0].y;
  while (i != n) {
    if (walk[i + 1].y > ay) {
      ChainPoint* const first = down;
      down->x = ax;
      down->y = ay;
      ++down;
      for (; i != n; ++i) {
        const float bx = walk[i + 1].x;
        const float by = walk[i + 1].y;
        if (by > ay) {
          down[-1].dxdy = slope[i];
          down->x = bx;
          down->y = by;
          ++down;
        } else if (by != ay || bx != ax) {
          break;
        }
        ax = bx;
        ay = by;
      }
      down[-1].dxdy = 0;
      chain(first, down, 1);
    } else if (walk[i + 1].y != ay) {
      ChainPoint* const last = up;
      *--up = {ax, ay, 0};
      for (; i != n; ++i) {
        const float bx = walk[i + 1].x;
        const float by = walk[i + 1].y;
        if (by != ay && !(by > ay)) {
          *--up = {bx, by, slope[i]};
        } else if (by > ay || bx != ax) {
          break;
        }
        ax = bx;
        ay = by;
      }
      chain(up, last, -1);
    } else {
      // A level edge ends the chain before it; a point repeated leaves it as it is.
      if (walk[i + 1].x != ax) plain_ = false;
      ax = walk[i + 1].x;
      ay = walk[i + 1].y;
      ++i;
    }
  }
  const auto downs = static_cast<std::uint32_t>(down - lo);
  const auto ups_at = static_cast<std::uint32_t>(up - lo);
  for (Chain& c : std::span(store_.chains).subspan(chains_begin)) {
    c.first = static_cast<std::uint32_t>(base) + (c.first < ups_at ? c.first : downs + (c.first - ups_at));
  }
  down = std::copy(up, hi, down);
  points.resize(static_cast<std::size_t>(down - points.data()));
}

void ChainBuilder::end_chain() {
  if (!open_) return;
  open_ = false;
  const auto first = chain_first_;
  const auto count = static_cast<std::uint32_t>(store_.points.size()) - first;
  ChainPoint* p = store_.points.data() + first;
  if (dir_ < 0) std::reverse(p, p + count);
  store_.chains.push_back({first, count, p[0].y, p[count - 1].y, dir_ * weight_});
}

ShapeRef ChainBuilder::finish(bool even_odd) {
  end_chain();
  if (!uprights_.empty()) add_uprights();
  if (store_.chains.size() > shape_begin_ && (!(x_hi_ - x_lo_ >= kMinExtent) || !(y_hi_ - y_lo_ >= kMinExtent))) {
    store_.points.resize(store_.chains[shape_begin_].first);
    store_.chains.resize(shape_begin_);
  }
  ShapeRef shape;
  shape.begin = shape_begin_;
  shape.end = static_cast<std::uint32_t>(store_.chains.size());
  shape.even_odd = even_odd;
  if (shape.end > shape.begin) {
    const std::span chains(store_.chains.data() + shape.begin, shape.end - shape.begin);
    // One outline known simple as it was made needs no check (nor its edges to be other than level).
    const bool known = outlines_ == 1 && known_simple_ == 1;
    const bool checked = plain_ && !known;
    const bool simple = sort_by_top(chains, outline_ends_, checked);
    shape.simple = known || (checked ? simple : pressed_for_ == outlines_ && pressed_simple_);
    auto clampi = [](double v, double hi) { return static_cast<int>(std::clamp(v, 0.0, hi)); };
    shape.box = {clampi(std::floor(x_lo_), width_), clampi(std::floor(y_lo_), height_),
                 clampi(std::ceil(x_hi_) + 1, width_), clampi(std::ceil(y_hi_), height_)};
  }
  shape_begin_ = shape.end;
  outlines_ = 0;
  plain_ = true;
  outline_ends_.clear();
  known_simple_ = 0;
  pressed_for_ = 0;
  pressed_simple_ = false;
  x_lo_ = y_lo_ = INFINITY;
  x_hi_ = y_hi_ = -INFINITY;
  return shape;
}
}  // namespace platform::vector::raster
