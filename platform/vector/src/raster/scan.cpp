#include "scan.hpp"

#include <algorithm>
#include <cmath>

namespace platform::vector::raster {
namespace {
// Chains closer than this in x are taken as touching, not crossing.
constexpr float kTouch = 1e-3f;
// Cuts of one strip at crossings, times its chains, before the rest is taken in its current order:
// bounds the work of a row that a pathological outline crosses thousands of times.
constexpr std::size_t kCutWork = 16384;
constexpr int kMaxCuts = 256;
// The same bound for strips times chains in a row whose chains start or end inside it.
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

// Order just below the strip's top: by x there, and chains that touch by which way they head.
bool before(float xa, float sa, float xb, float sb) {
  return xa < xb - kTouch || (xa <= xb + kTouch && sa < sb);
}

// Calls `edge(i, sign)` for each chain of `order` (sorted left to right) that parts the inside from
// the outside under the fill rule: +1 where the inside starts, -1 where it ends.
template <class Order, class Fn>
void for_each_edge(const Order& order, bool even_odd, Fn&& edge) {
  int w = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const int w2 = w + static_cast<int>(order[i].chain->dir);
    const bool in1 = even_odd ? (w & 1) != 0 : w != 0;
    const bool in2 = even_odd ? (w2 & 1) != 0 : w2 != 0;
    w = w2;
    if (in1 != in2) edge(i, in2 ? 1.0f : -1.0f);
  }
}
}  // namespace

