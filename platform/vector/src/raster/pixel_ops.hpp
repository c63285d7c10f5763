#pragma once

#include <cstdint>

#include "platform/vector/blend.hpp"

// Layer compositing beyond source-over, per pixel. Pixels are premultiplied RGBA words (red in the
// low byte); coverages are 0–255.
namespace platform::vector::raster {
/// Composites `src` × `alpha` onto `dst` with any mix and compose, weighted by `coverage`.
void composite_row(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n, BlendMode blend,
                   float alpha);

/// Keeps `dst` in proportion to the Rec. 709 luminance of `src` × `alpha`, weighted by `coverage`.
void mask_by_luminance(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n, float alpha);

}  // namespace platform::vector::raster
