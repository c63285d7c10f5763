#include "blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::vector::raster {
namespace {
// Φ on [-kCdfRange, kCdfRange] in kCdfSteps steps, linearly interpolated.
constexpr float kCdfRange = 6.0f;
constexpr int kCdfSteps = 1536;

const std::array<float, kCdfSteps + 1>& cdf_table() {
  static const auto table = [] {
    std::array<float, kCdfSteps + 1> t{};
    for (int i = 0; i <= kCdfSteps; ++i) {
      const double z = -kCdfRange + 2.0 * kCdfRange * i / kCdfSteps;
      t[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::erfc(-z / std::numbers::sqrt2));
    }
    return t;
  }();
  return table;
}

float cdf(const std::array<float, kCdfSteps + 1>& t, float z) {
  const float u = (z + kCdfRange) * (kCdfSteps / (2 * kCdfRange));
  if (!(u > 0)) return 0.0f;
  if (u >= kCdfSteps) return 1.0f;
  const int i = static_cast<int>(u);
  const float f = u - static_cast<float>(i);
  return t[static_cast<std::size_t>(i)] + (t[static_cast<std::size_t>(i) + 1] - t[static_cast<std::size_t>(i)]) * f;
}

// Samples weaker than this draw nothing; stronger than 1 - this are whole.
constexpr float kNegligible = 1e-5f;
// The blur's reach beyond the rectangle, in deviations.
constexpr double kReach = 3.0;
// Largest side of the local grid a rotated or skewed blur is sampled from.
constexpr double kMaxGridSide = 1024;
// Grid samples per deviation: linear interpolation between them stays within a level of 255.
constexpr double kGridStepsPerSigma = 4;
// Most slices per corner arc.
constexpr int kMaxSlices = 32;
// Most strips a row meets: the middle and two slices per arc.
constexpr int kMaxTerms = 2 * kMaxSlices + 1;

// Rows are summed eight samples at a time: the weights and coverage rows have this much room past
// their ends.
constexpr int kSumPad = 8;

#if defined(__SSE2__)
// weighted_sum for K terms, their weights and rows held in registers.
template <std::size_t K>
void weighted_sum_k(std::span<const float> w, const float* const* h, int n, float* cov) {
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 wk[K];
  const float* hk[K];
  for (std::size_t k = 0; k < K; ++k) wk[k] = _mm_set1_ps(w[k]), hk[k] = h[k];
  for (int x = 0; x < n; x += kSumPad) {
    __m128 lo = _mm_setzero_ps();
    __m128 hi = _mm_setzero_ps();
    for (std::size_t k = 0; k < K; ++k) {
      lo = _mm_add_ps(lo, _mm_mul_ps(wk[k], _mm_loadu_ps(hk[k] + x)));
      hi = _mm_add_ps(hi, _mm_mul_ps(wk[k], _mm_loadu_ps(hk[k] + x + 4)));
    }
    _mm_storeu_ps(cov + x, _mm_min_ps(lo, one));
    _mm_storeu_ps(cov + x + 4, _mm_min_ps(hi, one));
  }
}
#endif

// cov[x] = min(Σ_k w[k] · h[k][x], 1) for x in [0, n), the terms added in order. Eight columns at
// a time keep the sums in registers across the strips; the last eight may read and write past n.
void weighted_sum(std::span<const float> w, const float* const* h, int n, float* cov) {
  int x = 0;
#if defined(__SSE2__)
  switch (w.size()) {
    case 1: return weighted_sum_k<1>(w, h, n, cov);
    case 2: return weighted_sum_k<2>(w, h, n, cov);
    case 3: return weighted_sum_k<3>(w, h, n, cov);
    case 4: return weighted_sum_k<4>(w, h, n, cov);
    case 5: return weighted_sum_k<5>(w, h, n, cov);
    default: break;
  }
  const __m128 one = _mm_set1_ps(1.0f);
  for (; x < n; x += kSumPad) {
    __m128 lo = _mm_setzero_ps();
    __m128 hi = _mm_setzero_ps();
    for (std::size_t k = 0; k < w.size(); ++k) {
      const __m128 wk = _mm_set1_ps(w[k]);
      lo = _mm_add_ps(lo, _mm_mul_ps(wk, _mm_loadu_ps(h[k] + x)));
      hi = _mm_add_ps(hi, _mm_mul_ps(wk, _mm_loadu_ps(h[k] + x + 4)));
    }
    _mm_storeu_ps(cov + x, _mm_min_ps(lo, one));
    _mm_storeu_ps(cov + x + 4, _mm_min_ps(hi, one));
  }
#endif
  for (; x < n; ++x) {
    float acc = 0;
    for (std::size_t k = 0; k < w.size(); ++k) acc += w[k] * h[k][x];
    cov[x] = std::min(acc, 1.0f);
  }
}
}  // namespace

