#include "boundary.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geom/cpu.hpp"

namespace platform::vector::raster {
namespace {
constexpr std::uint32_t kBlock = 8;  // slots compared with one at once

// (b − a) × (c − a) in doubles, and whether its sign holds: beyond `margin` of zero. The products
// of the floats' differences are exact but for a few roundings, each far inside a margin of 1e-12
// times the square of the largest difference.
struct Orient {
  double value;
  double margin;
  bool left() const { return value > margin; }
  bool right() const { return value < -margin; }
  bool unsure() const { return !left() && !right(); }
};

Orient orient(geom::PointF a, geom::PointF b, geom::PointF c, double margin) {
  return {(double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x), margin};
}

// A slot's edge against another edge: whether their boxes meet (x0, x1, y0, y1), and one of the
// two starts in the cell's column and one in its row (`starts`), and whether the two may cross as
// floats can tell: where either has both ends beyond `margin` of the other's line on one side,
// they do not. The other edge is given by its box, its `starts`, its ends and its direction.
struct Against {
  float box[4];
  std::int32_t starts;
  float ends[4];  // ax, ay, bx, by
  float dir[2];
  float margin;
};

// Whether a and b both lie beyond `margin` on one side of zero.
inline bool aside(float a, float b, float margin) {
  return ((a > margin) & (b > margin)) | ((a < -margin) & (b < -margin));
}

// Bit k set where slot k from `at` (its box's x0, x1, y0, y1 and its edge's ends' ax, ay, bx, by)
// may cross the edge `e`.
struct Meets {
  [[gnu::always_inline]] unsigned operator()(const float* const (&at)[8], const std::int32_t* starts,
                                             const Against& e) const {
    unsigned hits = 0;
    for (std::uint32_t k = 0; k < 8; ++k) {
      const float ax = at[4][k], ay = at[5][k], bx = at[6][k], by = at[7][k];
      const float dx = bx - ax, dy = by - ay;
      const float sa = e.dir[0] * (ay - e.ends[1]) - e.dir[1] * (ax - e.ends[0]);
      const float sb = e.dir[0] * (by - e.ends[1]) - e.dir[1] * (bx - e.ends[0]);
      const float ea = dx * (e.ends[1] - ay) - dy * (e.ends[0] - ax);
      const float eb = dx * (e.ends[3] - ay) - dy * (e.ends[2] - ax);
      const bool meet = (at[3][k] >= e.box[2]) & (at[2][k] <= e.box[3]) & (at[1][k] >= e.box[0]) &
                        (at[0][k] <= e.box[1]) & ((e.starts | starts[k]) == 3) & !aside(sa, sb, e.margin) &
                        !aside(ea, eb, e.margin);
      hits |= static_cast<unsigned>(meet) << k;
    }
    return hits;
  }
};

#if defined(__x86_64__)
[[gnu::target("avx2")]] inline __m256 cross_avx2(__m256 ux, __m256 uy, __m256 vx, __m256 vy) {
  return _mm256_sub_ps(_mm256_mul_ps(ux, vy), _mm256_mul_ps(uy, vx));
}

[[gnu::target("avx2")]] inline __m256 aside_avx2(__m256 a, __m256 b, __m256 hi, __m256 lo) {
  return _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(a, hi, _CMP_GT_OQ), _mm256_cmp_ps(b, hi, _CMP_GT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(a, lo, _CMP_LT_OQ), _mm256_cmp_ps(b, lo, _CMP_LT_OQ)));
}

struct Avx2Meets {
  [[gnu::target("avx2")]] unsigned operator()(const float* const (&at)[8], const std::int32_t* starts,
                                              const Against& e) const {
    __m256 v[8];
    for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(at[k]);
    const __m256 y = _mm256_and_ps(_mm256_cmp_ps(v[3], _mm256_set1_ps(e.box[2]), _CMP_GE_OQ),
                                   _mm256_cmp_ps(v[2], _mm256_set1_ps(e.box[3]), _CMP_LE_OQ));
    const __m256 x = _mm256_and_ps(_mm256_cmp_ps(v[1], _mm256_set1_ps(e.box[0]), _CMP_GE_OQ),
                                   _mm256_cmp_ps(v[0], _mm256_set1_ps(e.box[1]), _CMP_LE_OQ));
    const __m256i s =
        _mm256_cmpeq_epi32(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts)),
                                           _mm256_set1_epi32(e.starts)),
                           _mm256_set1_epi32(3));
    const __m256 eax = _mm256_set1_ps(e.ends[0]);
    const __m256 eay = _mm256_set1_ps(e.ends[1]);
    const __m256 ebx = _mm256_set1_ps(e.ends[2]);
    const __m256 eby = _mm256_set1_ps(e.ends[3]);
    const __m256 edx = _mm256_set1_ps(e.dir[0]);
    const __m256 edy = _mm256_set1_ps(e.dir[1]);
    const __m256 dx = _mm256_sub_ps(v[6], v[4]);
    const __m256 dy = _mm256_sub_ps(v[7], v[5]);
    const __m256 sa = cross_avx2(edx, edy, _mm256_sub_ps(v[4], eax), _mm256_sub_ps(v[5], eay));
    const __m256 sb = cross_avx2(edx, edy, _mm256_sub_ps(v[6], eax), _mm256_sub_ps(v[7], eay));
    const __m256 ea = cross_avx2(dx, dy, _mm256_sub_ps(eax, v[4]), _mm256_sub_ps(eay, v[5]));
    const __m256 eb = cross_avx2(dx, dy, _mm256_sub_ps(ebx, v[4]), _mm256_sub_ps(eby, v[5]));
    const __m256 hi = _mm256_set1_ps(e.margin);
    const __m256 lo = _mm256_set1_ps(-e.margin);
    const __m256 apart = _mm256_or_ps(aside_avx2(sa, sb, hi, lo), aside_avx2(ea, eb, hi, lo));
    const __m256 meet = _mm256_andnot_ps(apart, _mm256_and_ps(_mm256_and_ps(x, y), _mm256_castsi256_ps(s)));
    return static_cast<unsigned>(_mm256_movemask_ps(meet));
  }
};
#endif

