#include "rounded.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::vector::raster {
namespace {
// The pieces of outlines crossing a w × h block of pixels from (xa, ya), summed: pixel (x, y) gets
// area[y][x] and every pixel right of it in its row carry[y][x]; carry_in[y] is from pieces left
// of the block.
struct BlockSum {
  int xa = 0;
  int ya = 0;
  int w = 0;
  int h = 0;
  double* area = nullptr;
  double* carry = nullptr;
  double* carry_in = nullptr;

  void add(int c, int j, double a, double dt) {
    j -= ya;
    if (j < 0 || j >= h) return;
    if (c < xa) {
      carry_in[j] += dt;
      return;
    }
    if (c >= xa + w) return;
    const std::size_t i = static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(c - xa);
    area[i] += a;
    carry[i] += dt;
  }
  // Row j's coverage as alphas (w values).
  void alphas(int j, std::uint8_t* out) const {
    double run = carry_in[j];
    const double* a = area + static_cast<std::size_t>(j) * static_cast<std::size_t>(w);
    const double* c = carry + static_cast<std::size_t>(j) * static_cast<std::size_t>(w);
    for (int i = 0; i < w; ++i) {
      out[i] = static_cast<std::uint8_t>(std::clamp((run + a[i]) * 255 + 0.5, 0.0, 255.0));
      run += c[i];
    }
  }
};

// Zeroed room for a block's sums: on the stack for small blocks.
class BlockScratch {
 public:
  BlockSum block(int xa, int ya, int w, int h) {
    const std::size_t cells = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const std::size_t need = 2 * cells + static_cast<std::size_t>(h);
    double* p = small_.data();
    if (need > small_.size()) {
      big_.assign(need, 0.0);
      p = big_.data();
    } else {
      std::fill_n(p, need, 0.0);
    }
    return {xa, ya, w, h, p, p + cells, p + 2 * cells};
  }

 private:
  std::array<double, 1024> small_;
  std::vector<double> big_;
};

// ⌊v⌋ without a call into the maths library.
int ifloor(double v) {
  const int i = static_cast<int>(v);
  return i - (v < i);
}

// The area between a chord and its arc of radius `r`, from the chord's length squared.
struct Sliver {
  double r, k1, k3;
  explicit Sliver(double radius) : r(radius), k1(1 / (12 * r)), k3(1 / (160 * r * r * r)) {}
  double operator()(double l2) const {
    const double l = std::sqrt(static_cast<float>(l2));
    if (l > 0.5 * r) {
      const double theta = 2 * std::asin(std::min(1.0, l / (2 * r)));
      return 0.5 * r * r * (theta - std::sin(theta));
    }
    return l * l2 * (k1 + l2 * k3);
  }
};

// One side of the box over [ta, tb], into `sum`: `right` false for the left side, whose inside lies
// to its right. `sign` weighs the whole box. Pieces end where the side crosses a pixel's side.
void add_side(const RoundedBox& b, bool right, double ta, double tb, double sign, BlockSum& sum) {
  const double x = right ? b.x1 : b.x0;
  const double rt = b.radii[right ? 1 : 0];
  const double rb = b.radii[right ? 2 : 3];
  // The edge's pixels come to the right of everything on the left side, and negate it on the right.
  const double s = right ? -sign : sign;
  const double reach = std::max(rt, rb);
  if (right && x - reach >= sum.xa + sum.w) return;
  if (!right && x + reach < sum.xa) {
    for (double t = ta; t < tb;) {
      const int row = ifloor(t);
      const double next = std::min(tb, row + 1.0);
      sum.add(sum.xa - 1, row, 0, s * (next - t));
      t = next;
    }
    return;
  }
  double px = 0;
  double pt = 0;
  // The piece from (px, pt) to (qx, qt), inside one pixel; with `arc` for a piece of an arc.
  auto piece = [&](double qx, double qt, const Sliver* arc) {
    const double dt = qt - pt;
    const double mid = (px + qx) / 2;
    const int c = ifloor(mid);
    double a = s * dt * (c + 1 - mid);
    if (arc) a += sign * (*arc)((qx - px) * (qx - px) + dt * dt);
    sum.add(c, ifloor((pt + qt) / 2), a, s * dt);
    px = qx;
    pt = qt;
  };
  const double hdir = right ? 1 : -1;
  // The arc of radius r about (cx, cy) over t in [t0, t1]; `vdir` -1 for a top corner.
  auto arc = [&](double r, double cy, double t0, double t1, double vdir) {
    const double lo = std::max(ta, t0);
    const double hi = std::min(tb, t1);
    if (!(hi > lo)) return;
    const double cx = x - hdir * r;
    const Sliver sliver(r);
    // Offsets from the centre are at most the radius: single precision keeps them within 1e-5 px.
    auto root = [](double v) { return static_cast<double>(std::sqrt(static_cast<float>(std::max(0.0, v)))); };
    auto x_at = [&](double t) { return cx + hdir * root(r * r - (t - cy) * (t - cy)); };
    auto t_at = [&](double X) { return cy + vdir * root(r * r - (X - cx) * (X - cx)); };
    px = x_at(lo);
    pt = lo;
    const double ex = x_at(hi);
    // The column sides crossed, in the order t increases, and the rows' sides.
    const double step = ex > px ? 1 : -1;
    double X = ex > px ? ifloor(px) + 1 : -ifloor(-px) - 1;
    while (pt < hi) {
      const double row_end = std::min(hi, ifloor(pt) + 1.0);
      const bool crosses = step > 0 ? X < ex : X > ex;
      const double tx = crosses ? std::clamp(t_at(X), pt, hi) : hi;
      if (crosses && tx <= row_end) {
        piece(X, tx, &sliver);
        X += step;
      } else {
        piece(row_end == hi ? ex : x_at(row_end), row_end, &sliver);
      }
    }
  };
  arc(rt, b.y0 + rt, b.y0, b.y0 + rt, -1);
  px = x;
  pt = std::max(ta, b.y0 + rt);
  const double hi = std::min(tb, b.y1 - rb);
  while (pt < hi) piece(x, std::min(hi, ifloor(pt) + 1.0), nullptr);
  arc(rb, b.y1 - rb, b.y1 - rb, b.y1, 1);
}

// Adds `sign` × the box's coverage of the block's pixels.
void add_box(const RoundedBox& box, float sign, BlockSum& sum) {
  const double ta = std::max<double>(sum.ya, box.y0);
  const double tb = std::min<double>(sum.ya + sum.h, box.y1);
  if (!(tb > ta) || sum.w <= 0) return;
  add_side(box, false, ta, tb, sign, sum);
  add_side(box, true, ta, tb, sign, sum);
}

// A piece of a ring. Along a side every row (or column) of a piece is the same.
struct Tile {
  enum class Kind : std::uint8_t { Corner, Rows, Columns };
  int x0, y0, x1, y1;
  Kind kind;
};
}  // namespace

