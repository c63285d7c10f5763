#include "span_ops.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geom/cpu.hpp"

namespace platform::vector::raster::span {
namespace {
// An opaque colour for sweeping cells: its channels as 16-bit lanes of two pixels, twice over.
struct SweepColour {
  alignas(32) std::uint16_t c16[16];
  float k[8];  // alpha255 in every lane
  std::uint32_t opaque;
  float alpha255;
  float faint;  // sums below this round to no alpha
};
#if defined(__SSE2__)
// Rounded x / 255 in each 16-bit lane.
__m128i div255_epi16(__m128i x) {
  x = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
}

// Each pixel's alpha lane copied to its four lanes (two pixels of 16-bit lanes).
__m128i broadcast_alpha(__m128i px16) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// s (premultiplied, 16-bit lanes) over d (16-bit lanes).
__m128i over16(__m128i s, __m128i d) {
  const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(255), broadcast_alpha(s));
  return _mm_add_epi16(s, div255_epi16(_mm_mullo_epi16(d, inv)));
}

// Four alphas (bytes) as per-lane factors for pixels 0–1 (lo) and 2–3 (hi).
void alpha_lanes(const std::uint8_t* a, __m128i& lo, __m128i& hi) {
  std::uint32_t word;
  __builtin_memcpy(&word, a, 4);
  __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(word)), _mm_setzero_si128());
  v = _mm_unpacklo_epi16(v, v);
  lo = _mm_unpacklo_epi32(v, v);
  hi = _mm_unpackhi_epi32(v, v);
}
#endif

#if defined(__x86_64__)
// The same kernels eight pixels at a time, for processors with AVX2 (checked once, at run time).
#define AVX2 [[gnu::target("avx2")]]

// (x + 128 + ((x + 128) >> 8)) >> 8 as one high half of a product: the same for every x here.
AVX2 __m256i div255_x8(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Eight coverages in [0, 1] as alphas 0–255, `k` being the colour's alpha times 255.
AVX2 __m256i alphas_of_cover_x8(__m256 cover, __m256 k) {
  return _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(cover, k), _mm256_set1_ps(0.5f))),
                          _mm256_set1_epi32(255));
}

AVX2 __m256i over_x8(__m256i s, __m256i d) {
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
  return _mm256_add_epi16(s, div255_x8(_mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), a))));
}

// Eight alphas as per-lane factors in the order _mm256_unpack{lo,hi}_epi8 leaves pixels: lo holds
// pixels 0, 1, 4, 5 and hi 2, 3, 6, 7.
AVX2 void alpha_x8(const std::uint8_t* a, __m256i& lo, __m256i& hi) {
  std::uint64_t word;
  __builtin_memcpy(&word, a, 8);
  const __m256i v = _mm256_set1_epi64x(static_cast<long long>(word));
  const char z = -1;  // a zero byte
  lo = _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, z, 0, z, 0, z, 0, z, 1, z, 1, z, 1, z, 1, z, 4, z, 4, z, 4, z, 4, z, 5, z,
                                               5, z, 5, z, 5, z));
  hi = _mm256_shuffle_epi8(v, _mm256_setr_epi8(2, z, 2, z, 2, z, 2, z, 3, z, 3, z, 3, z, 3, z, 6, z, 6, z, 6, z, 6, z, 7, z,
                                               7, z, 7, z, 7, z));
}

AVX2 int fill_avx2(std::uint32_t* dst, int n, std::uint32_t color) {
  const __m256i c = _mm256_set1_epi32(static_cast<int>(color));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), c);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), c);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), c);
  return i;
}

// Premultiplied `s`, the same for every pixel, over the eight pixels `d`.
AVX2 __m256i solid_over_x8(std::uint32_t s, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i s16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(s)), zero);
  const __m256i inv = _mm256_set1_epi16(static_cast<short>(255 - alpha_of(s)));
  const __m256i lo = _mm256_add_epi16(s16, div255_x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), inv)));
  const __m256i hi = _mm256_add_epi16(s16, div255_x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), inv)));
  return _mm256_packus_epi16(lo, hi);
}

