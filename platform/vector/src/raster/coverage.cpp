/*
 * Turns a filled path into per-pixel coverage and blends one solid colour through it. add_path()
 * bounds the mapped path, has begin() prepare the accumulation box, then sends each flattened edge
 * through line_clipped_x() and line(), which store signed area differences in acc_. composite()
 * sums those differences along each row, turns the sums into alpha and zeroes the cells it read,
 * while clear() only zeroes them. An accumulated path has to go through one of these two before
 * the next add_path(), because acc_ is reused without being wiped.
 */
#include "coverage.hpp"

#include <algorithm>
#include <cmath>


namespace platform::vector::raster {
void CoverageRasteriser::begin(int x0, int y0, int x1, int y1) {
  bx0_ = x0;
  by0_ = y0;
  bw_ = x1 - x0;
  bh_ = y1 - y0;
  // Two cells beyond the box width: an edge lying at x = bw_ writes cells bw_ and bw_ + 1.
  const std::size_t need = static_cast<std::size_t>(bw_ + 2) * static_cast<std::size_t>(bh_);
  // Only growth fills with zeros; cells kept from an earlier path are expected to have been zeroed
  // already.
  if (acc_.size() < need) acc_.resize(need, 0.0f);
  // Minimum above maximum marks a row no edge has touched, which composite() and clear() then
  // skip.
  row_min_.assign(static_cast<std::size_t>(bh_), bw_ + 2);
  row_max_.assign(static_cast<std::size_t>(bh_), -1);
  active_ = true;
}

namespace {
// Segments that keep a curve within the scan converter's tolerance (Wang's bound), capped.
int curve_segments(double second_diff, double degree_factor) {
  // The factor is degree × (degree − 1) / 8: 0.25 for quads, 0.75 for cubics. A quad whose second
  // difference is 8 pixels gives sqrt(0.25 × 8 / 0.1) ≈ 4.47, so 5 segments.
  const double n = std::ceil(std::sqrt(degree_factor * second_diff / kRasterTolerance));
  if (!std::isfinite(n)) return 1;
  // At least 1, so that a curve with no bend still emits the edge to its end point.
  return static_cast<int>(std::clamp(n, 1.0, 4096.0));
}

// Calls `edge(a, b)` for every line of the path mapped through `m`, curves flattened in device space
// and every sub-path closed.
template <class Edge>
void for_each_edge(const geom::BezPath& path, const geom::Affine& m, Edge&& edge) {
  geom::Point start{};
  geom::Point cur{};
  bool open = false;
  auto close = [&]() {
    if (open && cur != start) edge(cur, start);
    open = false;
  };
  for (const geom::PathEl& el : path.elements()) {
    switch (el.verb) {
      case geom::Verb::Move:
        close();
        start = cur = m * el.p[0];
        open = true;
        break;
      case geom::Verb::Line: {
        const geom::Point p = m * el.p[0];
        // Drawing without a Move, as after a Close, begins a new sub-path at the current point.
        if (!open) start = cur, open = true;
        edge(cur, p);
        cur = p;
        break;
      }
      case geom::Verb::Quad: {
        if (!open) start = cur, open = true;
        const geom::Point p0 = cur;
        const geom::Point p1 = m * el.p[0];
        const geom::Point p2 = m * el.p[1];
        const int n = curve_segments((p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()).length(), 0.25);
        for (int i = 1; i <= n; ++i) {
          // At i = n, t is exactly 1 and u is 0, so the last chord ends on the curve's own end
          // point and the contour stays joined.
          const double t = static_cast<double>(i) / n;
          const double u = 1 - t;
          const geom::Point q{u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y};
          edge(cur, q);
          cur = q;
        }
        break;
      }
      case geom::Verb::Cubic: {
        if (!open) start = cur, open = true;
        const geom::Point p0 = cur;
        const geom::Point p1 = m * el.p[0];
        const geom::Point p2 = m * el.p[1];
        const geom::Point p3 = m * el.p[2];
        const double dd = std::max((p0.to_vec2() - p1.to_vec2() * 2 + p2.to_vec2()).length(),
                                   (p1.to_vec2() - p2.to_vec2() * 2 + p3.to_vec2()).length());
        const int n = curve_segments(dd, 0.75);
        for (int i = 1; i <= n; ++i) {
          const double t = static_cast<double>(i) / n;
          const double u = 1 - t;
          const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
          const geom::Point q{a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
          edge(cur, q);
          cur = q;
        }
        break;
      }
      case geom::Verb::Close:
        close();
        cur = start;
        break;
    }
  }
  // The last sub-path may lack a Close. Left open, its rows would not sum back to zero and
  // coverage would run on past the shape.
  close();
}
}  // namespace

void CoverageRasteriser::add_path(const geom::BezPath& path, const geom::Affine& m, std::uint32_t width,
                                  std::uint32_t height) {
  // Stays false through the early returns below, so composite() and clear() do nothing for a path
  // that was rejected.
  active_ = false;
  // Curves lie inside their control points' hull, so mapped points bound the device box.
  double lx = INFINITY, ly = INFINITY, hx = -INFINITY, hy = -INFINITY;
  for (const geom::PathEl& el : path.elements()) {
    const int n = el.verb == geom::Verb::Close ? 0 : el.verb == geom::Verb::Quad ? 2 : el.verb == geom::Verb::Cubic ? 3 : 1;
    for (int i = 0; i < n; ++i) {
      const geom::Point p = m * el.p[i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;  // overflowed through the transform
      lx = std::min(lx, p.x), ly = std::min(ly, p.y), hx = std::max(hx, p.x), hy = std::max(hy, p.y);
    }
  }
  // Written as negations so that an empty path, whose bounds are still the infinities, returns
  // here along with flat ones.
  if (!(hx > lx) || !(hy > ly)) return;
  // Edges left of the target still count towards the winding, so the box starts at 0 there.
  const int x0 = static_cast<int>(std::clamp(std::floor(lx), 0.0, static_cast<double>(width)));
  const int y0 = static_cast<int>(std::clamp(std::floor(ly), 0.0, static_cast<double>(height)));
  const int x1 = static_cast<int>(std::clamp(std::ceil(hx), 0.0, static_cast<double>(width)));
  const int y1 = static_cast<int>(std::clamp(std::ceil(hy), 0.0, static_cast<double>(height)));
  if (x1 <= x0 || y1 <= y0) return;
  begin(x0, y0, x1, y1);
  for_each_edge(path, m, [this](geom::Point a, geom::Point b) {
    line_clipped_x(a.x - bx0_, a.y - by0_, b.x - bx0_, b.y - by0_);
  });
}

void CoverageRasteriser::line_clipped_x(double x0, double y0, double x1, double y1) {
  const double w = bw_;
  // Parts left of the box become vertical edges on its left side; parts right of it do not matter.
  auto split = [&](double xs, double ax, double ay, double bx, double by, auto&& self) -> void {
    // Splitting comes before clamping because clamping alone would bend the edge. From (-2, 0) to
    // (2, 4), the split at x = 0 gives (-2, 0)–(0, 2), which clamps to a vertical on the left
    // side, and (0, 2)–(2, 4), which is unchanged.
    if ((ax < xs) != (bx < xs) && ax != bx) {
      const double t = (xs - ax) / (bx - ax);
      const double ys = ay + (by - ay) * t;
      self(ax, ay, xs, ys);
      self(xs, ys, bx, by);
      return;
    }
    self(ax, ay, bx, by);
  };
  auto emit = [&](double ax, double ay, double bx, double by) {
    line(std::clamp(ax, 0.0, w), ay, std::clamp(bx, 0.0, w), by);
  };
  auto at_right = [&](double ax, double ay, double bx, double by) { split(w, ax, ay, bx, by, emit); };
  split(0.0, x0, y0, x1, y1, at_right);
}

void CoverageRasteriser::line(double x0d, double y0d, double x1d, double y1d) {
  if (y0d == y1d) return;
  // Clip to the box rows in double first: then box-relative coordinates are small, and float keeps
  // ample precision and walks faster.
  const double top = 0.0;
  const double bottom = static_cast<double>(bh_);
  // Rows are summed independently, so parts above or below the box can be dropped, unlike parts to
  // its left.
  if ((y0d < top && y1d < top) || (y0d > bottom && y1d > bottom)) return;
  auto clip_end = [&](double& xe, double& ye, double xo, double yo) {
    const double yc = std::clamp(ye, top, bottom);
    if (yc != ye) {
      xe = xo + (xe - xo) * ((yc - yo) / (ye - yo));
      ye = yc;
    }
  };
  clip_end(x0d, y0d, x1d, y1d);
  clip_end(x1d, y1d, x0d, y0d);
  if (!std::isfinite(x0d) || !std::isfinite(x1d)) return;
  float x0 = static_cast<float>(x0d), y0 = static_cast<float>(y0d);
  float x1 = static_cast<float>(x1d), y1 = static_cast<float>(y1d);
  // Edges are walked downwards; dir keeps the original direction as the sign of the winding.
  float dir = 1.0f;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    dir = -1.0f;
  }
  if (!(y1 > y0)) return;
  const float dxdy = (x1 - x0) / (y1 - y0);
  if (!std::isfinite(dxdy)) return;  // flat within float precision: no area to add
  const float w = static_cast<float>(bw_);
  float x = x0;
  if (y0 < 0) {
    x -= y0 * dxdy;
    y0 = 0;
  }
  y1 = std::min(y1, static_cast<float>(bh_));
  if (y0 >= y1) return;
  const int stride = bw_ + 2;
  const int y_end = std::min(bh_, static_cast<int>(std::ceil(y1)));
  for (int y = static_cast<int>(y0); y < y_end; ++y) {
    float* row = acc_.data() + static_cast<std::ptrdiff_t>(y) * stride;
    int& lo = row_min_[static_cast<std::size_t>(y)];
    int& hi = row_max_[static_cast<std::size_t>(y)];
    // Height of the edge inside this row: an edge ending at y1 = 2.5 adds at most 0.5 to row 2.
    const float dy = std::min(static_cast<float>(y + 1), y1) - std::max(static_cast<float>(y), y0);
    // Stepping can drift past the box by rounding (or jump with huge slopes): keep both ends inside.
    x = std::clamp(x, 0.0f, w);
    const float xnext = std::clamp(x + dxdy * dy, 0.0f, w);
    const float d = dy * dir;
    const float xa = std::min(x, xnext);
    const float xb = std::max(x, xnext);
    // Both are non-negative, so truncation is floor.
    const int xai = static_cast<int>(xa);
    const float xa_floor = static_cast<float>(xai);
    int xbi = static_cast<int>(xb);
    if (static_cast<float>(xbi) < xb) ++xbi;
    lo = std::min(lo, xai);
    // Inclusive, and at least xai + 1, since the single-column case writes that cell too. A cell
    // outside lo..hi would be neither summed nor zeroed.
    hi = std::max(hi, std::max(xbi, xai + 1));
    if (xbi <= xai + 1) {
      // The edge stays within one pixel column on this row.
      const float xmf = 0.5f * (x + xnext) - xa_floor;
      // The two cells add up to d. A downward vertical at x = 2.25 over a full row adds 0.75 to
      // cell 2 and 0.25 to cell 3, so the running sum is 0.75 at pixel 2 and 1 from pixel 3 on.
      row[xai] += d - d * xmf;
      row[xai + 1] += d * xmf;
    } else {
      // Spreads d over several columns, the increments again adding up to d. For xa = 0.5, xb =
      // 2.5, d = 1: s = 0.5, a0 = am = 0.0625, a1 = a2 = 0.5. Cells 0 to 3 get 0.0625, 0.4375,
      // 0.4375 and 0.0625, and the running sums are 0.0625, 0.5, 0.9375 and 1.
      const float s = 1.0f / (xb - xa);
      const float xa_frac = xa - xa_floor;
      const float a0 = 0.5f * s * (1 - xa_frac) * (1 - xa_frac);
      const float xb_frac = xb - static_cast<float>(xbi) + 1;
      const float am = 0.5f * s * xb_frac * xb_frac;
      row[xai] += d * a0;
      if (xbi == xai + 2) {
        row[xai + 1] += d * (1 - a0 - am);
      } else {
        const float a1 = s * (1.5f - xa_frac);
        row[xai + 1] += d * (a1 - a0);
        const float ds = d * s;
        for (int xi = xai + 2; xi < xbi - 1; ++xi) row[xi] += ds;
        const float a2 = a1 + static_cast<float>(xbi - xai - 3) * s;
        row[xbi - 1] += d * (1 - a2 - am);
      }
      row[xbi] += d * am;
    }
    x = xnext;
  }
}

namespace {
// Per-lane x / 255 (rounded) for two 16-bit lanes holding products of 8-bit values.
std::uint32_t div255_lanes(std::uint32_t v) {
  // A lane holds at most 255 × 255 = 65025; with both roundings added it reaches 65407, still
  // below 65536, so nothing carries into the other lane.
  v += 0x00800080u;
  return ((v + ((v >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}
}  // namespace

void CoverageRasteriser::composite(std::uint32_t* pixels, int stride_words, const Color& color, bool even_odd) {
  if (!active_) return;
  auto q = [](float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  // The colour at full alpha; coverage × its alpha weighs it against the pixel.
  const std::uint32_t src = 0xff000000u | (q(color.r) << 16) | (q(color.g) << 8) | q(color.b);
  const float alpha255 = std::clamp(color.a, 0.0f, 1.0f) * 255.0f;
  const std::uint32_t src_rb = src & 0x00ff00ffu;
  const std::uint32_t src_ag = (src >> 8) & 0x00ff00ffu;
  const int stride = bw_ + 2;
  for (int y = 0; y < bh_; ++y) {
    const int lo = row_min_[static_cast<std::size_t>(y)];
    const int hi = row_max_[static_cast<std::size_t>(y)];
    if (hi < lo) continue;
    float* row = acc_.data() + static_cast<std::ptrdiff_t>(y) * stride;
    std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y + by0_) * stride_words + bx0_;
    float sum = 0;
    // The sum stops at the box width, though hi may lie in the extra cells; the fill below still
    // zeroes those.
    const int end = std::min(hi + 1, bw_);
    for (int x = lo; x < end; ++x) {
      sum += row[x];
      // The sign only tells the contour's direction. With even-odd, a sum of 1.25 folds to 0.75
      // and 2 to 0; otherwise anything above 1 counts as full.
      float cov = std::abs(sum);
      if (even_odd) {
        cov = std::fmod(cov, 2.0f);
        if (cov > 1) cov = 2 - cov;
      } else if (cov > 1) {
        cov = 1;
      }
      const auto a = static_cast<std::uint32_t>(cov * alpha255 + 0.5f);
      if (a == 0) continue;
      if (a >= 255) {
        out[x] = src;
        continue;
      }
      const std::uint32_t d = out[x];
      const std::uint32_t ia = 255 - a;
      // The weights a and 255 - a add up to 255, which keeps each lane in range. Scaling the
      // opaque source by a also premultiplies it, matching the pixels.
      const std::uint32_t rb = div255_lanes(src_rb * a + (d & 0x00ff00ffu) * ia);
      const std::uint32_t ag = div255_lanes(src_ag * a + ((d >> 8) & 0x00ff00ffu) * ia);
      out[x] = rb | (ag << 8);
    }
    // Restores the all-zero state that begin() relies on, touching only the cells the edges wrote.
    std::fill(row + lo, row + hi + 1, 0.0f);
  }
  active_ = false;
}

void CoverageRasteriser::clear() {
  // Without an accumulation the row ranges may belong to an earlier path, so they are not used.
  if (!active_) return;
  const int stride = bw_ + 2;
  for (int y = 0; y < bh_; ++y) {
    const int lo = row_min_[static_cast<std::size_t>(y)];
    const int hi = row_max_[static_cast<std::size_t>(y)];
    float* row = acc_.data() + static_cast<std::ptrdiff_t>(y) * stride;
    if (hi >= lo) std::fill(row + lo, row + hi + 1, 0.0f);
  }
  active_ = false;
}
}  // namespace platform::vector::raster
