#include "scan.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geom/cpu.hpp"

namespace platform::vector::raster {
namespace {
// Chains closer than this in x are taken as touching, not crossing.
constexpr float kTouch = 1e-3f;
// The work of a strip's cuts at crossings before the rest is taken in its current order: bounds
// the work of a row that a pathological outline crosses thousands of times. A cut costs the chains
// it puts in order afresh, an eighth of the strip's chains looked over for the next crossing, and
// kCutCost.
constexpr std::size_t kCutWork = 16384;
constexpr std::size_t kCutCost = 8;
// The same bound for strips times chains, summed over a row's groups, in a row whose chains start
// or end inside it.
constexpr std::size_t kStripWork = 65536;
// Rows crossed by more chains than this (thousands of overlapping dashes, say; a row has only so
// many pixels to show them) take plain signed area, exact unless pieces overlap.
constexpr std::size_t kMaxExactChains = 2048;
// Strips with more chains than this are sorted in O(n log n) rather than by insertion.
constexpr std::size_t kInsertionSortMax = 32;
// Chains this close in x end a run of rows that share one order: the order each row would find
// afresh is then sure to be the same, whatever rounding does to the chains' x there.
constexpr float kRunGap = 4 * kTouch;
// How far ahead a run of shared order is checked at a time.
constexpr float kRunRows = 16;
// Constant runs at most this long between two varying ones join them.
constexpr int kMaxGap = 4;
// Constant runs below this coverage round to nothing.
constexpr float kMinCover = 1.0f / 1024;

void seek(const Chain& c, const ChainPoint* p, std::uint32_t& seg, float y) { seek(c.count, p, seg, y); }

// The slope just below y of a chain whose segment `seg` holds y. Above its start and from its end
// on, where a strip takes it as running upright, next to none, but leaning the way its segment
// does: chains that leave one point together are then in the order they part in.
float slope_at(const Chain& c, const ChainPoint* p, std::uint32_t seg, float y) {
  return y < c.y0 || y >= c.y1 ? p[seg].dxdy * 0x1p-64f : p[seg].dxdy;
}

// Order just below the strip's top: by x there, and chains that touch by which way they head.
bool before(float xa, float sa, float xb, float sb) {
  return xa < xb - kTouch || (xa <= xb + kTouch && sa < sb);
}

// The least float above a finite y.
float next_up(float y) {
  const auto bits = std::bit_cast<std::int32_t>(y);
  return y == 0 ? std::numeric_limits<float>::denorm_min() : std::bit_cast<float>(bits + (bits > 0 ? 1 : -1));
}

bool inside(int w, bool even_odd) { return even_odd ? (w & 1) != 0 : w != 0; }

// Calls `edge(i, sign)` for each chain i of [first, last) (sorted left to right, the winding left of
// them `w`) that parts the inside from the outside under the fill rule: +1 where the inside starts,
// -1 where it ends.
template <class A, class Fn>
void for_each_edge(const A* first, const A* last, int w, bool even_odd, Fn&& edge) {
  for (const A* a = first; a != last; ++a) {
    const int w2 = w + static_cast<int>(a->chain->dir);
    const bool in1 = inside(w, even_odd);
    const bool in2 = inside(w2, even_odd);
    w = w2;
    if (in1 != in2) edge(static_cast<std::size_t>(a - first), in2 ? 1.0f : -1.0f);
  }
}
}  // namespace

void ScanConverter::reset(int width, bool avx2) {
  width_ = width;
  avx2_ = avx2 && kHasAvx2;
  cells_.assign(static_cast<std::size_t>(width) + 2, 0.0f);
  marks_.assign(cells_.size(), 0);
  touched_.clear();
  touched_.reserve(256);
  block_stride_ = cells_.size() + kCellPad;
  block_cells_.assign(block_stride_ * kBlockRows, 0.0f);
  block_bounds_.resize(2 * kRanges * kBoundRows);
  for (std::size_t r = 0; r < kRanges; ++r) {
    std::fill_n(block_bounds_.begin() + static_cast<std::ptrdiff_t>(2 * r * kBoundRows), kBoundRows,
                kUntouched.lo);
    std::fill_n(block_bounds_.begin() + static_cast<std::ptrdiff_t>((2 * r + 1) * kBoundRows), kBoundRows,
                kUntouched.hi);
  }
  block_ranges_.resize(kRanges * kBlockRows);
  block_counts_.assign(kBlockRows, 0);
  cell_rows_.resize(kBlockRows);
  for (std::size_t k = 0; k < kBlockRows; ++k) {
    cell_rows_[k] = {block_cells_.data() + k * block_stride_, block_ranges_.data() + kRanges * k, 0};
  }
  block_y0_ = block_y1_ = block_used_ = block_read_ = 0;
}

void ScanConverter::begin(const ChainStore& store, const ShapeRef& shape, int rows_end) {
  store_ = &store;
  points_ = store.points.data();
  even_odd_ = shape.even_odd;
  next_ = shape.begin;
  end_ = shape.end;
  active_.clear();
  min_end_ = INFINITY;
  repeat_ = false;
  run_ = false;
  simple_ = shape.simple;
  rows_end_ = std::min(rows_end, shape.box.y1);
  block_y0_ = block_y1_ = 0;
}

[[gnu::always_inline]] inline ScanConverter::Touched ScanConverter::cell_line(float* row, float x, float y0,
                                                                            float xnext, float y1, float sign) {
  const float d = (y1 - y0) * sign;
  const float xa = std::min(x, xnext);
  const float xb = std::max(x, xnext);
  // Both are non-negative, so truncation is floor.
  const int xai = static_cast<int>(xa);
  const float xa_floor = static_cast<float>(xai);
  if (xb <= xa_floor + 1) {
    // The piece stays within one pixel column.
    const float xmf = 0.5f * (x + xnext) - xa_floor;
    row[xai] += d - d * xmf;
    row[xai + 1] += d * xmf;
    return {xai, xai + 1};
  }
  const float s = 1.0f / (xb - xa);
  const float xa_frac = xa - xa_floor;
  const float a0 = 0.5f * s * (1 - xa_frac) * (1 - xa_frac);
  if (xb <= xa_floor + 2) {
    // Across one column boundary.
    const float xb_frac = xb - xa_floor - 1;
    const float am = 0.5f * s * xb_frac * xb_frac;
    row[xai] += d * a0;
    row[xai + 1] += d * (1 - a0 - am);
    row[xai + 2] += d * am;
    return {xai, xai + 2};
  }
  int xbi = static_cast<int>(xb);
  if (static_cast<float>(xbi) < xb) ++xbi;
  const float xb_frac = xb - static_cast<float>(xbi) + 1;
  const float am = 0.5f * s * xb_frac * xb_frac;
  row[xai] += d * a0;
  const float a1 = s * (1.5f - xa_frac);
  row[xai + 1] += d * (a1 - a0);
  const float ds = d * s;
  for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += ds;
  const float a2 = a1 + static_cast<float>(xbi - xai - 3) * s;
  row[xbi - 1] += d * (1 - a2 - am);
  row[xbi] += d * am;
  return {xai, xbi};
}

[[gnu::always_inline]] inline void ScanConverter::cell_line(float x0, float y0, float x1, float y1, float sign) {
  const Touched t = cell_line(cells_.data(), x0, y0, x1, y1, sign);
  // Pieces that meet the last one (the next piece of a chain, mostly) widen it.
  if (!touched_.empty() && meets(t, touched_.back())) {
    touched_.back() = widened(touched_.back(), t);
  } else {
    touched_.push_back(t);
  }
}

void ScanConverter::accumulate(const Active& a, float ya, float yb, float sign) {
  accumulate(points_ + a.chain->first, a.chain->count, a.seg, ya, yb, sign);
}

void ScanConverter::accumulate(const ChainPoint* p, std::uint32_t count, std::uint32_t seg, float ya, float yb,
                               float sign) {
  float y0 = std::max(ya, p[seg].y);
  float x0 = within(p + seg, p[seg].x_at(y0));
  while (true) {
    // A piece that ends at a vertex ends at its x, which the next piece starts from.
    const bool last = !(p[seg + 1].y < yb) || seg + 2 >= count;
    const float y1 = last ? std::min(yb, p[seg + 1].y) : p[seg + 1].y;
    const float x1 = last ? within(p + seg, p[seg].x_at(y1)) : p[seg + 1].x;
    if (y1 > y0) cell_line(x0, y0 - row_top_, x1, y1 - row_top_, sign);
    if (last) return;
    ++seg;
    x0 = x1;
    y0 = y1;
  }
}

float ScanConverter::x_at(const Active& a, float y) const {
  const ChainPoint* p = points_ + a.chain->first;
  std::uint32_t seg = a.seg;
  seek(*a.chain, p, seg, y);
  return within(p + seg, p[seg].x_at(y));
}

float ScanConverter::crossing(const Active& a, const Active& b, float xa, float xb, float ya, float yb) const {
  if (a.xmax <= b.xmin) return yb;  // apart all the way down
  const ChainPoint* pa = points_ + a.chain->first;
  const ChainPoint* pb = points_ + b.chain->first;
  std::uint32_t sa = a.seg;
  std::uint32_t sb = b.seg;
  seek(*a.chain, pa, sa, ya);
  seek(*b.chain, pb, sb, ya);
  // Both straight down to yb: they cross once at most.
  if (a.chain->y0 <= ya && pa[sa + 1].y >= yb && b.chain->y0 <= ya && pb[sb + 1].y >= yb) {
    if (a.xb <= b.xb + kTouch) return yb;
    const float yc = ya + (xb - xa) / (pa[sa].dxdy - pb[sb].dxdy);
    return std::clamp(yc, next_up(ya), yb);
  }
  // The next height below y where the chain bends: at a vertex, or at an end inside the strip,
  // above or below which it runs upright.
  auto next = [](const ChainPoint* p, std::uint32_t s, float y) {
    return p[s].y > y ? p[s].y : p[s + 1].y > y ? p[s + 1].y : INFINITY;
  };
  float y_prev = ya;
  float d_prev = xb - xa;
  while (y_prev < yb) {
    const float y = std::min({yb, next(pa, sa, y_prev), next(pb, sb, y_prev)});
    seek(*a.chain, pa, sa, y);
    seek(*b.chain, pb, sb, y);
    const float d = within(pb + sb, pb[sb].x_at(y)) - within(pa + sa, pa[sa].x_at(y));
    if (d < -kTouch) {
      const float t = d_prev > 0 ? d_prev / (d_prev - d) : 0.0f;
      const float yc = y_prev + (y - y_prev) * t;
      // Always move on, so rounding cannot stall the sweep.
      return std::clamp(yc, next_up(ya), yb);
    }
    y_prev = y;
    d_prev = d;
  }
  return yb;
}

void ScanConverter::flush(Active& a, float y, float yb) {
  if (a.edge == 0 || !(y > a.from)) return;
  if (a.bends) {
    // Above its start and below its end it runs upright: beside a chain that starts or ends with
    // it, the two add up to nothing, but a chain crossing between them for a moment is made up for.
    const Chain& c = *a.chain;
    const ChainPoint* p = points_ + c.first;
    if (a.from < c.y0) cell_line(p[0].x, a.from - row_top_, p[0].x, std::min(y, c.y0) - row_top_, a.edge);
    accumulate(a, a.from, y, a.edge);
    if (y > c.y1) {
      const float x = p[c.count - 1].x;
      cell_line(x, std::max(a.from, c.y1) - row_top_, x, y - row_top_, a.edge);
    }
    return;
  }
  // One segment down to y: x at its ends as accumulate has them, the strip's bottom known already.
  const ChainPoint* p = points_ + a.chain->first + a.seg;
  cell_line(a.x_from, a.from - row_top_, y == yb ? a.xb : within(p, p->x_at(y)), y - row_top_, a.edge);
}

void ScanConverter::set_edges(Active* first, Active* last, int w, float y, float yb) {
  for (Active* a = first; a != last; ++a) {
    const int w2 = w + static_cast<int>(a->chain->dir);
    const bool in1 = inside(w, even_odd_);
    const bool in2 = inside(w2, even_odd_);
    const float edge = in1 == in2 ? 0.0f : in2 ? 1.0f : -1.0f;
    a->left = w;
    w = w2;
    if (edge == a->edge && a->from < y) continue;
    flush(*a, y, yb);
    const ChainPoint* p = points_ + a->chain->first;
    seek(*a->chain, p, a->seg, y);
    a->edge = edge;
    a->from = y;
    a->x_from = a->xa;
  }
}

void ScanConverter::measure(Active& a, float ya, float yb) const {
  const Chain& c = *a.chain;
  const ChainPoint* p = points_ + c.first;
  seek(c, p, a.seg, ya);
  a.xa = within(p + a.seg, p[a.seg].x_at(ya));
  a.slope = slope_at(c, p, a.seg, ya);
  a.xmin = a.xmax = a.xa;
  std::uint32_t k = a.seg;
  while (k + 2 < c.count && p[k + 1].y < yb) {
    ++k;
    a.xmin = std::min(a.xmin, p[k].x);
    a.xmax = std::max(a.xmax, p[k].x);
  }
  a.bends = k != a.seg || c.y0 > ya || c.y1 < yb;
  a.xb = within(p + k, p[k].x_at(yb));
  a.xmin = std::min(a.xmin, a.xb);
  a.xmax = std::max(a.xmax, a.xb);
}

void ScanConverter::order(Active* first, Active* last) {
  // Insertion sort: the order rarely changes from one strip to the next. Past a few moves a chain
  // (chains far out of place, as new ones mostly come last), it sorts the rest in O(n log n).
  std::size_t moves = 4 * static_cast<std::size_t>(last - first) + 64;
  for (Active* i = first + 1; i < last; ++i) {
    // Compare before copying: the fields were just written one by one.
    if (!before(i->xa, i->slope, i[-1].xa, i[-1].slope)) continue;
    const Active v = *i;
    Active* j = i;
    for (; j > first && before(v.xa, v.slope, j[-1].xa, j[-1].slope) && moves > 0; --j, --moves) *j = j[-1];
    *j = v;
    if (moves == 0) {
      std::sort(first, last,
                [](const Active& l, const Active& r) { return l.xa < r.xa || (l.xa == r.xa && l.slope < r.slope); });
      moves = SIZE_MAX;
      i = first;
    }
  }
}

bool ScanConverter::strip(Active* first, Active* last, float ya, float yb, int w, bool measured) {
  const auto n = static_cast<std::size_t>(last - first);
  if (!measured) {
    for (Active* a = first; a != last; ++a) measure(*a, ya, yb);
    order(first, last);
  }
  for (Active* a = first; a != last; ++a) {
    a->edge = 0;
    a->from = ya;
  }
  set_edges(first, last, w, ya, yb);
  // The sweep down the strip: where two neighbours cross, the chains about it are put in their
  // order below and given their edges afresh, the others left as they are. Each chain adds its area
  // from where its edge last changed, so it is cut only where its neighbours change.
  bool kept = true;
  if (n > 1) {
    cross_.resize(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
      cross_[k] = crossing(first[k], first[k + 1], first[k].xa, first[k + 1].xa, ya, yb);
    }
    for (std::size_t work = kCutWork;;) {
      const auto at = static_cast<std::size_t>(std::min_element(cross_.begin(), cross_.end()) - cross_.begin());
      const float yc = cross_[at];
      if (!(yc < yb)) break;
      kept = false;
      // The neighbours crossing there, or before it as rounding has them.
      std::size_t lo = at;
      std::size_t hi = at + 1;
      while (lo > 0 && cross_[lo - 1] <= yc) --lo;
      while (hi + 1 < n && cross_[hi] <= yc) ++hi;
      const std::size_t cost = hi - lo + 1 + n / 8 + kCutCost;
      if (cost > work) break;
      work -= cost;
      const int left = first[lo].left;
      for (Active* a = first + lo; a != first + hi + 1; ++a) {
        const ChainPoint* p = points_ + a->chain->first;
        std::uint32_t seg = a->seg;
        seek(*a->chain, p, seg, yc);
        a->xa = within(p + seg, p[seg].x_at(yc));
        a->slope = slope_at(*a->chain, p, seg, yc);
        // A chain adding no area keeps no start: its later seeks go on from here.
        if (a->edge == 0) a->seg = seg;
      }
      Active& a = first[lo];
      Active& b = first[hi];
      if (hi == lo + 1 && !even_odd_ && a.edge == 0 && b.edge == 0 && left != 0 &&
          left + static_cast<int>(b.chain->dir) != 0) {
        // Two chains adding no area, the winding about them inside whichever way round they are
        // (most crossings inside a stroke that overlaps itself): only their order changes.
        if (before(b.xa, b.slope, a.xa, a.slope)) std::swap(a, b);
        a.left = left;
        b.left = left + static_cast<int>(a.chain->dir);
      } else {
        order(first + lo, first + hi + 1);
        set_edges(first + lo, first + hi + 1, left, yc, yb);
      }
      // The chains beside them have their x there worked out afresh, where their ranges meet.
      for (std::size_t k = lo > 0 ? lo - 1 : lo; k <= hi && k + 1 < n; ++k) {
        const Active& lhs = first[k];
        const Active& rhs = first[k + 1];
        if (lhs.xmax <= rhs.xmin) {
          cross_[k] = yb;
          continue;
        }
        cross_[k] =
            crossing(lhs, rhs, k < lo ? x_at(lhs, yc) : lhs.xa, k + 1 > hi ? x_at(rhs, yc) : rhs.xa, yc, yb);
      }
    }
  }
  for (Active* a = first; a != last; ++a) flush(*a, yb, yb);
  return kept;
}

bool ScanConverter::same_winding(Group& g, float top, float bot) {
  events_.resize(g.ev_begin);
  events_.push_back(top);
  events_.push_back(bot);
  for (std::uint32_t i = g.begin; i < g.end; ++i) {
    const Chain& c = *active_[i].chain;
    if (c.y0 > top) events_.push_back(c.y0);
    if (c.y1 < bot) events_.push_back(c.y1);
  }
  const auto ev = events_.begin() + g.ev_begin;
  std::sort(ev, events_.end());
  events_.erase(std::unique(ev, events_.end()), events_.end());
  g.ev_end = static_cast<std::uint32_t>(events_.size());
  bool same = true;
  for (std::uint32_t e = g.ev_begin; e + 1 < g.ev_end; ++e) {
    int w = 0;
    for (std::uint32_t i = g.begin; i < g.end; ++i) {
      const Chain& c = *active_[i].chain;
      if (c.y0 <= events_[e] && c.y1 >= events_[e + 1]) w += static_cast<int>(c.dir);
    }
    if (e == g.ev_begin) g.winding = w;
    same = same && w == g.winding;
  }
  return same;
}

bool ScanConverter::ends_meet(const Group& g, float top, float bot) {
  ends_.clear();
  for (std::uint32_t i = g.begin; i < g.end; ++i) {
    const Chain& c = *active_[i].chain;
    const int dir = static_cast<int>(c.dir);
    if (c.y0 > top) ends_.push_back({c.y0, points_[c.first].x, dir, true});
    if (c.y1 < bot) ends_.push_back({c.y1, points_[c.first + c.count - 1].x, dir, false});
  }
  std::sort(ends_.begin(), ends_.end(), [](const End& l, const End& r) {
    return l.first != r.first ? l.first : l.y != r.y ? l.y < r.y : l.x < r.x;
  });
  int sum = 0;
  for (std::size_t i = 0; i < ends_.size(); ++i) {
    sum += ends_[i].dir;
    const bool more = i + 1 < ends_.size() && ends_[i + 1].first == ends_[i].first && ends_[i + 1].y == ends_[i].y &&
                      ends_[i + 1].x == ends_[i].x;
    if (!more && sum != 0) return false;
  }
  return true;
}

bool ScanConverter::group(float top, float bot) {
  const std::size_t n = active_.size();
  lows_.resize(n);
  float low = INFINITY;
  for (std::size_t i = n; i-- > 0;) lows_[i] = low = std::min(low, active_[i].xmin);
  groups_.clear();
  events_.clear();
  std::size_t work = 0;
  for (std::size_t b = 0; b < n;) {
    const auto at = static_cast<std::uint32_t>(events_.size());
    Group g{static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b), at, at, 0};
    float high = -INFINITY;
    bool partial = false;  // a chain starts or ends inside the row
    // On to the next upright line no chain crosses: every chain before it lies left of every one
    // after it. Where a level edge joins chains across that line, the winding between differs
    // above and below the edge, so the group takes in the next one too.
    for (bool closed = false; !closed;) {
      do {
        const Active& a = active_[g.end];
        high = std::max(high, a.xmax);
        partial = partial || a.chain->y0 > top || a.chain->y1 < bot;
        ++g.end;
      } while (g.end < n && !(high < lows_[g.end]));
      // Chains that start or end together at one point, the outline turning there, are taken as
      // running upright from there to the row's top or bottom, side by side: they add nothing to
      // the winding beside them, nor any area.
      if (partial && ends_meet(g, top, bot)) partial = false;
      closed = !partial || same_winding(g, top, bot) || g.end == n;
      // A group taking in ever more (a comb of level edges) gives up before its checks grow long.
      if (partial && work + std::size_t{g.ev_end - g.ev_begin} * (g.end - g.begin) > kStripWork) return false;
    }
    if (partial) {
      work += std::size_t{g.ev_end - g.ev_begin} * (g.end - g.begin);
    } else {
      for (std::uint32_t i = g.begin; i < g.end; ++i) g.winding += static_cast<int>(active_[i].chain->dir);
    }
    groups_.push_back(g);
    b = g.end;
  }
  return work <= kStripWork;
}