// A grid's slots, as Boundary keeps them.
struct Slots {
  const std::uint32_t* cell_ends;
  std::size_t cells;
  const float* const* at;  // each slot's box's x0, x1, y0, y1 and its edge's ax, ay, bx, by
  const std::int32_t* starts;
  const std::uint32_t* edge;
  float margin;
};

// Every two edges in a cell of the grid that may cross, given to `hit` (false from it stops them),
// the slots after each compared with it eight at once.
template <class Meets, class Hit>
[[gnu::always_inline]] inline bool pair_cells(const Slots& s, Meets meets, Hit& hit) {
  for (std::size_t cell = 0; cell < s.cells; ++cell) {
    const std::uint32_t end = s.cell_ends[cell + 1];
    for (std::uint32_t p = s.cell_ends[cell]; p + 1 < end; ++p) {
      const float ax = s.at[4][p];
      const float ay = s.at[5][p];
      const float bx = s.at[6][p];
      const float by = s.at[7][p];
      const Against e{{s.at[0][p], s.at[1][p], s.at[2][p], s.at[3][p]},
                      s.starts[p],
                      {ax, ay, bx, by},
                      {bx - ax, by - ay},
                      s.margin};
      for (std::uint32_t q0 = p + 1; q0 < end; q0 += kBlock) {
        const float* const at[8] = {s.at[0] + q0, s.at[1] + q0, s.at[2] + q0, s.at[3] + q0,
                                    s.at[4] + q0, s.at[5] + q0, s.at[6] + q0, s.at[7] + q0};
        unsigned hits = meets(at, s.starts + q0, e);
        if (end - q0 < kBlock) hits &= (1u << (end - q0)) - 1;
        for (; hits != 0; hits &= hits - 1) {
          if (!hit(s.edge[p], s.edge[q0 + static_cast<std::uint32_t>(std::countr_zero(hits))])) return false;
        }
      }
    }
  }
  return true;
}

#if defined(__x86_64__)
template <class Hit>
[[gnu::target("avx2"), gnu::flatten]] bool pair_cells_avx2(const Slots& s, Hit& hit) {
  return pair_cells(s, Avx2Meets{}, hit);
}
#endif
}  // namespace

