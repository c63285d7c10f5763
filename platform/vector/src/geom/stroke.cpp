#include "platform/vector/geom/stroke.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpu.hpp"
#include "pair.hpp"
#include "platform/vector/geom/flatten.hpp"

// Each open polyline becomes one contour: its left side forwards, the end cap, its right side
// backwards and the start cap; a closed one becomes its left and its right loop. Inner corners are
// cut at the point where the two offset lines meet, so a smooth stroke's outline never overlaps
// itself; where the segments are too short for that, the contour turns through the corner point and
// overlaps locally, which the non-zero rule still fills as the union. Outer corners that turn too
// little to need an arc (and miters) are that meeting point alone, one outline point a join.
namespace platform::vector::geom {
namespace {
constexpr double kMinSegment = 1e-9;
// An outline its view squeezes into a band thinner than this (view pixels) covers too little of any
// pixel to show, however many of its edges overlap there.
constexpr double kMinBand = 1.0 / 256;

// √x of an x > 0: sqrtsd itself, without std::sqrt's check of x for setting errno.
double root(double x) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_set_sd(x), _mm_set_sd(x)));
#else
  return std::sqrt(x);
#endif
}

// Callers pass segments longer than kMinSegment; plain sqrt is much cheaper than hypot here.
Vec2 unit(Vec2 v) {
  const double l = std::sqrt(v.x * v.x + v.y * v.y);
  return {v.x / l, v.y / l};
}

Vec2 left_normal(Vec2 u) { return {-u.y, u.x}; }

Vec2 rotate(Vec2 v, double cs, double sn) { return {v.x * cs - v.y * sn, v.x * sn + v.y * cs}; }

double dist2(Point a, Point b) {
  const Vec2 d = a - b;
  return d.x * d.x + d.y * d.y;
}

// How far the outline reaches from the path: half the width, more at square caps and miters.
double reach_of(const StrokeStyle& style) {
  double k = 1;
  if (style.cap == Cap::Square) k = std::numbers::sqrt2;
  if (style.join == Join::Miter) k = std::max(k, style.miter_limit);
  return style.width / 2 * k;
}

bool inside(const Rect& r, Point p) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

bool holds(const Window& area, Point p) { return inside(area.box, p) && inside(area.view, area.to_view * p); }

// Whether the segment from `a` to `b` meets `area`.
bool meets(const Window& area, Point a, Point b) { return holds(area, a) || area.clip(a, b); }

// Whether `area` holds every point of `pts`, so that every segment between them meets it: their
// bounds `b` within its box, and all of the bounds in its view or else every point.
bool holds_all(const Window& area, std::span<const Point> pts, const Rect& b) {
  if (!inside(area.box, {b.x0, b.y0}) || !inside(area.box, {b.x1, b.y1})) return false;
  const Point corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x0, b.y1}, {b.x1, b.y1}};
  if (std::all_of(std::begin(corners), std::end(corners), [&](Point p) { return inside(area.view, area.to_view * p); })) {
    return true;
  }
  return std::all_of(pts.begin(), pts.end(), [&](Point p) { return inside(area.view, area.to_view * p); });
}

// Whether the view squeezes the outline of what of the line reaches `area` (the window grown by the
// stroke's reach) into a band thinner than kMinBand: the band is as wide as the line's parts inside
// it along the direction the view stretches least, and the reach each side, at that stretch.
bool squeezed(const Polyline& pl, const Window& area, double reach) {
  const double stretch = area.to_view.min_scale();
  if (!(stretch * 2 * reach < kMinBand)) return false;
  const Vec2 across = area.to_view.least_stretched();
  double lo = INFINITY;
  double hi = -INFINITY;
  auto take = [&](Point p) {
    const double t = across.x * p.x + across.y * p.y;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  };
  const std::size_t n = pl.points.size();
  const std::size_t nseg = n < 2 ? n : pl.closed ? n : n - 1;
  for (std::size_t i = 0; i < nseg; ++i) {
    Point a = pl.points[i];
    Point b = pl.points[(i + 1) % n];
    if (!area.clip(a, b)) continue;
    take(a);
    take(b);
  }
  return !(lo <= hi) || (hi - lo + 2 * reach) * stretch < kMinBand;
}

// Whether the ring of radii [r0, r1] around `c` meets `area`.
bool ring_meets(const Rect& area, Point c, double r0, double r1) {
  const double nx = std::max({area.x0 - c.x, 0.0, c.x - area.x1});
  const double ny = std::max({area.y0 - c.y, 0.0, c.y - area.y1});
  const double fx = std::max(std::abs(c.x - area.x0), std::abs(c.x - area.x1));
  const double fy = std::max(std::abs(c.y - area.y0), std::abs(c.y - area.y1));
  return nx * nx + ny * ny <= r1 * r1 && fx * fx + fy * fy >= r0 * r0;
}