bool ScanConverter::inside_throughout(const Active* first, const Active* last, int w) {
  // Between them the winding goes no lower than w and all they run down against it, nor higher
  // than w and all they run up.
  int lo = w;
  int hi = w;
  for (const Active* a = first; a != last; ++a) {
    const int dir = static_cast<int>(a->chain->dir);
    (dir < 0 ? lo : hi) += dir;
  }
  return lo >= 1 || hi <= -1;
}

bool ScanConverter::sweep(float top, float bot) {
  // Chains that start or end inside the row are measured as running upright above or below.
  for (Active& a : active_) measure(a, top, bot);
  order(active_.data(), active_.data() + active_.size());
  if (!group(top, bot)) {
    plain(top, bot);
    return false;
  }
  bool kept = true;
  int w = 0;
  for (const Group& g : groups_) {
    Active* first = active_.data() + g.begin;
    Active* last = active_.data() + g.end;
    if (!even_odd_ && last - first > 1 && inside_throughout(first, last, w)) {
      kept = false;  // whether its chains cross was not looked at
    } else if (g.ev_begin != g.ev_end) {
      // Chains start or end inside the row: a strip between each two such heights.
      kept = false;
      for (std::uint32_t e = g.ev_begin; e + 1 < g.ev_end; ++e) {
        const float ya = events_[e];
        const float yb = events_[e + 1];
        strip_.clear();
        for (const Active* a = first; a != last; ++a) {
          if (a->chain->y0 <= ya && a->chain->y1 >= yb) strip_.push_back(*a);
        }
        if (!strip_.empty()) strip(strip_.data(), strip_.data() + strip_.size(), ya, yb, w, false);
      }
    } else if (last - first == 1) {
      // A chain alone: an edge when the winding it changes parts the inside from the outside.
      first->edge = 0;
      first->from = top;
      set_edges(first, last, w, top, bot);
      flush(*first, bot, bot);
    } else {
      kept = strip(first, last, top, bot, w, true) && kept;
    }
    w += g.winding;
  }
  return kept;
}