AVX2 int blend_solid_avx2(std::uint32_t* dst, int n, std::uint32_t s) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    _mm256_storeu_si256(p, solid_over_x8(s, _mm256_loadu_si256(p)));
  }
  return i;
}

// All `n` pixels: the last block's pixels past the run are masked off, its alphas read one by one.
AVX2 int blend_solid_mask_avx2(std::uint32_t* dst, int n, std::uint32_t opaque, const std::uint8_t* alpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(opaque)), zero);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < n; i += 8) {
    const bool whole = n - i >= 8;
    std::uint64_t a8 = 0;
    if (whole) {
      __builtin_memcpy(&a8, alpha + i, 8);
    } else {
      for (int k = 0; k < n - i; ++k) a8 |= std::uint64_t{alpha[i + k]} << (8 * k);
    }
    if (a8 == 0) continue;
    __m256i alo, ahi;
    alpha_x8(reinterpret_cast<const std::uint8_t*>(&a8), alo, ahi);
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lanes);
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    const __m256i d = whole ? _mm256_loadu_si256(p) : _mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask);
    const __m256i lo = over_x8(div255_x8(_mm256_mullo_epi16(c16, alo)), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = over_x8(div255_x8(_mm256_mullo_epi16(c16, ahi)), _mm256_unpackhi_epi8(d, zero));
    const __m256i r = _mm256_packus_epi16(lo, hi);
    if (whole) _mm256_storeu_si256(p, r);
    else _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, r);
  }
  return n;
}

AVX2 int blend_src_avx2(std::uint32_t* dst, const std::uint32_t* src, int n, unsigned alpha) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_set1_epi16(static_cast<short>(alpha));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    if (_mm256_testz_si256(s, s)) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i slo = _mm256_unpacklo_epi8(s, zero);
    __m256i shi = _mm256_unpackhi_epi8(s, zero);
    if (alpha < 255) {
      slo = div255_x8(_mm256_mullo_epi16(slo, a));
      shi = div255_x8(_mm256_mullo_epi16(shi, a));
    }
    const __m256i lo = over_x8(slo, _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = over_x8(shi, _mm256_unpackhi_epi8(d, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

AVX2 int blend_src_mask_avx2(std::uint32_t* dst, const std::uint32_t* src, int n, const std::uint8_t* alpha) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a8;
    __builtin_memcpy(&a8, alpha + i, 8);
    if (a8 == 0) continue;
    __m256i alo, ahi;
    alpha_x8(alpha + i, alo, ahi);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    const __m256i lo = over_x8(div255_x8(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), alo)), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = over_x8(div255_x8(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), ahi)), _mm256_unpackhi_epi8(d, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  return i;
}
// Eight pixels a time, the last block's pixels past the run masked off in its loads and stores.
AVX2 void blend_solid_cover_avx2(std::uint32_t* dst, int n, std::uint32_t opaque, const float* cover, float alpha255) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(opaque)), zero);
  const __m256 k = _mm256_set1_ps(alpha255);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (int i = 0; i < n; i += 8) {
    const bool whole = n - i >= 8;
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), lanes);
    const __m256 c = whole ? _mm256_loadu_ps(cover + i) : _mm256_maskload_ps(cover + i, mask);
    const __m256i a32 = alphas_of_cover_x8(c, k);
    if (_mm256_testz_si256(a32, a32)) continue;
    auto* p = reinterpret_cast<__m256i*>(dst + i);
    const __m256i d = whole ? _mm256_loadu_si256(p) : _mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask);
    // Per 128-bit half, pixels 0–1 of it in the low factors and 2–3 in the high ones, as
    // unpack{lo,hi}_epi8 split the pixels.
    const __m256i a16 = _mm256_packs_epi32(a32, a32);
    const __m256i v = _mm256_unpacklo_epi16(a16, a16);
    const __m256i lo = over_x8(div255_x8(_mm256_mullo_epi16(c16, _mm256_unpacklo_epi32(v, v))), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = over_x8(div255_x8(_mm256_mullo_epi16(c16, _mm256_unpackhi_epi32(v, v))), _mm256_unpackhi_epi8(d, zero));
    const __m256i r = _mm256_packus_epi16(lo, hi);
    if (whole) _mm256_storeu_si256(p, r);
    else _mm256_maskstore_epi32(reinterpret_cast<int*>(p), mask, r);
  }
}
// Running sums of eight areas from `carry` (the sum so far in every lane); the last of them, in
// every lane, becomes the new carry. `last` holds 7 in every lane.
AVX2 __m256 running_sums_x8(__m256 v, __m256& carry, __m256i last) {
  v = _mm256_add_ps(v, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 4)));
  v = _mm256_add_ps(v, _mm256_castsi256_ps(_mm256_slli_si256(_mm256_castps_si256(v), 8)));
  const __m256 low = _mm256_permute_ps(v, _MM_SHUFFLE(3, 3, 3, 3));
  v = _mm256_add_ps(_mm256_add_ps(v, _mm256_permute2f128_ps(low, low, 0x08)), carry);
  carry = _mm256_permutevar8x32_ps(v, last);
  return v;
}

