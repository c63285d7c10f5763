#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "glyph_masks.hpp"

// Exact coverage of upright rounded rectangles, without flattening or scan conversion.
namespace platform::vector::raster {
/// A rounded rectangle in device pixels, x0 < x1 and y0 < y1; corner radii (top-left, top-right,
/// bottom-right, bottom-left) each at most half of either side.
struct RoundedBox {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::array<double, 4> radii{};
};

/// Where a ring's masks are kept from frame to frame.
struct MaskStore {
  std::deque<GlyphMask> masks;  // the first `used` are this frame's; the rest keep their buffers
  std::size_t used = 0;
  GlyphMask& next();
};

/// The most masks a ring is cut into: four corners and four sides.
inline constexpr std::size_t kRingPieces = 8;

/// The band between `outer` and `inner` (the outer one inset by the same distance on every side,
/// each radius less that distance) as masks of its corners and sides, clipped to a width × height
/// target, into `out`; how many. None when the pieces would overlap (a ring too small for its
/// corners): the caller draws it some other way. Each pixel's coverage is exact: the arcs are cut
/// where they cross pixel sides, and each piece adds its chord's area and the sliver between chord
/// and arc.
std::optional<std::size_t> ring_masks(const RoundedBox& outer, const RoundedBox& inner, int width, int height,
                                      MaskStore& store, std::span<PlacedMask, kRingPieces> out);
}  // namespace platform::vector::raster