// Whether one piece of the stroke of the lines holds all of `area`: the rectangle of a segment, or
// the disk round a point where the stroke turns or ends round.
bool one_piece_covers(const std::vector<Polyline>& lines, const Rect& area, double hw, const StrokeStyle& style) {
  const Point corners[4] = {{area.x0, area.y0}, {area.x1, area.y0}, {area.x0, area.y1}, {area.x1, area.y1}};
  auto all_corners = [&](auto&& inside) { return std::all_of(std::begin(corners), std::end(corners), inside); };
  for (const Polyline& pl : lines) {
    const std::size_t n = pl.points.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point a = pl.points[i];
      // A closed line's ends meet in a join, or (too short to close) end in caps.
      const bool round = i == 0 || i + 1 == n ? style.cap == Cap::Round && (!pl.closed || style.join == Join::Round)
                                              : style.join == Join::Round;
      if (round && all_corners([&](Point q) { return dist2(q, a) < hw * hw; })) {
        return true;
      }
      if (i + 1 == n && !pl.closed) break;
      const Vec2 d = pl.points[(i + 1) % n] - a;
      const double len = std::sqrt(d.x * d.x + d.y * d.y);
      if (!(len > kMinSegment)) continue;
      const Vec2 u = d * (1 / len);
      if (all_corners([&](Point q) {
            const double t = (q - a).dot(u);
            return t >= 0 && t <= len && std::abs((q - a).cross(u)) < hw;
          })) {
        return true;
      }
    }
  }
  return false;
}

// Room for the outline of `lines` in the common case: both sides with about a point a join each,
// a few more for the ends. Huge outlines (thousands of dashes) just grow.
std::size_t room_for(const std::vector<Polyline>& lines) {
  constexpr std::size_t kMaxRoom = 1 << 16;
  std::size_t n = 0;
  for (const Polyline& pl : lines) n += 2 * pl.points.size() + 16;
  return std::min(n, kMaxRoom);
}

// An arc in `n` equal chords: the rotation of one chord, and of the whole arc.
struct ArcSteps {
  int n;
  double cs, sn, cs_all, sn_all;
};

// A thread's buffers, kept from stroke to stroke. They only grow, so that taking room in them
// clears nothing.
struct Scratch {
  std::vector<Polyline> lines;
  std::vector<Point> whole;
  std::vector<Point> pts;
  std::vector<Vec2> dirs;
  std::vector<double> lens;
  std::vector<Point> outline;
  std::vector<Point> right;
  std::vector<Point> turn;
  std::vector<std::uint8_t> reaches;
};