// The sweep's constants, each 32 bytes and so aligned, read from memory where they are used but for
// the few it holds in registers: held in registers, they would crowd out the sweep's own values, and
// spill.
struct SweepConstants {
  alignas(32) std::uint16_t bias[16];
  std::uint16_t m257[16];
  std::uint16_t low_byte[16];
  std::uint32_t magnitude[8];
  float half[8];
  std::int32_t last[8];
  std::int32_t lanes[8];
  // Per 128-bit half, the alpha bytes of pixels 0–1 of it in the low factors and of 2–3 in the
  // high ones, as unpack{lo,hi}_epi8 split the pixels.
  std::int8_t factors_lo[32];
  std::int8_t factors_hi[32];
};
constexpr SweepConstants kSweepConstants = {
    {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128},
    {257, 257, 257, 257, 257, 257, 257, 257, 257, 257, 257, 257, 257, 257, 257, 257},
    {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff},
    {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
    {7, 7, 7, 7, 7, 7, 7, 7},
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1, 0, -1, 0, -1, 0, -1, 0, -1, 4, -1, 4, -1, 4, -1, 4, -1},
    {8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1, 8, -1, 8, -1, 8, -1, 8, -1, 12, -1, 12, -1, 12, -1, 12, -1},
};

// Sweeps cells [a, b) eight at a time into pixels [a, b) from the sum `sum`, clears the cells and
// returns the sum past b. Pixels past b are masked off in the last block, and its cells too unless
// `Padded`: the cells up to seven past b then hold nothing and may be read and cleared. Scaled by an
// alpha, the opaque colour's alpha is that alpha, so d × (255 − alpha) needs no shuffle to find it.
struct SweepAvx2 {
  const SweepColour& colour;
  const SweepConstants& constant;
  // Held in registers: the constants of div255, used four times a block, and the lane the carry
  // comes from.
  __m256i bias;
  __m256i m257;
  __m256i last;

  AVX2 static __m256i load(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }
  AVX2 static __m256 load_ps(const void* p) { return _mm256_load_ps(static_cast<const float*>(p)); }