float ScanConverter::closing(const Active& a, const Active& b, float ya, float ylim) const {
  const Chain& ca = *a.chain;
  const Chain& cb = *b.chain;
  const ChainPoint* pa = points_ + ca.first;
  const ChainPoint* pb = points_ + cb.first;
  std::uint32_t sa = a.seg;
  std::uint32_t sb = b.seg;
  seek(ca, pa, sa, ya);
  seek(cb, pb, sb, ya);
  // Both are straight between the heights where either bends: the gap shrinks linearly between
  // those, and rows end on whole pixels, so the last whole y before it closes is where the run ends.
  float y_prev = ya;
  float d_prev = INFINITY;
  for (float y = ya;;) {
    const float d = within(pb + sb, pb[sb].x_at(y)) - within(pa + sa, pa[sa].x_at(y));
    if (!(d > kRunGap)) {
      if (y == ya) return ya;
      const double t = (static_cast<double>(d_prev) - kRunGap) / (static_cast<double>(d_prev) - d);
      return std::max(ya, static_cast<float>(std::floor(y_prev + (y - y_prev) * t)));
    }
    if (y >= ylim) return ylim;
    float next = ylim;
    if (sa + 2 < ca.count && pa[sa + 1].y < next) next = pa[sa + 1].y;
    if (sb + 2 < cb.count && pb[sb + 1].y < next) next = pb[sb + 1].y;
    y_prev = y;
    d_prev = d;
    y = next;
    seek(ca, pa, sa, y);
    seek(cb, pb, sb, y);
  }
}

