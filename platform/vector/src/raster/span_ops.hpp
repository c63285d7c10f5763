#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Source-over compositing of pixel runs. Pixels are premultiplied RGBA8 words with red in the low
// byte (r | g << 8 | b << 16 | a << 24), the byte order the rasteriser hands out; alphas are 0–255.
namespace platform::vector::raster::span {
/// dst = colour, `n` times (an opaque colour at full coverage).
void fill(std::uint32_t* dst, int n, std::uint32_t color);

/// Opaque straight colour `rgb` (alpha byte ignored) at alpha `alpha` over each of `n` pixels.
void blend_solid(std::uint32_t* dst, int n, std::uint32_t rgb, unsigned alpha);

/// The same with one alpha per pixel.
void blend_solid_mask(std::uint32_t* dst, int n, std::uint32_t rgb, const std::uint8_t* alpha);

/// The same with alphas min(255, ⌊coverage × alpha255 + ½⌋) from one coverage (0–1) per pixel,
/// with no detour through an alpha row.
void blend_solid_cover(std::uint32_t* dst, int n, std::uint32_t rgb, const float* cover, float alpha255);

/// Ranges of a row of cells this close are swept as one stretch, the pixels between them too.
inline constexpr int kSweepGap = 32;

/// Cells [lo, hi] of a row.
struct CellRange {
  int lo;
  int hi;
};

/// A row of signed areas per cell, `area` indexed by x: pixel x has coverage min(1, |area[0] + … +
/// area[x]|). Only the cells in `ranges` (`count` of them, sorted by lo, overlapping or not) may
/// hold area, and eight cells past the last a range reaches may be read and cleared.
struct CellRow {
  float* area;
  const CellRange* ranges;
  int count;
};

/// Opaque straight colour `rgb` over pixels [x0, x1) of successive rows, `stride` pixels apart from
/// `row` on, at alphas from the rows of cells as `blend_solid_cover` rounds them. The cells of every
/// range are cleared; those outside [x0, x1) still add to the sums.
void blend_solid_cells(std::uint32_t* row, std::ptrdiff_t stride, std::span<const CellRow> rows, int x0, int x1,
                       std::uint32_t rgb, float alpha255);

/// Premultiplied `src` scaled by `alpha` over `dst`.
void blend_src(std::uint32_t* dst, const std::uint32_t* src, int n, unsigned alpha);

/// Premultiplied `src` scaled by one alpha per pixel over `dst`.
void blend_src_mask(std::uint32_t* dst, const std::uint32_t* src, int n, const std::uint8_t* alpha);

/// Rounded x / 255 for x in [0, 255 × 255].
constexpr unsigned div255(unsigned x) {
  x += 128;
  return (x + (x >> 8)) >> 8;
}

constexpr std::uint32_t pack(unsigned r, unsigned g, unsigned b, unsigned a) { return r | g << 8 | b << 16 | a << 24; }
constexpr unsigned alpha_of(std::uint32_t p) { return p >> 24; }

/// Every channel of `p` × a / 255.
constexpr std::uint32_t scale(std::uint32_t p, unsigned a) {
  auto lanes = [](std::uint32_t v) {  // two 8-bit lanes at a time
    v += 0x00800080u;
    return ((v + ((v >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  };
  return lanes((p & 0x00ff00ffu) * a) | lanes(((p >> 8) & 0x00ff00ffu) * a) << 8;
}

/// Premultiplied `s` over `d`.
constexpr std::uint32_t over(std::uint32_t s, std::uint32_t d) { return s + scale(d, 255 - alpha_of(s)); }

/// Opaque `color` at alpha `a` over `d`: one pixel of `blend_solid`.
constexpr std::uint32_t blend_pixel(std::uint32_t d, std::uint32_t opaque, unsigned a) {
  return a >= 255 ? opaque : a == 0 ? d : over(scale(opaque, a), d);
}
}  // namespace platform::vector::raster::span