  template <bool Padded>
  AVX2 float sweep(std::uint32_t* row, float* area, int a, int b, float sum) const {
    __m256 carry = _mm256_set1_ps(sum);
    int i = a;
    // Whole blocks up to the last, which is whatever is left past b − 8.
    for (const int last_block = b - 8; i < last_block; i += 8) {
      const __m256 v = _mm256_loadu_ps(area + i);
      _mm256_storeu_ps(area + i, _mm256_setzero_ps());
      const __m256i a32 = alphas(v, carry);
      if (_mm256_testz_si256(a32, a32)) continue;
      auto* p = reinterpret_cast<__m256i*>(row + i);
      _mm256_storeu_si256(p, blend(a32, _mm256_loadu_si256(p)));
    }
    // The last block, 1 to 8 pixels, blended whatever its alphas: an alpha of 0 leaves a pixel as
    // it is.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(b - i), load(constant.lanes));
    __m256 v;
    if constexpr (Padded) {
      v = _mm256_loadu_ps(area + i);
      _mm256_storeu_ps(area + i, _mm256_setzero_ps());
    } else {
      v = _mm256_maskload_ps(area + i, mask);
      _mm256_maskstore_ps(area + i, mask, _mm256_setzero_ps());
    }
    const __m256i a32 = alphas(v, carry);
    auto* p = reinterpret_cast<int*>(row + i);
    _mm256_maskstore_epi32(p, mask, blend(a32, _mm256_maskload_epi32(p, mask)));
    return _mm256_cvtss_f32(carry);
  }

  // Pixels [a, b) at alpha `alpha` as blend_solid paints them, in place of its call, which would
  // leave every register of the sweep to be saved around it.
  AVX2 void fill(std::uint32_t* row, int a, int b, unsigned alpha) const {
    const std::uint32_t s = scale(colour.opaque, alpha);
    std::uint32_t* p = row + a;
    // All but the last 1 to 8 pixels in whole blocks, those masked off.
    const int n = b - a;
    const int whole = (n - 1) & ~7;
    if (alpha >= 255) fill_avx2(p, whole, s);
    else blend_solid_avx2(p, whole, s);
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - whole), load(constant.lanes));
    auto* tail = reinterpret_cast<int*>(p + whole);
    _mm256_maskstore_epi32(tail, mask, solid_over_x8(s, _mm256_maskload_epi32(tail, mask)));
  }

  // The alphas of eight cells `v` after the sum `carry`, which moves past them. Coverages are at
  // most 1 and the colour's alpha at most 255, so the alphas are too; min(|v| × k, k) is
  // min(|v|, 1) × k.
  AVX2 __m256i alphas(__m256 v, __m256& carry) const {
    v = running_sums_x8(v, carry, last);
    const __m256 k = load_ps(colour.k);
    const __m256 c = _mm256_min_ps(_mm256_mul_ps(_mm256_and_ps(v, load_ps(constant.magnitude)), k), k);
    return _mm256_cvttps_epi32(_mm256_add_ps(c, load_ps(constant.half)));
  }

  // div255_x8 with its constants held here.
  AVX2 __m256i div255(__m256i x) const { return _mm256_mulhi_epu16(_mm256_add_epi16(x, bias), m257); }

  // The opaque colour at alphas `a32` over pixels `d`. Factors are at most 255, so 255 − f is
  // f ^ 255.
  AVX2 __m256i blend(__m256i a32, __m256i d) const {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flo = _mm256_shuffle_epi8(a32, load(constant.factors_lo));
    const __m256i fhi = _mm256_shuffle_epi8(a32, load(constant.factors_hi));
    const __m256i lo = _mm256_add_epi16(
        div255(_mm256_mullo_epi16(flo, load(colour.c16))),
        div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_xor_si256(flo, load(constant.low_byte)))));
    const __m256i hi = _mm256_add_epi16(
        div255(_mm256_mullo_epi16(fhi, load(colour.c16))),
        div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_xor_si256(fhi, load(constant.low_byte)))));
    return _mm256_packus_epi16(lo, hi);
  }
};
#undef AVX2
#else
int fill_avx2(std::uint32_t*, int, std::uint32_t) { return 0; }
int blend_solid_avx2(std::uint32_t*, int, std::uint32_t) { return 0; }
int blend_solid_mask_avx2(std::uint32_t*, int, std::uint32_t, const std::uint8_t*) { return 0; }
int blend_src_avx2(std::uint32_t*, const std::uint32_t*, int, unsigned) { return 0; }
int blend_src_mask_avx2(std::uint32_t*, const std::uint32_t*, int, const std::uint8_t*) { return 0; }
void blend_solid_cover_avx2(std::uint32_t*, int, std::uint32_t, const float*, float) {}
#endif