void ScanConverter::plan_run(float top) {
  run_ = true;
  run_cap_ = min_end_;
  if (next_ < end_) run_cap_ = std::min(run_cap_, store_->chains[next_].y0);
  extend_run(top);
  edges_.clear();
  for_each_edge(active_.data(), active_.data() + active_.size(), 0, even_odd_, [&](std::size_t i, float sign) {
    const Active& a = active_[i];
    edges_.push_back({static_cast<std::uint32_t>(i), sign, points_ + a.chain->first, a.chain->count, a.seg});
  });
}

void ScanConverter::extend_run(float from) {
  const float limit = std::min(run_cap_, from + kRunRows);
  float end = limit;
  for (std::size_t i = 0; i + 1 < active_.size() && end > from; ++i) end = closing(active_[i], active_[i + 1], from, end);
  run_end_ = end;
  run_open_ = end == limit && end < run_cap_;
}

void ScanConverter::plain(float top, float bot) {
  for (Active a : active_) {
    const float ya = std::max(top, a.chain->y0);
    seek(*a.chain, points_ + a.chain->first, a.seg, ya);
    accumulate(a, ya, std::min(bot, a.chain->y1), a.chain->dir);
  }
}

void ScanConverter::keep_row(const RowCoverage& out, int x0, int x1) {
  repeat_out_ = &out;
  repeat_x0_ = x0;
  repeat_x1_ = x1;
}

void ScanConverter::keep_if_upright(float top, int x0, int x1, const RowCoverage& out) {
  const float bot = top + 1;
  for (Active& a : active_) {
    const ChainPoint* p = points_ + a.chain->first;
    seek(*a.chain, p, a.seg, top);
    if (p[a.seg].dxdy != 0 || p[a.seg + 1].y < bot) return;
  }
  repeat_ = true;
  keep_row(out, x0, x1);
}

bool ScanConverter::repeats(int x0, int x1, const RowCoverage& out, float bot) const {
  if (!repeat_ || &out != repeat_out_ || x0 != repeat_x0_ || x1 != repeat_x1_) return false;
  for (const Active& a : active_) {
    if (points_[a.chain->first + a.seg + 1].y < bot) return false;
  }
  return true;
}

void ScanConverter::row(int y, int x0, int x1, RowCoverage& out) {
  if (simple_) {
    out.runs.clear();
    const span::CellRow& c = cell_rows(y, 1).front();
    emit(x0, x1, out, c.area, c.ranges, c.ranges + c.count);
    return;
  }
  const float top = static_cast<float>(y);
  const float bot = top + 1;
  const Chain* chains = store_->chains.data();
  bool changed = false;
  if (top >= min_end_) {
    std::erase_if(active_, [top](const Active& a) { return a.chain->y1 <= top; });
    min_end_ = INFINITY;
    for (const Active& a : active_) min_end_ = std::min(min_end_, a.chain->y1);
    changed = true;
  }
  // Only chains added for this row can start inside it.
  bool starts_inside = false;
  while (next_ < end_ && chains[next_].y0 < bot) {
    if (chains[next_].y1 > top) {
      active_.push_back({&chains[next_]});
      min_end_ = std::min(min_end_, chains[next_].y1);
      starts_inside = starts_inside || chains[next_].y0 > top;
      changed = true;
    }
    ++next_;
  }
  const bool common = !starts_inside && min_end_ >= bot;
  if (repeat_ && common && !changed && repeats(x0, x1, out, bot)) return;
  out.runs.clear();
  repeat_ = false;
  if (changed || !common) run_ = false;
  if (active_.empty()) return;
  row_top_ = top;
  while (run_ && run_open_ && bot > run_end_) extend_run(run_end_);
  if (run_ && bot <= run_end_) {
    // Inside a run: the same edges in the same order, each adding only the cells it crosses.
    bool upright = true;
    for (Edge& e : edges_) {
      const ChainPoint* p = e.p;
      std::uint32_t seg = e.seg;
      seek(e.count, p, seg, top);
      e.seg = seg;
      active_[e.active].seg = seg;
      // Mostly one segment across the whole row, as accumulate would take it.
      if (p[seg + 1].y >= bot) {
        upright = upright && p[seg].dxdy == 0;
        cell_line(within(p + seg, p[seg].x_at(top)), 0, within(p + seg, p[seg].x_at(bot)), 1, e.sign);
      } else {
        upright = false;
        accumulate(p, e.count, seg, top, bot, e.sign);
      }
    }
    // Edges that keep apart all the way across the row touch cells in the order they are added.
    emit(x0, x1, out, true);
    if (upright) keep_if_upright(top, x0, x1, out);
    return;
  }
  if (active_.size() > kMaxExactChains) {
    plain(top, bot);
  } else {
    const bool kept_order = sweep(top, bot);
    if (common) {
      // Vertical segments all the way across: the rows below are the same until one of them ends.
      repeat_ =
          std::all_of(active_.begin(), active_.end(), [](const Active& a) { return !a.bends && a.slope == 0; });
      if (kept_order) plan_run(top);
      keep_row(out, x0, x1);
    }
  }
  emit(x0, x1, out);
}

std::span<const span::CellRow> ScanConverter::cell_rows(int y, int count) {
  if (y < block_y0_ || y >= block_y1_) fill_block(y);
  const int first = y - block_y0_;
  const int n = std::min(block_y1_ - y, count);
  if (first == block_read_) block_read_ = first + n;
  return {cell_rows_.data() + first, static_cast<std::size_t>(n)};
}