GlyphMask& MaskStore::next() {
  if (used == masks.size()) masks.emplace_back();
  return masks[used++];
}

std::optional<std::size_t> ring_masks(const RoundedBox& outer, const RoundedBox& inner, int width, int height,
                                      MaskStore& store, std::span<PlacedMask, kRingPieces> out) {
  auto up = [](double v) { return static_cast<int>(std::ceil(v)); };
  auto down = [](double v) { return static_cast<int>(std::floor(v)); };
  const auto& r = outer.radii;
  const int X0 = down(outer.x0);
  const int X1 = up(outer.x1);
  const int Y0 = down(outer.y0);
  const int Y1 = up(outer.y1);
  // The corners' reach into the box, in whole pixels: columns [X0, left) and [right, X1), rows
  // [Y0, top) and [bottom, Y1). Corners that meet split the box between them.
  int left = std::max(up(outer.x0 + r[0]), up(outer.x0 + r[3]));
  int right = std::min(down(outer.x1 - r[1]), down(outer.x1 - r[2]));
  int top = std::max(up(outer.y0 + r[0]), up(outer.y0 + r[1]));
  int bottom = std::min(down(outer.y1 - r[3]), down(outer.y1 - r[2]));
  if (left >= right) left = right = (left + right) / 2;
  if (top >= bottom) top = bottom = (top + bottom) / 2;
  const int inner_l = up(inner.x0), inner_r = down(inner.x1);
  const int inner_t = up(inner.y0), inner_b = down(inner.y1);
  // The sides' pieces must not meet across the inside.
  if ((left < right && inner_t > inner_b) || (top < bottom && inner_l > inner_r)) return std::nullopt;
  // Between the pieces lies only the inside of `inner`.
  using enum Tile::Kind;
  const Tile tiles[kRingPieces] = {
      {X0, Y0, left, top, Corner},           {right, Y0, X1, top, Corner},
      {right, bottom, X1, Y1, Corner},       {X0, bottom, left, Y1, Corner},
      {left, Y0, right, inner_t, Columns},   {left, inner_b, right, Y1, Columns},
      {X0, top, inner_l, bottom, Rows},      {inner_r, top, X1, bottom, Rows},
  };
  std::size_t count = 0;
  thread_local BlockScratch scratch;
  for (const Tile& t : tiles) {
    const int x0 = std::max(t.x0, 0), x1 = std::min(t.x1, width);
    const int y0 = std::max(t.y0, 0), y1 = std::min(t.y1, height);
    if (x0 >= x1 || y0 >= y1) continue;
    const int w = x1 - x0;
    const int h = y1 - y0;
    GlyphMask& m = store.next();
    m.width = w;
    m.height = h;
    m.alpha.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // A corner is summed whole; along a side one row (or column) is worked out and repeated.
    const int n = t.kind == Columns ? 1 : w;
    BlockSum sum = scratch.block(x0, y0, n, t.kind == Rows ? 1 : h);
    add_box(outer, 1, sum);
    add_box(inner, -1, sum);
    for (int j = 0; j < h; ++j) {
      std::uint8_t* a = m.alpha.data() + static_cast<std::ptrdiff_t>(j) * w;
      if (t.kind == Rows && j > 0) {
        std::copy_n(a - w, w, a);
        continue;
      }
      sum.alphas(j, a);
      if (t.kind == Columns) std::fill_n(a + 1, w - 1, a[0]);
    }
    out[count++] = {&m, x0, y0};
  }
  return count;
}
}  // namespace platform::vector::raster