// `sweep.template sweep<Padded>(row, area, a, b, sum)` paints pixels [a, b) from the running sums
// of cells [a, b) after `sum`, clears those cells and returns the sum past them; with `Padded`, the
// cells up to seven past b hold nothing and may be read and cleared. `sweep.fill(row, a, b, alpha)`
// paints pixels [a, b) at one alpha.
template <class Sweep>
void blend_cells(std::uint32_t* row, int x0, int x1, const SweepColour& colour, const CellRow& cells,
                 const Sweep& sweep) {
  float* area = cells.area;
  float sum = 0;
  // Between stretches the sum holds: sums within rounding of whole are whole. Pixels [a, b), a
  // being at or right of x0.
  auto constant = [&](int a, int b) {
    b = std::min(b, x1);
    const float c = std::abs(sum);
    // A sum this small (outside the shape, mostly) rounds to no alpha, whole or not.
    if (c < colour.faint) return;
    const auto alpha = static_cast<unsigned>(std::min((c > 1 - 1e-5f ? 1.0f : c) * colour.alpha255, 255.0f) + 0.5f);
    if (a < b && alpha > 0) sweep.fill(row, a, b, alpha);
  };
  auto unpainted = [&](int a, int b) {
    for (; a < b; ++a) {
      sum += area[a];
      area[a] = 0;
    }
  };
  const CellRange* r = cells.ranges;
  const CellRange* r_end = r + cells.count;
  for (;;) {
    const int lo = r->lo;
    int hi = r->hi;
    for (++r; r != r_end && r->lo <= hi + kSweepGap; ++r) hi = std::max(hi, r->hi);
    int end = hi + 1;
    // The next range, if any, starts more than kSweepGap past the stretch, and the row's cells are
    // padded past its last: the cells up to seven past it hold nothing.
    if (lo >= x0 && end <= x1) [[likely]] {
      sum = sweep.template sweep<true>(row, area, lo, end, sum);
    } else {
      const int a = std::clamp(x0, lo, end);
      const int b = std::clamp(x1, a, end);
      unpainted(lo, a);
      if (a < b)
        sum = b == end ? sweep.template sweep<true>(row, area, a, b, sum)
                       : sweep.template sweep<false>(row, area, a, b, sum);
      unpainted(b, end);
      end = std::max(end, x0);
    }
    // Up to the next stretch, which starts past this one's end, or to the end of the row.
    if (r == r_end) {
      constant(end, x1);
      return;
    }
    constant(end, r->lo);
  }
}

// Sweeps cells one by one, for processors without AVX2.
struct SweepCells {
  const SweepColour& colour;

  template <bool>
  float sweep(std::uint32_t* row, float* area, int a, int b, float sum) const {
    for (int x = a; x < b; ++x) {
      sum += area[x];
      area[x] = 0;
      const int alpha =
          std::min(static_cast<int>(std::min(1.0f, std::abs(sum)) * colour.alpha255 + 0.5f), 255);
      row[x] = blend_pixel(row[x], colour.opaque, static_cast<unsigned>(alpha));
    }
    return sum;
  }

  void fill(std::uint32_t* row, int a, int b, unsigned alpha) const { blend_solid(row + a, b - a, colour.opaque, alpha); }
};