namespace {
// Pieces narrower than this are widened to it about their middle: a piece's area terms are as
// exact as its width, and an upright one would have none. It moves coverage by a quarter of it.
constexpr float kMinWidth = 1.0f / (1 << 20);

// Of a piece spanning [a, b] (a ≤ b) from the left side of the cell it starts in, the mean over it
// of the part of pixel i (from that cell) right of it, times b − a: whole where the piece lies left
// of the pixel, linear where it crosses the pixel (from l to r). Every term is as exact as the
// piece's width, so thin pieces lose nothing to rounding.
float right_of(float i, float a, float b) {
  const float l = std::max(a, i);
  const float r = std::max(std::min(b, i + 1), l);
  return std::max(std::min(b, i) - a, 0.0f) + (r - l) * (i + 1 - 0.5f * (l + r));
}

// A block's rows as the walk writes them, held apart from the members its stores could alias: the
// cells, and the ranges of cells each row's pieces touched.
struct Block {
  float* cells;
  std::size_t stride;
  int* bounds;  // as block_bounds_ holds them, `rows` apart
  std::size_t rows;
  int y0;
};

// A piece's cells [first, last] into a row's ranges of one side, from `lo` (and `rows` apart: the
// near range's lo and hi, the far one's lo and hi): into the near range, or when it holds cells and
// lies more than kSweepGap from them, into the far one.
inline void widen(int* lo, std::size_t rows, int first, int last) {
  const bool far =
      lo[0] <= lo[rows] && (first > lo[rows] + span::kSweepGap || last < lo[0] - span::kSweepGap);
  int* range = far ? lo + 2 * rows : lo;
  range[0] = std::min(range[0], first);
  range[rows] = std::max(range[rows], last);
}

// A segment's part in a block's rows: from p[0] to p[1], over [ya, yb] within the block, its area
// times `sign` into the rows' cells, the rows' ranges of its chain's side widened as widen has it.
// A row's piece runs from x at its top to x at its bottom, each kept within the segment's x range;
// at the segment's ends, its points' own x.
struct Part {
  const ChainPoint* p;
  float ya;
  float yb;
  float sign;
  std::size_t row;  // the block's row of ya
  int* bounds;      // that row's ranges of the chain's side, as widen takes them
};

// Rows one at a time, a piece's cells one at a time.
struct ScalarRows {
  explicit ScalarRows(const Block& b) : cells0(b.cells), stride(b.stride), rows(b.rows) {}

  // The piece of height `d` (signed) from x0 to x1, either way round, into `cells`.
  void add_piece(float* cells, int* bounds, float x0, float x1, float d) const {
    const float xa = std::min(x0, x1);
    const float xb = std::max(x0, x1);
    // Both are non-negative, so truncation is floor.
    const int first = static_cast<int>(xa);
    const float left = static_cast<float>(first);
    // Widened about its middle when narrower than kMinWidth / 2.
    const float a = std::min(xa - left, xb - left - 0.5f * kMinWidth);
    const float b = std::max(xb - left, xa - left + 0.5f * kMinWidth);
    const float ds = d / (b - a);
    // Pixel i's running sum comes to ds × right_of(i).
    float before = 0;
    for (int i = 0; i <= static_cast<int>(b) + 1; ++i) {
      const float area = right_of(static_cast<float>(i), a, b);
      cells[first + i] += (area - before) * ds;
      before = area;
    }
    widen(bounds, rows, first, first + static_cast<int>(b) + 1);
  }

  void deposit(const Part& s) const {
    const ChainPoint* p = s.p;
    const float px = p->x;
    const float py = p->y;
    const float dxdy = p->dxdy;
    const float lo = std::min(px, p[1].x);
    const float hi = std::max(px, p[1].x);
    auto clamped = [lo, hi](float x) { return std::max(lo, std::min(x, hi)); };
    auto top = static_cast<float>(static_cast<int>(s.ya));
    float* cells = cells0 + s.row * stride;
    std::size_t k = 0;
    float y = s.ya;
    float x = s.ya == py ? px : clamped(px + (s.ya - py) * dxdy);
    // The rows it leaves through their bottom.
    for (; top + 1 < s.yb; top += 1, cells += stride, ++k) {
      const float x1 = clamped(px + (top + 1 - py) * dxdy);
      add_piece(cells, s.bounds + k, x, x1, (top + 1 - y) * s.sign);
      x = x1;
      y = top + 1;
    }
    const float x1 = s.yb == p[1].y ? p[1].x : clamped(px + (s.yb - py) * dxdy);
    add_piece(cells, s.bounds + k, x, x1, (s.yb - y) * s.sign);
  }

  float* cells0;
  std::size_t stride;
  std::size_t rows;
};

#if defined(__x86_64__)
// Pieces waiting to be added to their cells: a piece's a, b and ds as ScalarRows::add_piece has
// them, and the cell it starts in.
struct Avx2Queue {
  static constexpr int kSize = 128;
  // Room for eight floats read from any piece on, of which the pairs of pieces use two.
  static constexpr int kRoom = kSize + 8;
  alignas(32) float a[kRoom];
  alignas(32) float b[kRoom];
  alignas(32) float ds[kRoom];
  alignas(32) int at[kSize];
};

// The same with AVX2 and the same arithmetic. A part's pieces are worked out eight rows at a time
// in the lanes of a vector and queued; the queue's pieces are then added in order, two within four
// columns in one vector, others eight cells at a time, in one loop however the rows fall to
// segments. A piece within eight columns, nearly every one, is one store without a branch; cells
// past it up to the end of its four or eight take zeros. The queue is held apart from the walk's
// own state, which its stores could otherwise be taken to change.
class Avx2Rows {
 public:
  [[gnu::target("avx2"), gnu::always_inline]] Avx2Rows(const Block& b, Avx2Queue& queue)
      : cells_(b.cells),
        rows_(b.rows),
        stride_(static_cast<int>(b.stride)),
        steps_(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(stride_))),
        queue_(queue) {}
  Avx2Rows(const Avx2Rows&) = delete;
  Avx2Rows& operator=(const Avx2Rows&) = delete;

  [[gnu::target("avx2")]] void deposit(const Part& s) {
    // Rows [top, top + rows) hold the part.
    const int top = static_cast<int>(s.ya);
    const int rows = static_cast<int>(std::ceil(s.yb)) - top;
    if (rows < 8) [[likely]] {
      few(s, top, rows);
      return;
    }
    for (int k = 0; k < rows; k += 8) eight(s, top, rows, k);
  }

  // Adds the queued pieces to their cells.
  [[gnu::target("avx2")]] void flush() {
    add_queued();
    queued_ = 0;
  }