template <class T>
T* room(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// A point no point equals, not even itself: what a contour starts after.
constexpr Point kNoPoint{NAN, NAN};

// A point of the outline as `P` holds it.
void store(Point* at, Pair p) { put_pair(at, p); }
void store(PointF* at, Pair p) {
#if defined(__SSE2__)
  _mm_storel_pi(reinterpret_cast<__m64*>(at), _mm_cvtpd_ps(p));
#else
  *at = {static_cast<float>(p[0]), static_cast<float>(p[1])};
#endif
}

// The first of the `n` points `p` with the least y, and their bounds; bounds of NaN when one of
// them is not finite.
[[gnu::always_inline]] inline WalkOutlines::Outline reach_of_points(const PointF* p, std::size_t n) {
  using Quad [[gnu::vector_size(16)]] = float;
  using QuadAt [[gnu::vector_size(16), gnu::aligned(4), gnu::may_alias]] = float;
  auto at = [p](std::size_t k) { return *reinterpret_cast<const QuadAt*>(p + k); };
  // Four points at a time, two in each of two lanes of x and y; `not_finite` stays 0 while every
  // coordinate is finite.
  const Quad first = {p[0].x, p[0].y, p[0].x, p[0].y};
  Quad lo[2] = {first, first};
  Quad hi[2] = {first, first};
  Quad not_finite = {};
  std::size_t k = 0;
  auto take = [&](int i, Quad v) {
    not_finite += v - v;
    lo[i] = v < lo[i] ? v : lo[i];
    hi[i] = hi[i] < v ? v : hi[i];
  };
  for (; k + 4 <= n; k += 4) {
    take(0, at(k));
    take(1, at(k + 2));
  }
  for (; k < n; ++k) take(0, Quad{p[k].x, p[k].y, p[k].x, p[k].y});
  const Quad l = lo[0] < lo[1] ? lo[0] : lo[1];
  const Quad h = hi[0] < hi[1] ? hi[1] : hi[0];
  WalkOutlines::Outline o;
  o.x0 = std::min(l[0], l[2]);
  o.y0 = std::min(l[1], l[3]);
  o.x1 = std::max(h[0], h[2]);
  o.y1 = std::max(h[1], h[3]);
  if (not_finite[0] + not_finite[1] + not_finite[2] + not_finite[3] != 0) {
    o.x0 = o.y0 = o.x1 = o.y1 = NAN;
    return o;
  }
  const PointF* top = p;
  while (top->y != o.y0) ++top;
  o.top = static_cast<std::uint32_t>(top - p);
  return o;
}

#if defined(__x86_64__)
// In the encoding of AVX2 (see kHasAvx2).
[[gnu::target("avx2")]] WalkOutlines::Outline reach_of_points_avx2(const PointF* p, std::size_t n) {
  return reach_of_points(p, n);
}
#endif

WalkOutlines::Outline walk_reach(const PointF* p, std::size_t n) {
#if defined(__x86_64__)
  if (kHasAvx2) return reach_of_points_avx2(p, n);
#endif
  return reach_of_points(p, n);
}

// Writes the outline into polygons of doubles, or into outlines of floats laid out for a walk.
template <class Out>
struct Stroker {
  static constexpr bool kWalks = std::is_same_v<Out, WalkOutlines>;
  using P = std::conditional_t<kWalks, PointF, Point>;
  const StrokeStyle& style;
  double hw;
  double tol;
  Out& out;
  Scratch& scratch;
  // Where the outline has to be right (the bounds of the window), and the window grown by the
  // stroke's reach; everywhere when absent.
  std::optional<Rect> view{};
  std::optional<Window> area{};
  // The largest angle one chord of a round join or cap may span within the tolerance, and its cosine.
  double arc_step = 0;
  double cos_arc_step = 1;
  // Round caps, and round joins that turn right round, turn by -π.
  ArcSteps half_turn{};
  // The least cos θ of a turn by θ whose outer side is one corner (none such when above 1).
  double one_corner_dot = INFINITY;
  // The line being outlined: pts[i], and for each segment from pts[i] to pts[i + 1] (cyclic when
  // closed) its unit direction dirs[i] and length lens[i].
  const Point* pts = nullptr;
  const Vec2* dirs = nullptr;
  const double* lens = nullptr;
  // The outline is written to the buffer up to `at`, the rest of it up to `end` being room. The
  // buffer of polygons is scratch.outline, which goes to the end of out.points, `base` points long
  // before, when done; that of walks is out.points itself. The contour being written starts at
  // `begin` in the buffer; `last` is its last point, a point repeated is left out.
  std::size_t base = 0;
  P* at = nullptr;
  P* end = nullptr;
  std::size_t begin = 0;
  Point last = kNoPoint;
  // The right side's corners, made walking forwards and written backwards from the end of
  // scratch.right (from `rend` down to `rfirst`), so that [rat, rend) holds them in outline order;
  // `rlast` is the one written last.
  Point* rfirst = nullptr;
  Point* rat = nullptr;
  Point* rend = nullptr;
  Point rlast = kNoPoint;
  // Whether points go to scratch.turn, a join on the right side, rather than into the outline.
  bool to_right = false;
  // Whether the contour being written is known never to meet itself (WalkOutlines::Outline::simple):
  // an open line's, while each of its corners walked so far cut its inner side where the offset
  // lines meet and its segments' headings lie within 175° on the arc from `heads_lo` anticlockwise
  // to `heads_hi`, which holds them all.
  bool one_way = false;
  Pair heads_lo{};
  Pair heads_hi{};

  auto& buffer() {
    if constexpr (kWalks) {
      return out.points;
    } else {
      return scratch.outline;
    }
  }

  void start(std::size_t n) {
    if constexpr (kWalks) {
      begin = out.points.size();
      out.points.resize(begin + n);
    } else {
      base = out.points.size();
      begin = 0;
      room(scratch.outline, n);
    }
    at = buffer().data() + begin;
    end = buffer().data() + buffer().size();
  }

  void stop() {
    if constexpr (kWalks) {
      out.points.resize(static_cast<std::size_t>(at - out.points.data()));
    } else {
      out.points.insert(out.points.end(), scratch.outline.data(), at);
    }
  }

  [[gnu::noinline]] void grow(std::size_t n) {
    auto& outline = buffer();
    const auto used = static_cast<std::size_t>(at - outline.data());
    outline.resize(std::max(2 * outline.size(), used + n));
    at = outline.data() + used;
    end = outline.data() + outline.size();
  }

  // Room for `n` more points on the right side.
  [[gnu::noinline]] void grow_right(std::size_t n) {
    std::vector<Point>& right = scratch.right;
    const auto used = static_cast<std::size_t>(rend - rat);
    std::vector<Point> more(std::max(2 * right.size(), used + n) + 16);
    std::copy(rat, rend, more.end() - static_cast<std::ptrdiff_t>(used));
    right.swap(more);
    rfirst = right.data();
    rend = right.data() + right.size();
    rat = rend - used;
  }

  // Room for `n` more points on each side.
  void make_room(std::size_t n) {
    if (static_cast<std::size_t>(end - at) < n) grow(n);
    if (static_cast<std::size_t>(rat - rfirst) < n) grow_right(n);
  }

  [[gnu::always_inline]] void put(Point p) {
    if (p != last) {
      if (at == end) [[unlikely]]
        grow(1);
      store(at++, pair(p));
    }
    last = p;
  }

  [[gnu::always_inline]] void put_right(Point p) {
    if (p != rlast) {
      if (rat == rfirst) [[unlikely]]
        grow_right(1);
      *--rat = p;
    }
    rlast = p;
  }

  void emit(Point p) {
    if (to_right) {
      scratch.turn.push_back(p);
      return;
    }
    put(p);
  }

  void finish_contour() {
    const auto used = static_cast<std::size_t>(at - buffer().data());
    if constexpr (!kWalks) {
      if (used > begin) {
        out.ends.push_back(static_cast<std::uint32_t>(base + used));
        out.simple.resize(out.ends.size());
        out.simple.back() = one_way;
      }
    } else if (used > begin) {
      WalkOutlines::Outline o = walk_reach(buffer().data() + begin, used - begin);
      o.begin = static_cast<std::uint32_t>(begin);
      o.size = static_cast<std::uint32_t>(used - begin);
      o.simple = one_way;
      out.outlines.push_back(o);
      // Its points up to its top again, for the walk to read on through.
      if (static_cast<std::size_t>(end - at) < o.top + 1) grow(o.top + 1);
      at = std::copy_n(buffer().data() + begin, o.top + 1, at);
    }
    begin = static_cast<std::size_t>(at - buffer().data());
    last = kNoPoint;
    one_way = false;
  }

  void init() {
    arc_step = 2 * std::acos(std::clamp(1.0 - tol / hw, -1.0, 1.0));
    cos_arc_step = std::cos(arc_step);
    half_turn = arc_steps(-std::numbers::pi);
    // one_corner(cos_half) as a bound on cos θ = 2 cos²(θ/2) - 1.
    if (style.join == Join::Round) {
      one_corner_dot = 2 * (hw / (hw + tol)) * (hw / (hw + tol)) - 1;
    } else if (style.join == Join::Miter && style.miter_limit >= 1) {
      one_corner_dot = 2 / (style.miter_limit * style.miter_limit) - 1;
    }
  }

  // Points of the arc around `c` from `c + from` turning by `angle`, the start excluded.
  void arc(Point c, Vec2 from, double angle) {
    const int n = angle == -std::numbers::pi ? half_turn.n : chords(angle);
    if (view && !(view->x0 <= c.x - hw && c.x + hw <= view->x1 && view->y0 <= c.y - hw && c.y + hw <= view->y1)) {
      arc_part(c, from, angle, n);
      return;
    }
    const ArcSteps steps = angle == -std::numbers::pi ? half_turn : arc_steps(angle);
    Vec2 r = from;
    for (int i = 1; i < n; ++i) {
      r = rotate(r, steps.cs, steps.sn);
      emit(c + r);
    }
    emit(c + rotate(from, steps.cs_all, steps.sn_all));
  }

  int chords(double angle) const {
    return arc_step > 0 ? std::clamp(static_cast<int>(std::ceil(std::abs(angle) / arc_step)), 1, 1024) : 16;
  }

  ArcSteps arc_steps(double angle) const {
    const int n = chords(angle);
    return {n, std::cos(angle / n), std::sin(angle / n), std::cos(angle), std::sin(angle)};
  }

  // The arc in `n` equal chords, halved while the chords can differ from it in the view: where the
  // arc cannot, one chord stands for many.
  void arc_part(Point c, Vec2 from, double angle, int n) {
    const Vec2 to = rotate(from, std::cos(angle), std::sin(angle));
    if (n == 1 || !bulge_meets(*view, c, from, to, angle)) {
      emit(c + to);
      return;
    }
    const int half = n / 2;
    const double a = angle * half / n;
    arc_part(c, from, a, half);
    arc_part(c, rotate(from, std::cos(a), std::sin(a)), angle - a, n - half);
  }

  // Whether the region between the arc around `c` from `c + from` to `c + to` (turning by `angle`)
  // and its chord meets `target`.
  bool bulge_meets(const Rect& target, Point c, Vec2 from, Vec2 to, double angle) const {
    // That region lies as far from `c` as the chord's middle or farther, and within the tangents at
    // the arc's ends.
    const double turn = std::min(std::abs(angle), std::numbers::pi);
    if (!ring_meets(target, c, hw * std::cos(turn / 2), hw)) return false;
    if (turn > std::numbers::pi / 2) return true;
    const Point a = c + from;
    const Point b = c + to;
    const Point apex = c + (from + to) * (1 / (1 + std::cos(turn)));
    const Rect box = Rect::from_points(a, b).union_with(Rect::from_points(apex, apex));
    return box.x0 <= target.x1 && box.x1 >= target.x0 && box.y0 <= target.y1 && box.y1 >= target.y0;
  }

  // How the path turns at a corner from a segment of direction `u0` and length `l0` to one of `u1`,
  // `l1`. Walked the other way, from -u1 to -u0, it turns by the opposite cross and the same dot.
  struct Corner {
    double cross;
    double dot;
    double cos_half;
    bool meet_within;
    Corner reversed() const { return {-cross, dot, cos_half, meet_within}; }
  };

  Corner corner(Vec2 u0, double l0, Vec2 u1, double l1) const {
    const double dot = u0.dot(u1);
    const double cos_half = std::sqrt(std::max(0.0, (1.0 + dot) / 2.0));
    const double sin_half = std::sqrt(std::max(0.0, (1.0 - dot) / 2.0));
    // The offset lines meet hw · tan(θ/2) from the corner along each segment; within both when
    // that is at most half of either.
    const double reach = cos_half > 1e-12 ? hw * sin_half / cos_half : INFINITY;
    return {u0.cross(u1), dot, cos_half, reach <= 0.5 * std::min(l0, l1)};
  }

  // Whether the outer side of a corner turning by twice the angle of `cos_half` is the point where
  // its offset lines meet alone: it lies as close to the arc as its chords would, or is the miter.
  bool one_corner(double cos_half) const {
    return style.join == Join::Round ? hw * (1 / cos_half - 1) <= tol
                                     : style.join == Join::Miter && cos_half > 1e-12 && 1.0 / cos_half <= style.miter_limit;
  }

  // The corner `c` at `p` of the side to the left of the way it is walked, coming in with offset
  // `n0` (the left normal times hw) and leaving with `n1`; `corners` has taken the straight ones.
  void join(Point p, const Corner& c, Vec2 n0, Vec2 n1) {
    const auto [cross, dot, cos_half, meet_within] = c;
    if (cross > 1e-12) {
      // Inner side: cut at that point, or turn through the corner where it lies too far.
      if (meet_within) {
        emit(p + unit(n0 + n1) * (hw / cos_half));
      } else {
        emit(p + n0);
        emit(p);
        emit(p + n1);
      }
      return;
    }
    if (one_corner(cos_half) && meet_within) {
      emit(p + unit(n0 + n1) * (hw / cos_half));
      return;
    }
    emit(p + n0);
    switch (style.join) {
      case Join::Round: {
        // A turn one chord can follow needs no arc; a full reversal turns round the front.
        if (dot >= cos_arc_step) break;
        const double turn = std::abs(cross) < 1e-12 ? -std::numbers::pi : std::atan2(cross, dot);
        arc(p, n0, turn);
        return;
      }
      case Join::Miter:
        if (cos_half > 1e-12 && 1.0 / cos_half <= style.miter_limit) emit(p + unit(n0 + n1) * (hw / cos_half));
        break;
      case Join::Bevel: break;
    }
    emit(p + n1);
  }

  // From `p + n` round the end at `p` (the stroke leaving in direction `u`) to `p - n`.
  void cap(Point p, Vec2 u) {
    const Vec2 n = left_normal(u) * hw;
    switch (style.cap) {
      case Cap::Butt: break;
      case Cap::Square: {
        const Vec2 f = u * hw;
        emit(p + n + f);
        emit(p - n + f);
        break;
      }
      case Cap::Round: arc(p, n, -std::numbers::pi); return;
    }
    emit(p - n);
  }

  // Both sides' corners at pts[k] for k in [k0, k1), each between segments k - 1 and k: the left
  // ones into the outline, the right ones into the right side.
  void corners(std::size_t k0, std::size_t k1) {
#if defined(__x86_64__)
    if (kHasAvx2) {
      corners_avx2(k0, k1);
      return;
    }
#endif
    walk_corners(k0, k1);
  }

#if defined(__x86_64__)
  // In the encoding of AVX2 (see kHasAvx2).
  [[gnu::target("avx2"), gnu::noinline]] void corners_avx2(std::size_t k0, std::size_t k1) {
    walk_corners(k0, k1);
  }
#endif

  // The outline's state is held in locals for the walk, and handed back for the joins it leaves to
  // `bend`.
  [[gnu::always_inline]] void walk_corners(std::size_t k0, std::size_t k1) {
    if (k0 >= k1) return;
    make_room(k1 - k0);
    P* o = at;
    Point* r = rat;
    Pair o_last = pair(last);
    Pair r_last = pair(rlast);
    // Held apart from the members, which the points written might alias for all the compiler knows.
    const Point* const pt = pts;
    const Vec2* const dir = dirs;
    const double* const len = lens;
    const double min_dot = one_corner_dot;
    const double hw2_4 = 4 * hw * hw;
    const Pair across = {-hw, hw};
    bool one = one_way;
    Pair lo = heads_lo;
    Pair hi = heads_hi;
    Pair u0 = pair(dir[k0 - 1]);
    Pair n0 = __builtin_shufflevector(u0, u0, 1, 0) * across;
    double l0 = len[k0 - 1];
    for (std::size_t k = k0; k < k1; ++k) {
      const Pair u1 = pair(dir[k]);
      const Pair u1_across = __builtin_shufflevector(u1, u1, 1, 0);
      const Pair n1 = u1_across * across;
      const double l1 = len[k];
      const Pair along = u0 * u1;
      const double cross = cross_of(u0, u1);
      const double dot = along[0] + along[1];
      // Mostly both sides are the point where their offset lines meet, one each side of the
      // corner: hw · tan(θ/2) from it within half of both segments, and the outer side one corner.
      // That point is (n0 + n1) / (1 + cos θ) off the corner, and tan²(θ/2) is
      // (1 - cos θ) / (1 + cos θ).
      const double l = std::min(l0, l1);
      const bool cut = hw2_4 * (1 - dot) <= l * l * (1 + dot);
      if (one && (cross_of(lo, u1) < 0 || cross_of(u1, hi) < 0)) [[unlikely]]
        one = spread_to(lo, hi, u1);
      if (std::abs(cross) > 1e-12 && dot >= min_dot && cut) [[likely]] {
        const Pair w = (n0 + n1) * (1 / (1 + dot));
        const Pair p = pair(pt[k]);
        const Pair a = p + w;
        const Pair b = p - w;
        if (!same(a, o_last)) store(o++, a);
        o_last = a;
        if (!same(b, r_last)) put_pair(--r, b);
        r_last = b;
      } else {
        one = one && cut;
        at = o, rat = r, last = point(o_last), rlast = point(r_last);
        bend(k, k - 1, k);
        make_room(k1 - k);
        o = at, r = rat, o_last = pair(last), r_last = pair(rlast);
      }
      u0 = u1;
      n0 = n1;
      l0 = l1;
    }
    at = o, rat = r, last = point(o_last), rlast = point(r_last);
    one_way = one, heads_lo = lo, heads_hi = hi;
  }

  [[gnu::always_inline]] static double cross_of(Pair a, Pair b) {
    const Pair t = a * __builtin_shufflevector(b, b, 1, 0);
    return t[0] - t[1];
  }

  // Widens the arc from `lo` anticlockwise to `hi` to hold the heading `u`, which lies outside it:
  // whether it then spans at most 175°, short of a half-turn by far more than headings round by.
  [[gnu::always_inline]] static bool spread_to(Pair& lo, Pair& hi, Pair u) {
    constexpr double kMaxSpreadCos = -0.99619469809174553;
    (cross_of(lo, u) < 0 ? lo : hi) = u;
    const Pair along = lo * hi;
    return cross_of(lo, hi) >= 0 && along[0] + along[1] >= kMaxSpreadCos;
  }

  // Both sides' corners at pts[k], between segments `prev` and `next`, as `corners` makes them:
  // for the corners it leaves (straight on, or a join of its own on either side) and a closed
  // line's first.
  [[gnu::noinline]] void bend(std::size_t k, std::size_t prev, std::size_t next) {
    const Vec2 u0 = dirs[prev];
    const Vec2 u1 = dirs[next];
    const Vec2 n0 = left_normal(u0) * hw;
    const Vec2 n1 = left_normal(u1) * hw;
    const Point p = pts[k];
    const double cross = u0.cross(u1);
    const double dot = u0.dot(u1);
    if (std::abs(cross) < 1e-12 && dot > 0) {
      put(p + n0);
      put_right(p - n1);
      return;
    }
    const double l = std::min(lens[prev], lens[next]);
    if (std::abs(cross) > 1e-12 && dot >= one_corner_dot && hw * hw * (1 - dot) <= 0.25 * l * l * (1 + dot)) {
      const Vec2 w = (n0 + n1) * (1 / (1 + dot));
      put(p + w);
      put_right(p - w);
      return;
    }
    const Corner c = corner(u0, lens[prev], u1, lens[next]);
    join(p, c, n0, n1);
    std::vector<Point>& turn = scratch.turn;
    turn.clear();
    to_right = true;
    join(p, c.reversed(), -n1, -n0);
    to_right = false;
    for (auto it = turn.rbegin(); it != turn.rend(); ++it) put_right(*it);
  }

  // The right side's corners, walking it backwards.
  void emit_right() {
    if (rat == rend) return;
    // The point written last, at `rat`, is `rlast`.
    const Point* from = rat;
    if (rlast == last) ++from;
    const auto n = static_cast<std::size_t>(rend - from);
    if (static_cast<std::size_t>(end - at) < n) grow(n);
    // Held apart from the members, which the points written might alias for all the compiler knows.
    const Point* const stop = rend;
    P* o = at;
    if constexpr (kWalks) {
      // Two points at a time.
      using Doubles [[gnu::vector_size(32), gnu::aligned(8), gnu::may_alias]] = double;
      using Floats [[gnu::vector_size(16), gnu::aligned(4), gnu::may_alias]] = float;
      for (; stop - from >= 2; from += 2, o += 2) {
        *reinterpret_cast<Floats*>(o) = __builtin_convertvector(*reinterpret_cast<const Doubles*>(from), Floats);
      }
    }
    for (; from != stop; ++from) store(o++, pair(*from));
    at = o;
    last = rend[-1];
    rat = rend;
    rlast = kNoPoint;
  }

  // The directions and lengths of the segments of the `n` points of scratch.pts, an open line.
  void directions(std::size_t n) {
    Vec2* d = room(scratch.dirs, n);
    double* l = room(scratch.lens, n);
    const Point* p = scratch.pts.data();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const Vec2 v = p[i + 1] - p[i];
      l[i] = std::sqrt(v.x * v.x + v.y * v.y);
      d[i] = v * (1 / l[i]);
    }
  }

  void polyline(const Polyline& pl) {
#if defined(__x86_64__)
    if (kHasAvx2) {
      polyline_avx2(pl);
      return;
    }
#endif
    outline_polyline(pl);
  }

#if defined(__x86_64__)
  // In the encoding of AVX2 (see kHasAvx2).
  [[gnu::target("avx2"), gnu::noinline]] void polyline_avx2(const Polyline& pl) { outline_polyline(pl); }
#endif

  [[gnu::always_inline]] void outline_polyline(const Polyline& pl) {
    if (pl.points.empty()) return;
    // The points but those hardly apart from the one before, and their bounds (with a closed
    // line's last point, dropped when it is hardly apart from the first); the segments between
    // them are measured on the way.
    const std::size_t m = pl.points.size();
    Point* p = room(scratch.pts, m + 1);
    Vec2* d = room(scratch.dirs, m);
    double* l = room(scratch.lens, m);
    p[0] = pl.points[0];
    Pair prev = pair(p[0]);
    Pair lo = prev;
    Pair hi = prev;
    std::size_t n = 1;
    for (const Point& q : std::span(pl.points).subspan(1)) {
      const Pair point = pair(q);
      const Pair v = point - prev;
      const Pair v2 = v * v;
      const double l2 = v2[0] + v2[1];
      if (l2 > kMinSegment * kMinSegment) {
        const double len = root(l2);
        l[n - 1] = len;
        put_pair(&d[n - 1], v * (1 / len));
        put_pair(&p[n++], point);
        prev = point;
        lo = point < lo ? point : lo;
        hi = hi < point ? point : hi;
      }
    }
    const Rect bounds{lo[0], lo[1], hi[0], hi[1]};
    if (pl.closed && n > 1 && dist2(p[n - 1], p[0]) <= kMinSegment * kMinSegment) --n;
    const bool closed = pl.closed && n > 2;
    if (closed) {
      const Vec2 v = p[0] - p[n - 1];
      l[n - 1] = std::sqrt(v.x * v.x + v.y * v.y);
      d[n - 1] = v * (1 / l[n - 1]);
    }
    measured(p, d, l);
    if (!area || holds_all(*area, std::span(p, n), bounds)) {
      contour(n, closed);
      return;
    }
    // Cut where segments pass too far away to reach the area: the caps of the pieces, like the
    // joins left out, lie as far away.
    const std::size_t nseg = n == 1 ? 1 : closed ? n : n - 1;
    std::vector<Point>& whole = scratch.whole;
    whole.swap(scratch.pts);
    // Whether each segment reaches the area, and the first that does not.
    auto next = [n](std::size_t i) { return i + 1 == n ? 0 : i + 1; };
    std::uint8_t* reaches = room(scratch.reaches, nseg);
    std::size_t away = nseg;
    for (std::size_t i = 0; i < nseg; ++i) {
      reaches[i] = meets(*area, whole[i], whole[next(i)]);
      if (!reaches[i] && away == nseg) away = i;
    }
    if (away == nseg) {
      whole.swap(scratch.pts);
      contour(n, closed);
      return;
    }
    if (!closed && n > 1) {
      // Each piece is a run of the line's points, measured already.
      for (std::size_t i = 0; i < nseg;) {
        if (!reaches[i]) {
          ++i;
          continue;
        }
        std::size_t j = i + 1;
        while (j < nseg && reaches[j]) ++j;
        measured(whole.data() + i, scratch.dirs.data() + i, scratch.lens.data() + i);
        contour(j - i + 1, false);
        i = j;
      }
      return;
    }
    Point* piece = room(scratch.pts, n + 1);
    std::size_t used = 0;
    auto outline_piece = [&]() {
      directions(used);
      measured(scratch.pts.data(), scratch.dirs.data(), scratch.lens.data());
      contour(used, false);
      used = 0;
    };
    // A closed line is walked from the segment after the first one away, round to it.
    const std::size_t first = closed ? next(away) : 0;
    for (std::size_t k = 0, i = first; k < nseg; ++k, i = i + 1 == nseg ? 0 : i + 1) {
      if (reaches[i]) {
        if (used == 0) piece[used++] = whole[i];
        piece[used++] = whole[next(i)];
      } else if (used > 0) {
        outline_piece();
      }
    }
    if (used > 0) outline_piece();
  }

  // The line to outline next: its points and their segments' directions and lengths.
  void measured(const Point* p, const Vec2* d, const double* l) {
    pts = p;
    dirs = d;
    lens = l;
  }

  // The outline of the `n` points `pts`, a closed loop or an open polyline, their segments measured.
  void contour(std::size_t n, bool closed) {
    if (n == 1) {
      // A zero-length sub-path still shows its caps, as a dot or an axis-aligned square.
      if (style.cap == Cap::Butt) return;
      emit(pts[0] + left_normal({1, 0}) * hw);
      cap(pts[0], {1, 0});
      cap(pts[0], {-1, 0});
      finish_contour();
      return;
    }
    rfirst = room(scratch.right, n + 16);
    rend = rat = rfirst + scratch.right.size();
    rlast = kNoPoint;
    if (closed) {
      make_room(1);
      bend(0, n - 1, 0);
      corners(1, n);
      finish_contour();
      emit_right();
      finish_contour();
      return;
    }
    one_way = true;
    heads_lo = heads_hi = pair(dirs[0]);
    emit(pts[0] + left_normal(dirs[0]) * hw);
    corners(1, n - 1);
    emit(pts[n - 1] + left_normal(dirs[n - 2]) * hw);
    cap(pts[n - 1], dirs[n - 2]);
    emit(pts[n - 1] + left_normal(dirs[n - 2] * -1.0) * hw);
    emit_right();
    emit(pts[0] + left_normal(dirs[0] * -1.0) * hw);
    cap(pts[0], dirs[0] * -1.0);
    finish_contour();
  }
};
}  // namespace