float normal_cdf(float z) { return cdf(cdf_table(), z); }

std::vector<BlurredRect::Strip> BlurredRect::strips(const geom::Rect& rect, double radius, double sigma) {
  const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
  if (!(r > 0)) return {{rect.y0, rect.y1, rect.x0, rect.x1}};
  std::vector<Strip> out;
  if (rect.y1 - r > rect.y0 + r) out.push_back({rect.y0 + r, rect.y1 - r, rect.x0, rect.x1});
  const int n = static_cast<int>(std::clamp(std::ceil(r / sigma), 1.0, static_cast<double>(kMaxSlices)));
  const double h = r / n;
  for (int k = 0; k < n; ++k) {
    // Each slice is as wide as the arc at its middle height.
    const double dy = r - (k + 0.5) * h;
    const double inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
    out.push_back({rect.y0 + k * h, rect.y0 + (k + 1) * h, rect.x0 + inset, rect.x1 - inset});
    out.push_back({rect.y1 - (k + 1) * h, rect.y1 - k * h, rect.x0 + inset, rect.x1 - inset});
  }
  return out;
}

std::size_t BlurredRect::edge(double e, double sigma, double origin, double step, int n, std::vector<float>& store) {
  const std::size_t at = store.size();
  store.resize(at + static_cast<std::size_t>(n));
  float* out = store.data() + at;
  const auto& table = cdf_table();
  const double k = 1.0 / sigma;
  auto at_sample = [&](int i) { return cdf(table, static_cast<float>((e - (origin + step * i)) * k)); };
  // z moves by step · k a sample, so only a window of samples lies inside the table's range; past
  // it (with two samples to spare) the samples are all 0 or all 1, like the window's ends.
  int a = 0;
  int b = n;
  const double dz = step * k;
  if (dz != 0 && n > 0) {
    const double z0 = (e - origin) * k;
    const double i1 = (z0 - kCdfRange) / dz;
    const double i2 = (z0 + kCdfRange) / dz;
    a = static_cast<int>(std::clamp(std::floor(std::min(i1, i2)) - 2, 0.0, static_cast<double>(n)));
    b = static_cast<int>(std::clamp(std::ceil(std::max(i1, i2)) + 3, static_cast<double>(a), static_cast<double>(n)));
  }
  if (a > 0) std::fill_n(out, a, at_sample(0));
  int i = a;
#if defined(__SSE2__)
  // Four samples at a time, by the same operations as `cdf`: z in double, the lookup in float.
  const __m128d ve = _mm_set1_pd(e), vo = _mm_set1_pd(origin), vs = _mm_set1_pd(step), vk = _mm_set1_pd(k);
  const __m128 range = _mm_set1_ps(kCdfRange), scale = _mm_set1_ps(kCdfSteps / (2 * kCdfRange));
  const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(kCdfSteps);
  auto z2 = [&](int j) {
    const __m128d idx = _mm_set_pd(j + 1, j);
    return _mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(ve, _mm_add_pd(vo, _mm_mul_pd(vs, idx))), vk));
  };
  for (; i + 4 <= b; i += 4) {
    const __m128 z = _mm_movelh_ps(z2(i), z2(i + 2));
    const __m128 u = _mm_mul_ps(_mm_add_ps(z, range), scale);
    const __m128 below = _mm_cmpgt_ps(u, zero);  // false for NaN too
    const __m128 whole = _mm_cmpge_ps(u, top);
    const __m128i cell = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(u, zero), _mm_set1_ps(kCdfSteps - 1)));
    const __m128 f = _mm_sub_ps(u, _mm_cvtepi32_ps(cell));
    alignas(16) std::int32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), cell);
    const float* t = table.data();
    const __m128 t0 = _mm_setr_ps(t[c[0]], t[c[1]], t[c[2]], t[c[3]]);
    const __m128 t1 = _mm_setr_ps(t[c[0] + 1], t[c[1] + 1], t[c[2] + 1], t[c[3] + 1]);
    __m128 v = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), f));
    v = _mm_or_ps(_mm_and_ps(whole, _mm_set1_ps(1.0f)), _mm_andnot_ps(whole, v));
    _mm_storeu_ps(out + i, _mm_and_ps(below, v));
  }