 private:
  // The queued pieces into their cells.
  [[gnu::target("avx2"), gnu::always_inline]] void add_queued() const {
    float* const cells = cells_;
    const Avx2Queue& q = queue_;
    const int n = queued_;
    // Two pieces within four columns (nearly every pair) share a vector, four cells each, the
    // first added before the second as their cells can overlap.
    const __m256 quads = _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3);
    const __m256i pair = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
    int j = 0;
    for (; j + 1 < n; j += 2) {
      if (std::max(q.b[j], q.b[j + 1]) > 3) [[unlikely]] {
        add_one(j);
        add_one(j + 1);
        continue;
      }
      const __m256 a = _mm256_permutevar8x32_ps(_mm256_loadu_ps(q.a + j), pair);
      const __m256 b = _mm256_permutevar8x32_ps(_mm256_loadu_ps(q.b + j), pair);
      const __m256 ds = _mm256_permutevar8x32_ps(_mm256_loadu_ps(q.ds + j), pair);
      const __m256 area = right_of(quads, a, b);
      const __m256i shift = _mm256_setr_epi32(3, 0, 1, 2, 7, 4, 5, 6);
      const __m256 before = _mm256_blend_ps(_mm256_permutevar8x32_ps(area, shift), _mm256_setzero_ps(), 0x11);
      const __m256 v = _mm256_mul_ps(_mm256_sub_ps(area, before), ds);
      float* c0 = cells + q.at[j];
      _mm_storeu_ps(c0, _mm_add_ps(_mm_loadu_ps(c0), _mm256_castps256_ps128(v)));
      float* c1 = cells + q.at[j + 1];
      _mm_storeu_ps(c1, _mm_add_ps(_mm_loadu_ps(c1), _mm256_extractf128_ps(v, 1)));
    }
    if (j < n) add_one(j);
  }

  // Queued piece j into its cells, eight at a time, and those past eight columns the same.
  [[gnu::target("avx2"), gnu::always_inline]] void add_one(int j) const {
    const Avx2Queue& q = queue_;
    const __m256 a = _mm256_broadcast_ss(q.a + j);
    const __m256 b = _mm256_broadcast_ss(q.b + j);
    const __m256 ds = _mm256_broadcast_ss(q.ds + j);
    float* c = cells_ + q.at[j];
    add(c, right_of(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), a, b), _mm256_setzero_ps(), ds);
    if (q.b[j] > 7) [[unlikely]] add_wide(c, a, b, ds);
  }

  // x at y (within the segment from p[0] to p[1]) as ScalarRows::deposit has it, for eight y: kept
  // within the segment's x range, and at `end`, the one of its ends that the y can reach, its x.
  [[gnu::target("avx2"), gnu::always_inline]] static __m256 x_at(const ChainPoint* p, const ChainPoint& end,
                                                                  __m256 y) {
    const __m256 px = _mm256_set1_ps(p->x);
    const __m256 px1 = _mm256_set1_ps(p[1].x);
    const __m256 x =
        _mm256_add_ps(px, _mm256_mul_ps(_mm256_sub_ps(y, _mm256_set1_ps(p->y)), _mm256_set1_ps(p->dxdy)));
    const __m256 kept = _mm256_max_ps(_mm256_min_ps(_mm256_max_ps(px1, px), x), _mm256_min_ps(px1, px));
    return _mm256_blendv_ps(kept, _mm256_set1_ps(end.x), _mm256_cmp_ps(y, _mm256_set1_ps(end.y), _CMP_EQ_OQ));
  }

  // The part's rows when fewer than eight (nearly every part): their pieces run between
  // neighbouring ones of eight heights, the part's top, the tops of its rows below it and its
  // bottom, each height's x worked out once.
  [[gnu::target("avx2"), gnu::always_inline]] void few(const Part& s, int top, int rows) {
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 row_top = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(top)), lanes);
    const __m256 y = _mm256_min_ps(_mm256_max_ps(row_top, _mm256_set1_ps(s.ya)), _mm256_set1_ps(s.yb));
    // At the segment's start, x comes to its own exactly (its slope is finite).
    const __m256 x = x_at(s.p, s.p[1], y);
    const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    queue(s, 0, rows, y, _mm256_permutevar8x32_ps(y, next), x, _mm256_permutevar8x32_ps(x, next));
  }

  // Rows [top + k, top + k + 8) of the part, those of them up to top + rows queued and their
  // bounds widened.
  [[gnu::target("avx2"), gnu::always_inline]] void eight(const Part& s, int top, int rows, int k) {
    const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 row_top = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(top + k)), lanes);
    // Each row's piece: from the part's top or the row's, to the part's bottom or the row's.
    const __m256 y0 = _mm256_max_ps(row_top, _mm256_set1_ps(s.ya));
    const __m256 y1 = _mm256_min_ps(_mm256_add_ps(row_top, _mm256_set1_ps(1)), _mm256_set1_ps(s.yb));
    // A piece starts below the segment's end and ends below its start (in the rows of the part).
    queue(s, k, rows, y0, y1, x_at(s.p, s.p[0], y0), x_at(s.p, s.p[1], y1));
  }

  // The pieces of rows [top + k, top + k + 8) of the part, from y0 to y1 and x0 to x1, those up
  // to top + rows queued and their bounds widened.
  [[gnu::target("avx2"), gnu::always_inline]] void queue(const Part& s, int k, int rows, __m256 y0, __m256 y1,
                                                         __m256 x0, __m256 x1) {
    if (queued_ > Avx2Queue::kSize - 8) [[unlikely]]
      flush();
    const __m256i ilanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 d = _mm256_mul_ps(_mm256_sub_ps(y1, y0), _mm256_set1_ps(s.sign));
    // As ScalarRows::add_piece has it.
    const __m256 xa = _mm256_min_ps(x1, x0);
    const __m256 xb = _mm256_max_ps(x1, x0);
    const __m256i first = _mm256_cvttps_epi32(xa);
    const __m256 left = _mm256_cvtepi32_ps(first);
    const __m256 ua = _mm256_sub_ps(xa, left);
    const __m256 ub = _mm256_sub_ps(xb, left);
    const __m256 a = _mm256_min_ps(_mm256_sub_ps(ub, _mm256_set1_ps(0.5f * kMinWidth)), ua);
    const __m256 b = _mm256_max_ps(_mm256_add_ps(ua, _mm256_set1_ps(0.5f * kMinWidth)), ub);
    const __m256i last =
        _mm256_add_epi32(first, _mm256_add_epi32(_mm256_cvttps_epi32(b), _mm256_set1_epi32(1)));
    // The rows' ranges widened as widen has it, rows past the part's own kept as they are (an
    // untouched range's hi raised to 0 stays below its lo).
    const __m256i held = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows - k), ilanes);
    auto* near_lo = reinterpret_cast<__m256i*>(s.bounds + k);
    auto* near_hi = reinterpret_cast<__m256i*>(s.bounds + rows_ + k);
    auto* far_lo = reinterpret_cast<__m256i*>(s.bounds + 2 * rows_ + k);
    auto* far_hi = reinterpret_cast<__m256i*>(s.bounds + 3 * rows_ + k);
    const __m256i lo = _mm256_loadu_si256(near_lo);
    const __m256i hi = _mm256_loadu_si256(near_hi);
    // More than kSweepGap past the range's hi or short of its lo (the differences wrap for an
    // untouched range, which is never far).
    const __m256i past = _mm256_max_epi32(_mm256_sub_epi32(first, hi), _mm256_sub_epi32(lo, last));
    const __m256i apart = _mm256_cmpgt_epi32(past, _mm256_set1_epi32(span::kSweepGap));
    const __m256i far = _mm256_andnot_si256(_mm256_cmpgt_epi32(lo, hi), apart);
    const __m256i to_near = _mm256_andnot_si256(far, held);
    const __m256i to_far = _mm256_and_si256(far, held);
    _mm256_storeu_si256(near_lo, _mm256_min_epi32(lo, where(to_near, first)));
    _mm256_storeu_si256(near_hi, _mm256_max_epi32(hi, _mm256_and_si256(last, to_near)));
    if (!_mm256_testz_si256(to_far, to_far)) [[unlikely]] {
      _mm256_storeu_si256(far_lo, _mm256_min_epi32(_mm256_loadu_si256(far_lo), where(to_far, first)));
      _mm256_storeu_si256(far_hi,
                          _mm256_max_epi32(_mm256_loadu_si256(far_hi), _mm256_and_si256(last, to_far)));
    }
    // Queued whole; the next part's pieces go over those past this one's rows.
    const int row_at = static_cast<int>(s.row + static_cast<std::size_t>(k)) * stride_;
    const __m256i at = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(row_at), steps_), first);
    Avx2Queue& q = queue_;
    const auto j = static_cast<std::size_t>(queued_);
    _mm256_storeu_ps(&q.a[j], a);
    _mm256_storeu_ps(&q.b[j], b);
    _mm256_storeu_ps(&q.ds[j], _mm256_div_ps(d, _mm256_sub_ps(b, a)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(&q.at[j]), at);
    queued_ += std::min(8, rows - k);
  }

  // `v` in the lanes of `mask`, INT_MAX in the others.
  [[gnu::target("avx2"), gnu::always_inline]] static __m256i where(__m256i mask, __m256i v) {
    return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_set1_epi32(INT_MAX)),
                                                _mm256_castsi256_ps(v), _mm256_castsi256_ps(mask)));
  }

  // right_of for cells i (as std::max(u, v) is _mm256_max_ps(v, u), and std::min likewise).
  [[gnu::target("avx2"), gnu::always_inline]] static __m256 right_of(__m256 i, __m256 a, __m256 b) {
    const __m256 i1 = _mm256_add_ps(i, _mm256_set1_ps(1));
    const __m256 l = _mm256_max_ps(i, a);
    const __m256 r = _mm256_max_ps(l, _mm256_min_ps(i1, b));
    const __m256 whole = _mm256_max_ps(_mm256_setzero_ps(), _mm256_sub_ps(_mm256_min_ps(i, b), a));
    const __m256 half_lr = _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_add_ps(l, r));
    return _mm256_add_ps(whole, _mm256_mul_ps(_mm256_sub_ps(r, l), _mm256_sub_ps(i1, half_lr)));
  }

  // ds × the differences of right_of between neighbouring cells, into cells c[0] to c[7] (`prev`
  // holding right_of the cell before c[0] in lane 0).
  [[gnu::target("avx2"), gnu::always_inline]] static void add(float* c, __m256 area, __m256 prev, __m256 ds) {
    const __m256 before =
        _mm256_blend_ps(_mm256_permutevar8x32_ps(area, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6)), prev, 1);
    _mm256_storeu_ps(c, _mm256_add_ps(_mm256_loadu_ps(c), _mm256_mul_ps(_mm256_sub_ps(area, before), ds)));
  }

  // The cells of a piece past its first eight, eight at a time.
  [[gnu::target("avx2"), gnu::noinline]] static void add_wide(float* c, __m256 a, __m256 b, __m256 ds) {
    const float b0 = _mm256_cvtss_f32(b);
    for (float g = 8; b0 > g - 1; g += 8) {
      add(c + static_cast<int>(g),
          right_of(_mm256_add_ps(_mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_ps(g)), a, b),
          right_of(_mm256_set1_ps(g - 1), a, b), ds);
    }
  }

  float* cells_;
  std::size_t rows_;
  int stride_;
  __m256i steps_;  // offsets of eight rows' cells from the first's
  Avx2Queue& queue_;
  int queued_ = 0;
};
#endif