namespace {
// The outline of `lines`, the path they flatten (within `area`, when given, as `s.area`).
template <class Out>
void outline_lines(Stroker<Out>& s, const std::vector<Polyline>& lines, const std::optional<Window>& area,
                   double reach) {
  if (area) {
    // A stroke far wider than the area it is seen through often hides all of it.
    const double across = 2 * (s.hw - s.tol);
    if (across > std::min(s.view->width(), s.view->height()) &&
        one_piece_covers(lines, *s.view, s.hw - s.tol, s.style)) {
      const Rect& v = *s.view;
      s.start(4);
      for (const Point p : {Point{v.x0, v.y0}, Point{v.x1, v.y0}, Point{v.x1, v.y1}, Point{v.x0, v.y1}}) s.put(p);
      s.finish_contour();
      s.stop();
      return;
    }
    s.start(room_for(lines));
    for (const Polyline& pl : lines) {
      if (!squeezed(pl, *s.area, reach)) s.polyline(pl);
    }
    s.stop();
    return;
  }
  s.start(room_for(lines));
  for (const Polyline& pl : lines) s.polyline(pl);
  s.stop();
}

Scratch& thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

// A stroker for `style` with its buffers; with `area`, its view and its area grown by `reach`.
template <class Out>
Stroker<Out> stroker(const StrokeStyle& style, double tol, const std::optional<Window>& area, double reach, Out& out) {
  Stroker<Out> s{style, style.width / 2, tol, out, thread_scratch()};
  s.init();
  if (area) {
    s.view = area->box.inset(-tol);
    s.area = area->grown(reach);
  }
  return s;
}
}  // namespace