Boundary::Boundary(bool avx2) : avx2_(avx2 && kHasAvx2) {}

[[gnu::always_inline]] inline bool Boundary::cross(std::uint32_t i, std::uint32_t j) {
  const Edge& e = edges_[i];
  const Edge& f = edges_[j];
  // All four first, then one test whether either edge lies wholly on one side of the other's line.
  const Orient fa = orient(e.a, e.b, f.a, margin_);
  const Orient fb = orient(e.a, e.b, f.b, margin_);
  const Orient ea = orient(f.a, f.b, e.a, margin_);
  const Orient eb = orient(f.a, f.b, e.b, margin_);
  const bool apart = (fa.left() & fb.left()) | (fa.right() & fb.right()) | (ea.left() & eb.left()) |
                     (ea.right() & eb.right());
  if (apart) return true;
  if (fa.unsure() | fb.unsure() | ea.unsure() | eb.unsure()) return false;
  // Each edge's ends lie either side of the other's line: they cross once, at `at`. Running on
  // along one edge past it leaves the other's left (where the winding is one more) or enters it.
  const double t = ea.value / (ea.value - eb.value);
  const double u = fa.value / (fa.value - fb.value);
  const geom::PointF at{static_cast<float>(e.a.x + t * (double{e.b.x} - e.a.x)),
                        static_cast<float>(e.a.y + t * (double{e.b.y} - e.a.y))};
  const auto k = static_cast<std::uint32_t>(cuts_.size());
  cuts_.push_back({static_cast<float>(t), at, ea.left() ? -1 : 1, e.cuts});
  cuts_.push_back({static_cast<float>(u), at, fa.left() ? -1 : 1, f.cuts});
  edges_[i].cuts = k;
  edges_[j].cuts = k + 1;
  ++(ea.left() ? edges_[i].losses : edges_[i].gains);
  ++(fa.left() ? edges_[j].losses : edges_[j].gains);
  return true;
}

bool Boundary::winding_above(std::uint32_t o, int& w) const {
  const std::uint32_t begin = o == 0 ? 0 : outline_ends_[o - 1];
  const std::uint32_t end = outline_ends_[o];
  const geom::PointF v = edges_[begin].a;
  w = 0;
  // Coming down from far above to v across each edge over it: the winding gains one where v lies
  // on the edge's left.
  for (std::uint32_t k = 0; k < edges_.size(); ++k) {
    if (k == begin) k = end;
    if (k == edges_.size()) break;
    const Edge& e = edges_[k];
    if ((e.a.x <= v.x) == (e.b.x <= v.x) || e.y0 > v.y) continue;
    const Orient s = orient(e.a, e.b, v, margin_);
    if (s.unsure()) return false;
    // An edge heading right passes over what lies on its left (y grows downwards).
    if (s.left() == (e.b.x > e.a.x)) w += s.left() ? 1 : -1;
  }
  return true;
}

void Boundary::keep(geom::PointF p, geom::PointF q, bool forward) {
  const int dir = forward ? 1 : -1;
  if (walk_dir_ != dir || !(out_.back() == p)) {
    end_walk();
    walk_begin_ = static_cast<std::uint32_t>(out_.size());
    walk_dir_ = dir;
    out_.push_back(p);
  }
  out_.push_back(q);
}

void Boundary::end_walk() {
  if (walk_dir_ == 0) return;
  if (walk_dir_ < 0) std::reverse(out_.begin() + walk_begin_, out_.end());
  ends_.push_back(static_cast<std::uint32_t>(out_.size()));
  walk_dir_ = 0;
}