#endif
  for (; i < b; ++i) out[i] = at_sample(i);
  if (b < n) std::fill_n(out + b, n - b, at_sample(n - 1));
  return at;
}

BlurredRect::Profile BlurredRect::between(std::size_t lo, std::size_t hi, int n, std::vector<float>& store) {
  Profile p;
  p.at = store.size();
  store.resize(p.at + static_cast<std::size_t>(n));
  float* out = store.data() + p.at;
  const float* a = store.data() + lo;
  const float* b = store.data() + hi;
  for (int i = 0; i < n; ++i) out[i] = b[i] - a[i];
  // The first and last samples past each threshold, looked for from both ends.
  auto first = [&](float t) {
    int i = 0;
    while (i < n && !(out[i] >= t)) ++i;
    return i;
  };
  auto end = [&](float t, int from) {
    int i = n;
    while (i > from && !(out[i - 1] >= t)) --i;
    return i;
  };
  p.nonzero_begin = first(std::nextafter(kNegligible, 1.0f));
  p.nonzero_end = end(std::nextafter(kNegligible, 1.0f), p.nonzero_begin);
  p.flat_begin = first(1 - kNegligible);
  p.flat_end = end(1 - kNegligible, p.flat_begin);
  if (p.nonzero_end <= p.nonzero_begin) p.nonzero_begin = n, p.nonzero_end = 0;
  if (p.flat_end <= p.flat_begin) p.flat_begin = p.flat_end = 0;
  return p;
}

BlurredRect::Profile BlurredRect::profile(double lo, double hi, double sigma, double origin, double step, int n,
                                          std::vector<float>& store) {
  const std::size_t a = edge(lo, sigma, origin, step, n, store);
  const std::size_t b = edge(hi, sigma, origin, step, n, store);
  return between(a, b, n, store);
}

double BlurredRect::reach(float faint) {
  // Where the blur of a half-plane drops below `faint`, less the table's error and the strips'
  // rounding: no pixel farther out shows.
  const auto& t = cdf_table();
  const float below = faint - 3e-5f;
  const auto i = std::upper_bound(t.begin(), t.end(), below) - t.begin();
  if (i == 0) return kReach;
  const double z = -kCdfRange + 2.0 * kCdfRange * static_cast<double>(i - 1) / kCdfSteps;
  return std::clamp(-z, 0.0, kReach);
}