template <class Sweep>
void blend_rows(std::uint32_t* row, std::ptrdiff_t stride, std::span<const CellRow> rows, int x0, int x1,
                const SweepColour& colour, const Sweep& sweep) {
  // A stroke's stretches lie at much the same x from row to row: the pixels two rows down, where
  // this row's first stretch starts, come into cache while this row and the next are swept. Taken
  // as an address only, they may lie past the frame.
  const auto ahead = static_cast<std::uintptr_t>(2 * stride) * sizeof *row;
  for (const CellRow& cells : rows) {
    if (cells.count > 0) {
      const auto below = reinterpret_cast<std::uintptr_t>(row + cells.ranges->lo) + ahead;
      __builtin_prefetch(reinterpret_cast<const void*>(below), 1);
      blend_cells(row, x0, x1, colour, cells, sweep);
    }
    row += stride;
  }
}

#if defined(__x86_64__)
// All in one function built for AVX2, the sweeps inlined: their constants are set up once.
[[gnu::target("avx2"), gnu::flatten]] void blend_rows_avx2(std::uint32_t* row, std::ptrdiff_t stride,
                                                          std::span<const CellRow> rows, int x0, int x1,
                                                          const SweepColour& colour) {
  // Read through a pointer the compiler cannot see through, and stores to cells and pixels might
  // reach them: the constants are then operands in memory, not values built in registers.
  const SweepConstants* constants = &kSweepConstants;
  asm("" : "+r"(constants));
  const SweepAvx2 sweep{colour, *constants, SweepAvx2::load(constants->bias), SweepAvx2::load(constants->m257),
                        SweepAvx2::load(constants->last)};
  blend_rows(row, stride, rows, x0, x1, colour, sweep);
}
#else
void blend_rows_avx2(std::uint32_t*, std::ptrdiff_t, std::span<const CellRow>, int, int, const SweepColour&) {}
#endif
}  // namespace

void fill(std::uint32_t* dst, int n, std::uint32_t color) {
  int i = n >= 8 && kHasAvx2 ? fill_avx2(dst, n, color) : 0;
#if defined(__SSE2__)
  const __m128i c = _mm_set1_epi32(static_cast<int>(color));
  for (; i + 4 <= n; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), c);
#endif
  for (; i < n; ++i) dst[i] = color;
}

void blend_solid(std::uint32_t* dst, int n, std::uint32_t rgb, unsigned alpha) {
  if (alpha == 0) return;
  const std::uint32_t s = scale(rgb | 0xff000000u, alpha);
  if (alpha >= 255) {
    fill(dst, n, s);
    return;
  }
  int i = n >= 8 && kHasAvx2 ? blend_solid_avx2(dst, n, s) : 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(s)), zero);
  const __m128i inv = _mm_set1_epi16(static_cast<short>(255 - alpha_of(s)));
  for (; i + 4 <= n; i += 4) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = _mm_add_epi16(s16, div255_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inv)));
    const __m128i hi = _mm_add_epi16(s16, div255_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inv)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  const unsigned ia = 255 - alpha_of(s);
  for (; i < n; ++i) dst[i] = s + scale(dst[i], ia);
}

void blend_solid_mask(std::uint32_t* dst, int n, std::uint32_t rgb, const std::uint8_t* alpha) {
  const std::uint32_t opaque = rgb | 0xff000000u;
  int i = kHasAvx2 ? blend_solid_mask_avx2(dst, n, opaque, alpha) : 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(opaque)), zero);
  for (; i + 4 <= n; i += 4) {
    std::uint32_t a4;
    __builtin_memcpy(&a4, alpha + i, 4);
    if (a4 == 0) continue;
    __m128i alo, ahi;
    alpha_lanes(alpha + i, alo, ahi);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = over16(div255_epi16(_mm_mullo_epi16(c16, alo)), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = over16(div255_epi16(_mm_mullo_epi16(c16, ahi)), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) dst[i] = blend_pixel(dst[i], opaque, alpha[i]);
}

void blend_solid_cover(std::uint32_t* dst, int n, std::uint32_t rgb, const float* cover, float alpha255) {
  const std::uint32_t opaque = rgb | 0xff000000u;
  if (kHasAvx2) {
    blend_solid_cover_avx2(dst, n, opaque, cover, alpha255);
    return;
  }
  int i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(opaque)), zero);
  const __m128 k = _mm_set1_ps(alpha255);
  for (; i + 4 <= n; i += 4) {
    const __m128i a32 = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(cover + i), k), _mm_set1_ps(0.5f)));
    const __m128i a16 = _mm_min_epi16(_mm_packs_epi32(a32, a32), _mm_set1_epi16(255));
    if (_mm_cvtsi128_si64(a16) == 0) continue;
    const __m128i v = _mm_unpacklo_epi16(a16, a16);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = over16(div255_epi16(_mm_mullo_epi16(c16, _mm_unpacklo_epi32(v, v))), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = over16(div255_epi16(_mm_mullo_epi16(c16, _mm_unpackhi_epi32(v, v))), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    const int a = std::min(static_cast<int>(cover[i] * alpha255 + 0.5f), 255);
    dst[i] = blend_pixel(dst[i], opaque, static_cast<unsigned>(a));
  }
}