bool Boundary::cut(const geom::WalkOutlines& outlines, bool even_odd) {
  edges_.clear();
  outline_ends_.clear();
  cuts_.clear();
  out_.clear();
  ends_.clear();
  walk_dir_ = 0;
  x0_ = y0_ = INFINITY;
  x1_ = y1_ = -INFINITY;
  extent_ = 0;
  // Each outline's edges from its top, points repeated dropped. One of two edges or fewer runs
  // out and straight back: it bounds nothing, and is left out.
  for (const geom::WalkOutlines::Outline& o : outlines.outlines) {
    if (o.size <= 2) continue;
    const geom::PointF* w = outlines.points.data() + o.begin + o.top;
    const auto first = static_cast<std::uint32_t>(edges_.size());
    for (std::uint32_t k = 0; k < o.size; ++k) {
      const geom::PointF a = w[k];
      const geom::PointF b = w[k + 1];
      if (a == b) continue;
      const auto next = static_cast<std::uint32_t>(edges_.size() + 1);
      edges_.push_back({a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y),
                        next, kNone, 0, 0});
    }
    if (edges_.size() - first <= 2) {
      edges_.resize(first);
      continue;
    }
    for (auto e = edges_.begin() + first; e != edges_.end(); ++e)
      extent_ += std::max(e->x1 - e->x0, e->y1 - e->y0);
    edges_.back().next = first;
    outline_ends_.push_back(static_cast<std::uint32_t>(edges_.size()));
    x0_ = std::min(x0_, o.x0);
    y0_ = std::min(y0_, o.y0);
    x1_ = std::max(x1_, o.x1);
    y1_ = std::max(y1_, o.y1);
  }
  if (edges_.empty()) return true;
  if (!find_crossings()) return false;
  return walk(even_odd);
}

bool Boundary::find_crossings() {
  const auto n = static_cast<std::uint32_t>(edges_.size());
  const float x0 = x0_, y0 = y0_, x1 = x1_, y1 = y1_;
  const double reach = std::max(double{x1} - x0, double{y1} - y0);
  margin_ = 1e-12 * reach * reach;
  // Every two edges whose boxes meet, found in a grid of square cells five times as wide as the
  // edges' boxes are long on average, but no more than four cells an edge (fewer cells take fewer
  // slots, more cells fewer pairs): each pair is tried in the cell holding the top left corner of
  // where their boxes overlap.
  const float fewest = std::sqrt((x1 - x0) * (y1 - y0) / (4 * static_cast<float>(n)));
  const float side = std::max({5 * extent_ / static_cast<float>(n), fewest, 1e-3f});
  const float per = 1 / side;
  const int cols = static_cast<int>(std::min((x1 - x0) * per, 1024.0f)) + 1;
  const int rows = static_cast<int>(std::min((y1 - y0) * per, 1024.0f)) + 1;
  auto col = [&](float x) { return std::min(static_cast<int>((x - x0) * per), cols - 1); };
  auto row = [&](float y) { return std::min(static_cast<int>((y - y0) * per), rows - 1); };
  const auto stride = static_cast<std::size_t>(cols);
  cell_ends_.assign(stride * static_cast<std::size_t>(rows) + 1, 0);
  ranges_.resize(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const Edge& e = edges_[k];
    // Neighbours along an outline meet at their shared point only, unless the outline turns
    // straight back there.
    const Edge& f = edges_[e.next];
    const Orient turn = orient(e.a, e.b, f.b, margin_);
    const double dot =
        (double{e.b.x} - e.a.x) * (double{f.b.x} - f.a.x) + (double{e.b.y} - e.a.y) * (double{f.b.y} - f.a.y);
    if (turn.unsure() && dot < 0) return false;
    const Range r{col(e.x0), col(e.x1), row(e.y0), row(e.y1)};
    ranges_[k] = r;
    for (int y = r.r0; y <= r.r1; ++y) {
      for (int x = r.c0; x <= r.c1; ++x)
        ++cell_ends_[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) + 1];
    }
  }
  for (std::size_t c = 1; c < cell_ends_.size(); ++c) cell_ends_[c] += cell_ends_[c - 1];
  const std::size_t slots = cell_ends_.back();
  // Past the last, slots whose boxes meet none.
  constexpr float kPast[8] = {INFINITY, -INFINITY, INFINITY, -INFINITY, 0, 0, 0, 0};
  for (std::size_t v = 0; v < 8; ++v) {
    slot_at_[v].resize(slots);
    slot_at_[v].resize(slots + kBlock, kPast[v]);
  }
  starts_.resize(slots + kBlock);
  slot_edge_.resize(slots);
  order_.assign(cell_ends_.begin(), cell_ends_.end() - 1);
  for (std::uint32_t k = 0; k < n; ++k) {
    const Edge& e = edges_[k];
    const float at[8] = {e.x0, e.x1, e.y0, e.y1, e.a.x, e.a.y, e.b.x, e.b.y};
    const Range r = ranges_[k];
    for (int y = r.r0; y <= r.r1; ++y) {
      for (int x = r.c0; x <= r.c1; ++x) {
        const std::uint32_t slot =
            order_[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)]++;
        for (std::size_t v = 0; v < 8; ++v) slot_at_[v][slot] = at[v];
        starts_[slot] = (x == r.c0) | (y == r.r0) << 1;
        slot_edge_[slot] = k;
      }
    }
  }
  std::fill(starts_.begin() + static_cast<std::ptrdiff_t>(slots), starts_.end(), 0);
  const float* const at[8] = {slot_at_[0].data(), slot_at_[1].data(), slot_at_[2].data(), slot_at_[3].data(),
                              slot_at_[4].data(), slot_at_[5].data(), slot_at_[6].data(), slot_at_[7].data()};
  // Floats' orientations are as near as a few units in the last place of the largest, far inside
  // this margin: a pair they set apart is one that doubles would.
  const auto float_margin = static_cast<float>(1e-5 * reach * reach);
  const Slots grid{cell_ends_.data(), cell_ends_.size() - 1, at,
                   starts_.data(),    slot_edge_.data(),     float_margin};
  // Neighbours along an outline meet only where one ends and the other starts.
  auto hit = [this](std::uint32_t i, std::uint32_t j) {
    return edges_[i].next == j || edges_[j].next == i || cross(i, j);
  };