void ScanConverter::reset(int width) {
  width_ = width;
  cells_.assign(static_cast<std::size_t>(width) + 2, 0.0f);
  marks_.assign(cells_.size(), 0);
  touched_.clear();
  touched_.reserve(256);
  block_cells_.assign(cells_.size() * kBlockRows, 0.0f);
  block_rows_.assign(kBlockRows, {});
  cell_rows_.resize(kBlockRows);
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

float ScanConverter::crossing(const Active& a, const Active& b, float ya, float yb) const {
  if (a.xmax <= b.xmin) return yb;  // apart all the way down
  if (!a.bends && !b.bends) {
    if (a.xb <= b.xb + kTouch) return yb;
    const float yc = ya + (b.xa - a.xa) / (a.slope - b.slope);
    return std::clamp(yc, std::nextafter(ya, INFINITY), yb);
  }
  const ChainPoint* pa = points_ + a.chain->first;
  const ChainPoint* pb = points_ + b.chain->first;
  std::uint32_t sa = a.seg;
  std::uint32_t sb = b.seg;
  float y_prev = ya;
  float d_prev = b.xa - a.xa;
  while (y_prev < yb) {
    // The next sample: where either chain bends, or the strip's end.
    float y = yb;
    if (sa + 2 < a.chain->count && pa[sa + 1].y < y) y = pa[sa + 1].y;
    if (sb + 2 < b.chain->count && pb[sb + 1].y < y) y = pb[sb + 1].y;
    const float d = pb[sb].x_at(y) - pa[sa].x_at(y);
    if (d < -kTouch) {
      const float t = d_prev > 0 ? d_prev / (d_prev - d) : 0.0f;
      const float yc = y_prev + (y - y_prev) * t;
      // Always move on, so rounding cannot stall the sweep.
      return std::clamp(yc, std::nextafter(ya, INFINITY), yb);
    }
    y_prev = y;
    d_prev = d;
    seek(*a.chain, pa, sa, y);
    seek(*b.chain, pb, sb, y);
  }
  return yb;
}

void ScanConverter::fill_strip(float ya, float yb, bool prepared) {
  for_each_edge(strip_, even_odd_, [&](std::size_t i, float sign) {
    const Active& a = strip_[i];
    // One segment across the whole strip: its ends are known already.
    if (prepared && !a.bends) cell_line(a.xa, ya - row_top_, a.xb, yb - row_top_, sign);
    else accumulate(a, ya, yb, sign);
  });
}

bool ScanConverter::strip(float ya, float yb) {
  int cuts = 1;  // worked out at the first crossing
  for (int cut = 0; cut < cuts; ++cut) {
    for (Active& a : strip_) {
      const Chain& c = *a.chain;
      const ChainPoint* p = points_ + c.first;
      seek(c, p, a.seg, ya);
      a.xa = within(p + a.seg, p[a.seg].x_at(ya));
      a.slope = p[a.seg].dxdy;
      a.xmin = a.xmax = a.xa;
      std::uint32_t k = a.seg;
      while (k + 2 < c.count && p[k + 1].y < yb) {
        ++k;
        a.xmin = std::min(a.xmin, p[k].x);
        a.xmax = std::max(a.xmax, p[k].x);
      }
      a.bends = k != a.seg;
      a.xb = within(p + k, p[k].x_at(yb));
      a.xmin = std::min(a.xmin, a.xb);
      a.xmax = std::max(a.xmax, a.xb);
    }
    if (strip_.size() > kInsertionSortMax) {
      std::sort(strip_.begin(), strip_.end(),
                [](const Active& l, const Active& r) { return l.xa < r.xa || (l.xa == r.xa && l.slope < r.slope); });
    }
    // Insertion sort: the order rarely changes from one strip to the next.
    for (std::size_t i = 1; i < strip_.size(); ++i) {
      // Compare before copying: the fields were just written one by one.
      if (!before(strip_[i].xa, strip_[i].slope, strip_[i - 1].xa, strip_[i - 1].slope)) continue;
      const Active v = strip_[i];
      std::size_t j = i;
      while (j > 0 && before(v.xa, v.slope, strip_[j - 1].xa, strip_[j - 1].slope)) {
        strip_[j] = strip_[j - 1];
        --j;
      }
      strip_[j] = v;
    }
    float yc = yb;
    for (std::size_t i = 0; i + 1 < strip_.size(); ++i) yc = std::min(yc, crossing(strip_[i], strip_[i + 1], ya, yb));
    fill_strip(ya, yc, !(yc < yb));
    if (!(yc < yb)) return cut == 0;
    if (cut == 0) cuts = static_cast<int>(std::clamp<std::size_t>(kCutWork / strip_.size(), 1, kMaxCuts));
    ya = yc;
  }
  fill_strip(ya, yb, false);
  return false;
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
  for_each_edge(active_, even_odd_, [&](std::size_t i, float sign) {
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
  } else if (common) {
    // The common row: one strip, sorted in place so the next row starts in nearly the right order.
    std::swap(strip_, active_);
    const bool kept_order = strip(top, bot);
    std::swap(strip_, active_);
    // Vertical segments all the way across: the rows below are the same until one of them ends.
    repeat_ = std::all_of(active_.begin(), active_.end(), [](const Active& a) { return !a.bends && a.slope == 0; });
    if (kept_order) plan_run(top);
    keep_row(out, x0, x1);
  } else {
    // Chains start or end inside the row: a strip between each two such heights.
    events_.clear();
    events_.push_back(top);
    events_.push_back(bot);
    for (const Active& a : active_) {
      if (a.chain->y0 > top) events_.push_back(a.chain->y0);
      if (a.chain->y1 < bot) events_.push_back(a.chain->y1);
    }
    std::sort(events_.begin(), events_.end());
    events_.erase(std::unique(events_.begin(), events_.end()), events_.end());
    if (events_.size() * active_.size() > kStripWork) {
      plain(top, bot);
      emit(x0, x1, out);
      return;
    }
    for (std::size_t e = 0; e + 1 < events_.size(); ++e) {
      const float ya = events_[e];
      const float yb = events_[e + 1];
      strip_.clear();
      for (const Active& a : active_) {
        if (a.chain->y0 <= ya && a.chain->y1 >= yb) strip_.push_back(a);
      }
      if (!strip_.empty()) strip(ya, yb);
    }
  }
  emit(x0, x1, out);
}

std::span<const span::CellRow> ScanConverter::cell_rows(int y, int count) {
  if (y < block_y0_ || y >= block_y1_) fill_block(y);
  const int first = y - block_y0_;
  const int n = std::min(block_y1_ - y, count);
  float* area = block_cells_.data() + static_cast<std::size_t>(first) * cells_.size();
  for (int i = 0; i < n; ++i, area += cells_.size()) {
    BlockRow& br = block_rows_[static_cast<std::size_t>(first + i)];
    Touched* t = br.pieces;
    // Insertion sort: a row holds a few pieces, mostly in order already.
    for (int j = 1; j < br.count; ++j) {
      if (!(t[j].lo < t[j - 1].lo)) continue;
      const Touched v = t[j];
      int k = j;
      for (; k > 0 && v.lo < t[k - 1].lo; --k) t[k] = t[k - 1];
      t[k] = v;
    }
    cell_rows_[static_cast<std::size_t>(i)] = {area, t, br.count};
    // The reader clears them.
    br.count = 0;
  }
  if (first == block_read_) block_read_ = first + n;
  return {cell_rows_.data(), static_cast<std::size_t>(n)};
}

[[gnu::always_inline]] inline void ScanConverter::deposit(const Block& b, const ChainPoint* p, float ya, float yb,
                                                          float sign) {
  const auto k = static_cast<std::size_t>(static_cast<int>(ya) - b.y0);  // ya ≥ 0: truncation is floor
  float* cells = b.cells + k * b.stride;
  BlockRow* br = b.rows + k;
  auto top = static_cast<float>(static_cast<int>(ya));
  // A piece that the sweep would take in one stretch with the row's last (the piece the chain's
  // last segment left there, mostly) widens it.
  auto add = [&](const Touched& t) {
    Touched* last = br->pieces + br->count - 1;
    if (br->count > 0 && (sweeps_with(t, *last) || br->count == kRowPieces)) {
      *last = widened(*last, t);
    } else {
      br->pieces[br->count++] = t;
    }
  };
  // The segment's own values, held apart from the cells they add to.
  const float px = p->x;
  const float py = p->y;
  const float dxdy = p->dxdy;
  const float lo = std::min(px, p[1].x);
  const float hi = std::max(px, p[1].x);
  auto clamped = [lo, hi](float x) { return x > lo ? (x < hi ? x : hi) : lo; };
  float y = ya - top;  // from the top of its row
  float x = ya == py ? px : clamped(px + (ya - py) * dxdy);
  if (top + 1 < yb) {
    const float x1 = clamped(px + (top + 1 - py) * dxdy);
    add(cell_line(cells, x, y, x1, 1, sign));
    x = x1;
    y = 0;
    // The rows it crosses whole.
    for (++br, cells += b.stride, top += 1; top + 1 < yb; ++br, cells += b.stride, top += 1) {
      const float x2 = clamped(px + (top + 1 - py) * dxdy);
      add(cell_line(cells, x, 0, x2, 1, sign));
      x = x2;
    }
  }
  add(cell_line(cells, x, y, yb == p[1].y ? p[1].x : clamped(px + (yb - py) * dxdy), yb - top, sign));
}

void ScanConverter::fill_block(int y) {
  // Rows of the last block not asked for keep their cells until cleared here.
  const std::size_t stride = cells_.size();
  for (auto k = static_cast<std::size_t>(block_read_); k < static_cast<std::size_t>(block_used_); ++k) {
    BlockRow& br = block_rows_[k];
    float* cells = block_cells_.data() + k * stride;
    for (int i = 0; i < br.count; ++i) std::fill(cells + br.pieces[i].lo, cells + br.pieces[i].hi + 1, 0.0f);
    br.count = 0;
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
  const Block b{block_cells_.data(), block_rows_.data(), stride, y};
  for (Active& a : active_) {
    const Chain& c = *a.chain;
    const ChainPoint* p = points_ + c.first;
    float ya = std::max(top, c.y0);
    seek(c, p, a.seg, ya);
    // The segment the walk stops in holds the next block's top.
    for (std::uint32_t& s = a.seg;; ++s) {
      const float yb = std::min(bot, p[s + 1].y);
      if (yb > ya) deposit(b, p + s, ya, yb, c.dir);
      if (!(p[s + 1].y < bot) || s + 2 >= c.count) break;
      ya = p[s + 1].y;
    }
  }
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