void blend_solid_cells(std::uint32_t* row, std::ptrdiff_t stride, std::span<const CellRow> rows, int x0, int x1,
                       std::uint32_t rgb, float alpha255) {
  SweepColour colour;
  colour.opaque = rgb | 0xff000000u;
  colour.alpha255 = std::min(alpha255, 255.0f);
  colour.faint = 0.25f / colour.alpha255;
  std::fill_n(colour.k, 8, colour.alpha255);
#if defined(__SSE2__)
  const __m128i c16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour.opaque)), _mm_setzero_si128());
  _mm_store_si128(reinterpret_cast<__m128i*>(colour.c16), c16);
  _mm_store_si128(reinterpret_cast<__m128i*>(colour.c16 + 8), c16);
#else
  for (int i = 0; i < 16; ++i) colour.c16[i] = static_cast<std::uint16_t>(colour.opaque >> (8 * (i % 4)) & 0xff);
#endif
  if (kHasAvx2) blend_rows_avx2(row, stride, rows, x0, x1, colour);
  else blend_rows(row, stride, rows, x0, x1, colour, SweepCells{colour});
}

void blend_src(std::uint32_t* dst, const std::uint32_t* src, int n, unsigned alpha) {
  if (alpha == 0) return;
  int i = n >= 8 && kHasAvx2 ? blend_src_avx2(dst, src, n, alpha) : 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_set1_epi16(static_cast<short>(alpha));
  for (; i + 4 <= n; i += 4) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xffff) continue;
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i slo = _mm_unpacklo_epi8(s, zero);
    __m128i shi = _mm_unpackhi_epi8(s, zero);
    if (alpha < 255) {
      slo = div255_epi16(_mm_mullo_epi16(slo, a));
      shi = div255_epi16(_mm_mullo_epi16(shi, a));
    }
    const __m128i lo = over16(slo, _mm_unpacklo_epi8(d, zero));
    const __m128i hi = over16(shi, _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    if (src[i] == 0) continue;
    dst[i] = over(alpha >= 255 ? src[i] : scale(src[i], alpha), dst[i]);
  }
}

void blend_src_mask(std::uint32_t* dst, const std::uint32_t* src, int n, const std::uint8_t* alpha) {
  int i = n >= 8 && kHasAvx2 ? blend_src_mask_avx2(dst, src, n, alpha) : 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 4 <= n; i += 4) {
    std::uint32_t a4;
    __builtin_memcpy(&a4, alpha + i, 4);
    if (a4 == 0) continue;
    __m128i alo, ahi;
    alpha_lanes(alpha + i, alo, ahi);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    const __m128i lo = over16(div255_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), alo)), _mm_unpacklo_epi8(d, zero));
    const __m128i hi = over16(div255_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), ahi)), _mm_unpackhi_epi8(d, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) {
    if (alpha[i] == 0 || src[i] == 0) continue;
    dst[i] = over(alpha[i] == 255 ? src[i] : scale(src[i], alpha[i]), dst[i]);
  }
}
}  // namespace platform::vector::raster::span