#if defined(__x86_64__)
  if (avx2_) return pair_cells_avx2(grid, hit);
#endif
  return pair_cells(grid, Meets{}, hit);
}

bool Boundary::walk(bool even_odd) {
  auto fills = [even_odd](int w) { return even_odd ? (w & 1) != 0 : w != 0; };
  for (std::uint32_t o = 0; o < outline_ends_.size(); ++o) {
    const std::uint32_t begin = o == 0 ? 0 : outline_ends_[o - 1];
    const std::uint32_t end = outline_ends_[o];
    int above = 0;
    if (!winding_above(o, above)) return false;
    // At the top, the outline's first edge leaves and its last comes back: what lies above lies
    // on the first's left when, turning from the first to the last one (back from the top) the
    // way that reaches its left, straight up comes before the last.
    const Edge& first = edges_[begin];
    const Edge& last = edges_[end - 1];
    const geom::PointF o_dir{first.b.x - first.a.x, first.b.y - first.a.y};
    const geom::PointF k_dir{last.a.x - last.b.x, last.a.y - last.b.y};
    const Orient sector = orient(first.a, first.b, last.a, margin_);
    if (sector.unsure()) return false;
    const bool up_left = sector.left() ? (o_dir.x < 0 && k_dir.x > 0) : !(k_dir.x < 0 && o_dir.x > 0);
    const int start = up_left ? above : above + 1;
    // The winding left of the outline, from piece to piece: the right has one less.
    int w = start;
    auto piece = [&](geom::PointF p, geom::PointF q) {
      const bool l = fills(w);
      if (l == fills(w - 1)) {
        end_walk();
      } else {
        keep(p, q, l);
      }
    };
    for (std::uint32_t k = begin; k < end; ++k) {
      const Edge& e = edges_[k];
      // Under the non-zero rule, an edge whose every piece has windings other than 0 on both sides,
      // in whatever order its cuts come, is inside throughout.
      if (!even_odd && (w - e.losses >= 2 || w + e.gains <= -1)) {
        end_walk();
        w += e.gains - e.losses;
        continue;
      }
      geom::PointF p = e.a;
      along_.clear();
      for (std::uint32_t c = e.cuts; c != kNone; c = cuts_[c].after) {
        along_.push_back(cuts_[c]);
        for (auto at = along_.end() - 1; at > along_.begin() && at[-1].t > at->t; --at)
          std::swap(at[-1], *at);
      }
      for (const Cut& c : along_) {
        piece(p, c.at);
        p = c.at;
        w += c.step;
      }
      piece(p, e.b);
    }
    if (w != start) return false;
    end_walk();
  }
  return true;
}
}  // namespace platform::vector::raster