bool BlurredRect::set(const geom::Rect& rect, double radius, double sigma, const geom::Affine& m, int width, int height,
                      float faint) {
  const bool separable = m.b == 0 && m.c == 0;
  const geom::Rect grown = rect.inset(-(separable ? reach(faint) : kReach) * sigma);
  const geom::Rect dev = m.transform_rect_bbox(grown);
  auto clampi = [](double v, int hi) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(hi))); };
  BlurredRect& b = *this;
  b.box_ = {clampi(std::floor(dev.x0), width), clampi(std::floor(dev.y0), height), clampi(std::ceil(dev.x1), width),
            clampi(std::ceil(dev.y1), height)};
  if (b.box_.empty()) return false;
  b.cols_.clear();
  b.weights_.clear();
  b.grid_.clear();
  b.row_plans_.clear();
  b.term_weights_.clear();
  b.term_cols_.clear();
  const std::vector<Strip> strips = BlurredRect::strips(rect, radius, sigma);
  if (separable) {
    b.separable_ = true;
    // Device column x samples local x = (x + 0.5 - e) / a, and likewise for rows.
    const double ox = (b.box_.x0 + 0.5 - m.e) / m.a;
    const double oy = (b.box_.y0 + 0.5 - m.f) / m.d;
    const int nx = b.box_.x1 - b.box_.x0;
    const int ny = b.box_.y1 - b.box_.y0;
    // Neighbouring strips share edges: each edge's Φ is worked out once.
    std::vector<std::pair<double, std::size_t>> edges;
    auto edge_at = [&](double e, double origin, double step, int n, std::size_t axis) {
      for (std::size_t i = axis; i < edges.size(); ++i) {
        if (edges[i].first == e) return edges[i].second;
      }
      edges.emplace_back(e, edge(e, sigma, origin, step, n, b.weights_));
      return edges.back().second;
    };
    std::vector<Profile> rows;
    for (std::size_t i = 0; i < strips.size(); ++i) {
      const Strip& s = strips[i];
      // A corner slice's mirror across the middle spans the same columns.
      if (i > 0 && s.left == strips[i - 1].left && s.right == strips[i - 1].right) {
        b.cols_.push_back(b.cols_.back());
        continue;
      }
      b.cols_.push_back(between(edge_at(s.left, ox, 1 / m.a, nx, 0), edge_at(s.right, ox, 1 / m.a, nx, 0), nx, b.weights_));
    }
    const std::size_t row_edges = edges.size();
    for (const Strip& s : strips) {
      rows.push_back(between(edge_at(s.lo, oy, 1 / m.d, ny, row_edges), edge_at(s.hi, oy, 1 / m.d, ny, row_edges), ny, b.weights_));
    }
    b.plan_rows(rows, ny);
    b.weights_.resize(b.weights_.size() + kSumPad);
    return true;
  }
  const auto inv = m.inverse();
  if (!inv) return false;
  b.separable_ = false;
  // The grid covers only what lands on the box, two steps more each side for the interpolation; its
  // step is a device pixel, or a quarter deviation where that is coarser.
  const geom::Rect box{static_cast<double>(b.box_.x0), static_cast<double>(b.box_.y0),
                       static_cast<double>(b.box_.x1), static_cast<double>(b.box_.y1)};
  const geom::Rect on_box = inv->transform_rect_bbox(box);
  const geom::Rect reached = on_box.intersect(grown);
  double scale = std::min(std::max(m.max_scale(), 1e-3), kGridStepsPerSigma / sigma);
  scale = std::min({scale, kMaxGridSide / reached.width(), kMaxGridSide / reached.height()});
  const geom::Rect seen = on_box.inset(-2 / scale).intersect(grown);
  b.grid_w_ = std::max(1, static_cast<int>(std::ceil(seen.width() * scale)));
  b.grid_h_ = std::max(1, static_cast<int>(std::ceil(seen.height() * scale)));
  b.grid_.assign(static_cast<std::size_t>(b.grid_w_) * static_cast<std::size_t>(b.grid_h_), 0.0f);
  for (const Strip& s : strips) {
    b.weights_.clear();
    const Profile cols = profile(s.left, s.right, sigma, seen.x0 + 0.5 / scale, 1 / scale, b.grid_w_, b.weights_);
    const Profile rows = profile(s.lo, s.hi, sigma, seen.y0 + 0.5 / scale, 1 / scale, b.grid_h_, b.weights_);
    const float* cw = b.weights_.data() + cols.at;
    const float* rw = b.weights_.data() + rows.at;
    for (int j = rows.nonzero_begin; j < rows.nonzero_end; ++j) {
      float* g = b.grid_.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(b.grid_w_);
      const float wj = rw[j];
      for (int i = cols.nonzero_begin; i < cols.nonzero_end; ++i) g[i] += wj * cw[i];
    }
  }
  b.device_to_grid_ = geom::Affine::scale(scale) * geom::Affine::translate({-seen.x0, -seen.y0}) * *inv;
  return true;
}

