#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/vector/blend.hpp"
#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/rect.hpp"

// Per-pixel work cairo does not offer. Pixels are premultiplied ARGB32 words (a << 24 | r << 16 |
// g << 8 | b); masks are A8 bytes.
namespace platform::vector::raster {
inline constexpr int kRampSize = 1024;
using Ramp = std::array<std::uint32_t, kRampSize>;

/// Premultiplied ramp of the stops (sorted by offset), interpolated in sRGB-encoded premultiplied values.
void build_ramp(std::span<const ColorStop> stops, Ramp& ramp);

/// Maps a gradient parameter into [0, 1] by the extend rule.
double apply_extend(double t, Extend extend);

/// A box of whole device pixels.
struct PixelBox {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

/// Fills `box` of the image with the sweep gradient; `device_to_local` maps pixel centres into the
/// gradient's space.
void fill_sweep(std::uint32_t* pixels, int stride_words, PixelBox box, const geom::Affine& device_to_local,
                const SweepGradient& sweep, Extend extend, const Ramp& ramp);

/// Coverage of a rounded rectangle (uniform `radius`) blurred by a Gaussian of deviation `sigma`,
/// at point (x, y).
double blurred_rrect_coverage(const geom::Rect& rect, double radius, double sigma, double x, double y);

/// Writes alpha = Rec. 709 luminance of the premultiplied colour × `alpha` for each pixel.
void luminance_to_alpha(const std::uint32_t* src, int src_stride_words, std::uint8_t* dst, int dst_stride, int width,
                        int height, float alpha);

/// Composites `src` × `alpha` onto `dst` with a mix and compose cairo has no operator for, weighted by
/// the A8 `coverage` mask.
void composite(std::uint32_t* dst, int dst_stride_words, const std::uint32_t* src, int src_stride_words,
               const std::uint8_t* coverage, int coverage_stride, int width, int height, BlendMode blend, float alpha);

/// One premultiplied RGBA pixel in [0, 1] composited by the formulas of W3C Compositing and Blending.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};
Rgba blend_pixel(Rgba src, Rgba dst, BlendMode blend);
}  // namespace platform::vector::raster