void stroke_polygons(const BezPath& path, const StrokeStyle& style, double tolerance,
                     const std::optional<Window>& area, Polygons& out) {
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  const double tol = tolerance > 0 ? tolerance : kDeviceTolerance;
  // Tolerance on top of the reach, so the chords of curves left coarse stay out too.
  const double reach = reach_of(style) + tol;
  Stroker<Polygons> s = stroker(style, tol, area, reach, out);
  std::vector<Polyline>& lines = s.scratch.lines;
  flatten(path, tol, s.area, lines);
  outline_lines(s, lines, area, reach);
}

namespace {
template <class Out>
void stroke_lines(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                  const std::optional<Window>& area, Out& out) {
  if (!(style.width > 0) || !std::isfinite(style.width)) return;
  const double tol = tolerance > 0 ? tolerance : kDeviceTolerance;
  const double reach = reach_of(style) + tol;
  Stroker<Out> s = stroker(style, tol, area, reach, out);
  outline_lines(s, lines, area, reach);
}
}  // namespace

void stroke_polygons(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                     const std::optional<Window>& area, Polygons& out) {
  stroke_lines(lines, style, tolerance, area, out);
}

void stroke_walks(const std::vector<Polyline>& lines, const StrokeStyle& style, double tolerance,
                  const std::optional<Window>& area, WalkOutlines& out) {
  stroke_lines(lines, style, tolerance, area, out);
}

BezPath stroke_outline(const BezPath& path, const StrokeStyle& style, double tolerance,
                       const std::optional<Window>& area) {
  Polygons polys;
  stroke_polygons(path, style, tolerance, area, polys);
  BezPath out;
  out.reserve(polys.points.size() + polys.size());
  for (std::size_t i = 0; i < polys.size(); ++i) {
    const std::span<const Point> poly = polys[i];
    out.move_to(poly[0]);
    for (const Point p : poly.subspan(1)) out.line_to(p);
    out.close_path();
  }
  return out;
}
}  // namespace platform::vector::geom