// Every chain of `active` (each holding `chain` and the segment `seg` it was left in) down rows
// [top, bot) of the block into `rows`, each left in the segment that holds bot.
template <class Rows, class Active>
[[gnu::always_inline]] inline void walk(const Block& b, std::span<Active> active, const ChainPoint* points,
                                        float top, float bot, Rows& rows) {
  // Held in locals, which the walk's stores cannot be taken to change.
  int* const block_bounds = b.bounds;
  const std::size_t block_rows = b.rows;
  const int y0 = b.y0;
  for (std::size_t i = 0; i < active.size(); ++i) {
    Active& a = active[i];
    // The next chain's points, mostly out of cache at a band's first block, are fetched while this
    // one is walked.
    if (i + 1 < active.size()) __builtin_prefetch(points + active[i + 1].chain->first + active[i + 1].seg);
    const Chain& c = *a.chain;
    const ChainPoint* p = points + c.first;
    const float dir = c.dir;
    // The ranges of its side.
    int* bounds = block_bounds + (dir > 0 ? 4 * block_rows : 0);
    float ya = std::max(top, c.y0);
    // Its segment that holds ya (a band's first block can start far down a chain); the segments
    // are then walked by where they start.
    const ChainPoint* const last = p + c.count - 2;
    const ChainPoint* seg = seek(p + a.seg, last, ya);
    for (;; ++seg) {
      const float y_next = seg[1].y;
      const float yb = std::min(bot, y_next);
      if (yb > ya) {
        const auto k = static_cast<std::size_t>(static_cast<int>(ya) - y0);  // ya ≥ 0: truncation is floor
        rows.deposit({seg, ya, yb, dir, k, bounds + k});
      }
      if (!(y_next < bot) || seg >= last) break;
      ya = y_next;
    }
    a.seg = static_cast<std::uint32_t>(seg - p);
  }
}

// A row's far ranges (from `row`, its bounds, `rows` apart) put in order with its near ones, which
// t[0] and t[1] hold in order, `count` of them; its far bounds are left untouched.
void take_far(int* row, std::size_t rows, span::CellRange* t, int& count) {
  t[2] = {row[2 * rows], row[3 * rows]};
  t[3] = {row[6 * rows], row[7 * rows]};
  count += int{t[2].lo <= t[2].hi} + int{t[3].lo <= t[3].hi};
  // An untouched range starts at INT_MAX, so it goes last.
  for (std::size_t j = 2; j < 4; ++j) {
    const span::CellRange v = t[j];
    std::size_t k = j;
    for (; k > 0 && v.lo < t[k - 1].lo; --k) t[k] = t[k - 1];
    t[k] = v;
  }
  row[2 * rows] = row[6 * rows] = INT_MAX;
  row[3 * rows] = row[7 * rows] = INT_MIN;
}

// Rows [0, n) of a block walked: each row's ranges in order (four a row) and their count, its
// bounds left untouched for the next block. Mostly only the near ranges hold anything.
void order_rows(int* bounds, std::size_t rows, span::CellRange* ranges, int* counts, int n) {
  for (int k = 0; k < n; ++k) {
    int* row = bounds + k;
    span::CellRange* t = ranges + 4 * k;
    const span::CellRange near0{row[0], row[rows]};
    const span::CellRange near1{row[4 * rows], row[5 * rows]};
    const int later = int{near1.lo < near0.lo};
    t[later] = near0;
    t[1 - later] = near1;
    counts[k] = int{near0.lo <= near0.hi} + int{near1.lo <= near1.hi};
    row[0] = row[4 * rows] = INT_MAX;
    row[rows] = row[5 * rows] = INT_MIN;
    if ((row[2 * rows] & row[6 * rows]) != INT_MAX) [[unlikely]]
      take_far(row, rows, t, counts[k]);
  }
}

#if defined(__x86_64__)
// b in the lanes of `mask`, a in the others.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pick(__m256i mask, __m256i a, __m256i b) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