void BlurredRect::plan_rows(std::span<const Profile> rows, int n) {
  const float* weights = weights_.data();
  const int w = box_.x1 - box_.x0;
  row_plans_.reserve(static_cast<std::size_t>(n));
  term_weights_.reserve(static_cast<std::size_t>(n) * rows.size());
  term_cols_.reserve(static_cast<std::size_t>(n) * rows.size());
  for (int ri = 0; ri < n; ++ri) {
    RowPlan p;
    p.first = static_cast<std::uint32_t>(term_weights_.size());
    p.lo = w;
    p.flat_hi = w;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const float wt = weights[rows[k].at + static_cast<std::size_t>(ri)];
      if (!(wt > kNegligible)) continue;
      const Profile& c = cols_[k];
      if (c.nonzero_end <= c.nonzero_begin) continue;
      term_weights_.push_back(wt);
      term_cols_.push_back(static_cast<std::uint32_t>(k));
      p.flat_sum += wt;
      p.lo = std::min(p.lo, c.nonzero_begin);
      p.hi = std::max(p.hi, c.nonzero_end);
      p.flat_lo = std::max(p.flat_lo, c.flat_begin);
      p.flat_hi = std::min(p.flat_hi, c.flat_end);
    }
    p.count = static_cast<std::uint32_t>(term_weights_.size()) - p.first;
    if (p.flat_hi <= p.flat_lo) p.flat_lo = p.flat_hi = p.hi;
    row_plans_.push_back(p);
  }
}

void BlurredRect::row(int y, int x0, int x1, RowCoverage& out) const {
  out.runs.clear();
  x0 = std::max(x0, box_.x0);
  x1 = std::min(x1, box_.x1);
  if (x0 >= x1 || y < box_.y0 || y >= box_.y1) return;
  if (out.cov.size() < static_cast<std::size_t>(x1 + kSumPad)) out.cov.resize(static_cast<std::size_t>(x1 + kSumPad));
  if (separable_) row_separable(y, x0, x1, out);
  else row_sampled(y, x0, x1, out);
}

void BlurredRect::row_separable(int y, int x0, int x1, RowCoverage& out) const {
  const RowPlan& p = row_plans_[static_cast<std::size_t>(y - box_.y0)];
  if (p.count == 0) return;
  const std::span<const float> weight(term_weights_.data() + p.first, p.count);
  const std::uint32_t* col = term_cols_.data() + p.first;
  std::array<const float*, kMaxTerms> from;
  auto varying = [&](int a, int b) {
    a = std::max(a + box_.x0, x0);
    b = std::min(b + box_.x0, x1);
    if (a >= b) return;
    for (std::uint32_t k = 0; k < p.count; ++k) from[k] = weights_.data() + cols_[col[k]].at + (a - box_.x0);
    weighted_sum(weight, from.data(), b - a, out.cov.data() + a);
    out.runs.push_back({a, b, 0, true});
  };
  varying(p.lo, p.flat_lo);
  const int fa = std::max(p.flat_lo + box_.x0, x0);
  const int fb = std::min(p.flat_hi + box_.x0, x1);
  if (fa < fb) out.runs.push_back({fa, fb, std::min(p.flat_sum, 1.0f), false});
  varying(p.flat_hi, p.hi);
}

void BlurredRect::row_sampled(int y, int x0, int x1, RowCoverage& out) const {
  float* cov = out.cov.data();
  const geom::Affine& m = device_to_grid_;
  geom::Point p = m * geom::Point{x0 + 0.5, y + 0.5};
  auto at = [&](long i, long j) {
    if (i < 0 || j < 0 || i >= grid_w_ || j >= grid_h_) return 0.0f;
    return grid_[static_cast<std::size_t>(j) * static_cast<std::size_t>(grid_w_) + static_cast<std::size_t>(i)];
  };
  for (int x = x0; x < x1; ++x, p = p + geom::Vec2{m.a, m.b}) {
    const double fx = p.x - 0.5;
    const double fy = p.y - 0.5;
    if (!(fx > -1 && fy > -1 && fx < grid_w_ && fy < grid_h_)) {
      cov[x] = 0;
      continue;
    }
    const long ix = static_cast<long>(std::floor(fx));
    const long iy = static_cast<long>(std::floor(fy));
    const auto tx = static_cast<float>(fx - static_cast<double>(ix));
    const auto ty = static_cast<float>(fy - static_cast<double>(iy));
    const float top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
    const float bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
    cov[x] = std::clamp(top + (bottom - top) * ty, 0.0f, 1.0f);
  }
  out.runs.push_back({x0, x1, 0, true});
}
}  // namespace platform::vector::raster