// The same eight rows at a time, as far as the far ranges.
[[gnu::target("avx2")]] void order_rows_avx2(int* bounds, std::size_t rows, span::CellRange* ranges,
                                             int* counts, int n) {
  auto at = [bounds, rows](std::size_t range, int k) {
    return reinterpret_cast<__m256i*>(bounds + range * rows + static_cast<std::size_t>(k));
  };
  for (int k = 0; k < n; k += 8) {
    const __m256i lo0 = _mm256_loadu_si256(at(0, k));
    const __m256i hi0 = _mm256_loadu_si256(at(1, k));
    const __m256i lo1 = _mm256_loadu_si256(at(4, k));
    const __m256i hi1 = _mm256_loadu_si256(at(5, k));
    const __m256i later = _mm256_cmpgt_epi32(lo0, lo1);
    const __m256i first_lo = pick(later, lo0, lo1);
    const __m256i first_hi = pick(later, hi0, hi1);
    const __m256i second_lo = pick(later, lo1, lo0);
    const __m256i second_hi = pick(later, hi1, hi0);
    // Two, less one for each untouched.
    const __m256i count = _mm256_add_epi32(
        _mm256_set1_epi32(2), _mm256_add_epi32(_mm256_cmpgt_epi32(lo0, hi0), _mm256_cmpgt_epi32(lo1, hi1)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + k), count);
    // Rows k to k + 7, four ranges apart: rows j and j + 4 share a vector.
    const __m256i a = _mm256_unpacklo_epi32(first_lo, first_hi);
    const __m256i b = _mm256_unpackhi_epi32(first_lo, first_hi);
    const __m256i c = _mm256_unpacklo_epi32(second_lo, second_hi);
    const __m256i d = _mm256_unpackhi_epi32(second_lo, second_hi);
    const __m256i by_row[4] = {_mm256_unpacklo_epi64(a, c), _mm256_unpackhi_epi64(a, c),
                               _mm256_unpacklo_epi64(b, d), _mm256_unpackhi_epi64(b, d)};
    for (int j = 0; j < 4; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ranges + 4 * (k + j)), _mm256_castsi256_si128(by_row[j]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ranges + 4 * (k + j + 4)),
                       _mm256_extracti128_si256(by_row[j], 1));
    }
    const __m256i untouched_lo = _mm256_set1_epi32(INT_MAX);
    const __m256i untouched_hi = _mm256_set1_epi32(INT_MIN);
    _mm256_storeu_si256(at(0, k), untouched_lo);
    _mm256_storeu_si256(at(1, k), untouched_hi);
    _mm256_storeu_si256(at(4, k), untouched_lo);
    _mm256_storeu_si256(at(5, k), untouched_hi);
    const __m256i far_lo = _mm256_and_si256(_mm256_loadu_si256(at(2, k)), _mm256_loadu_si256(at(6, k)));
    auto far = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(far_lo, untouched_lo))));
    for (far = ~far & 0xffu; far != 0; far &= far - 1) {
      const int j = k + __builtin_ctz(far);
      take_far(bounds + j, rows, ranges + 4 * j, counts[j]);
    }
  }
}

template <class Active>
[[gnu::target("avx2"), gnu::flatten]] void walk_avx2(const Block& b, std::span<Active> active,
                                                     const ChainPoint* points, float top, float bot) {
  Avx2Queue queue;
  Avx2Rows rows(b, queue);
  walk(b, active, points, top, bot, rows);
  rows.flush();
}
#endif
}  // namespace

void ScanConverter::fill_block(int y) {
  // Rows of the last block not asked for keep their cells until cleared here.
  for (auto k = static_cast<std::size_t>(block_read_); k < static_cast<std::size_t>(block_used_); ++k) {
    float* cells = block_cells_.data() + k * block_stride_;
    const Touched* t = block_ranges_.data() + kRanges * k;
    for (int r = 0; r < block_counts_[k]; ++r) std::fill(cells + t[r].lo, cells + t[r].hi + 1, 0.0f);
  }
  block_y0_ = y;
  block_y1_ = std::max(y + 1, std::min(y + kBlockRows, rows_end_));
  block_used_ = block_y1_ - block_y0_;
  block_read_ = 0;
  const auto top = static_cast<float>(y);
  const auto bot = static_cast<float>(block_y1_);
  if (top >= min_end_) {
    std::erase_if(active_, [top](const Active& a) { return a.chain->y1 <= top; });
    min_end_ = INFINITY;
    for (const Active& a : active_) min_end_ = std::min(min_end_, a.chain->y1);
  }
  const Chain* chains = store_->chains.data();
  for (; next_ < end_ && chains[next_].y0 < bot; ++next_) {
    if (chains[next_].y1 <= top) continue;
    active_.push_back({&chains[next_]});
    min_end_ = std::min(min_end_, chains[next_].y1);
  }
  const Block b{block_cells_.data(), block_stride_, block_bounds_.data(), kBoundRows, y};
  // The rows as cell_rows hands them out, each with its count of ranges once they are in order
  // (rows past the block's take counts that are never read, in a loop of a fixed length).
  auto hand_out = [this] {
    for (std::size_t k = 0; k < kBlockRows; ++k) cell_rows_[k].count = block_counts_[k];
  };
#if defined(__x86_64__)
  if (avx2_) {
    walk_avx2(b, std::span(active_), points_, top, bot);
    order_rows_avx2(block_bounds_.data(), kBoundRows, block_ranges_.data(), block_counts_.data(),
                    block_used_);
    hand_out();
    return;
  }
#endif
  ScalarRows rows(b);
  walk(b, std::span(active_), points_, top, bot, rows);
  order_rows(block_bounds_.data(), kBoundRows, block_ranges_.data(), block_counts_.data(), block_used_);
  hand_out();
}

void ScanConverter::sort_touched() {
  if (touched_.size() > kInsertionSortMax) {
    // Many pieces: mark their cells and read the runs back in order, in linear time.
    int lo = static_cast<int>(cells_.size());
    int hi = 0;
    for (const Touched& t : touched_) {
      std::fill(marks_.begin() + t.lo, marks_.begin() + t.hi + 1, std::uint8_t{1});
      lo = std::min(lo, t.lo);
      hi = std::max(hi, t.hi);
    }
    touched_.clear();
    for (int x = lo; x <= hi; ++x) {
      if (!marks_[static_cast<std::size_t>(x)]) continue;
      const int start = x;
      while (x + 1 <= hi && marks_[static_cast<std::size_t>(x + 1)]) ++x;
      touched_.push_back({start, x});
    }
    std::fill(marks_.begin() + lo, marks_.begin() + hi + 1, std::uint8_t{0});
  }
  // Insertion sort: a row has few pieces, mostly in order already.
  for (std::size_t i = 1; i < touched_.size(); ++i) {
    const Touched v = touched_[i];
    std::size_t j = i;
    while (j > 0 && v.lo < touched_[j - 1].lo) {
      touched_[j] = touched_[j - 1];
      --j;
    }
    touched_[j] = v;
  }
}

void ScanConverter::emit(int x0, int x1, RowCoverage& out, bool in_order) {
  if (touched_.empty()) return;
  if (!in_order) sort_touched();
  emit(x0, x1, out, cells_.data(), touched_.data(), touched_.data() + touched_.size());
  touched_.clear();
}

void ScanConverter::emit(int x0, int x1, RowCoverage& out, float* cells, const Touched* t, const Touched* t_end) {
  if (t == t_end) return;
  if (out.cov.size() < cells_.size()) out.cov.resize(cells_.size());
  // Runs are clamped to [x0, x1); constant ones too faint to show are left out.
  auto constant = [&](int a, int b, float cover) {
    a = std::max(a, x0);
    b = std::min(b, x1);
    if (a < b && cover >= kMinCover) out.runs.push_back({a, b, cover, false});
  };
  auto varying = [&](int a, int b) {
    a = std::max(a, x0);
    b = std::min(b, x1);
    if (a < b) out.runs.push_back({a, b, 0, true});
  };
  auto whole = [](float s) {
    const float c = std::abs(s);
    return c > 1 - 1e-5f ? 1.0f : c;
  };
  float* cov = out.cov.data();
  float sum = 0;
  int start = t->lo;  // where the varying run being made starts
  int end = start;    // one past the last cell summed
  while (t != t_end) {
    // Overlapping and adjacent pieces make one varying run.
    const int lo = t->lo;
    int hi = t->hi;
    for (++t; t != t_end && t->lo <= hi + 1; ++t) hi = std::max(hi, t->hi);
    if (lo - end > kMaxGap) {
      varying(start, end);
      constant(end, lo, whole(sum));
      start = lo;
    } else if (lo > end) {
      // A few pixels between edges (inside a thin stroke, say) join their varying runs.
      std::fill(cov + end, cov + lo, whole(sum));
    }
    for (int x = lo; x <= hi; ++x) {
      sum += cells[x];
      cells[x] = 0;
      cov[x] = std::min(1.0f, std::abs(sum));
    }
    end = hi + 1;
  }
  varying(start, end);
  constant(end, width_, whole(sum));
}
}  // namespace platform::vector::raster
