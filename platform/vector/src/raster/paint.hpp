#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"

// What a fill paints, per pixel: premultiplied RGBA words (red in the low byte).
namespace platform::vector::raster {
/// Premultiplied pixels, row after row without padding.
struct PixelBlock {
  std::vector<std::uint32_t> px;
  int width = 0;
  int height = 0;
};

inline constexpr int kRampSize = 256;

/// A gradient's colours at t = i / (kRampSize - 1), premultiplied, with where the colour jumps: a
/// parameter takes its nearest entry, or the neighbour on its own side of a jump that lies between
/// the two, so that hard stops fall where their offsets say.
struct Ramp {
  static constexpr float kNoJump = 2.0f;
  std::array<std::uint32_t, kRampSize> px{};
  /// The offset of a hard stop within half a step of entry i, or `kNoJump`.
  std::array<float, kRampSize> jump{};
  bool has_jumps = false;

  std::uint32_t front() const { return px.front(); }
  std::uint32_t back() const { return px.back(); }
};

/// The stops' (sorted by offset) ramp, interpolated in sRGB-encoded straight-alpha values and then
/// premultiplied; at a hard stop the later stop's colour starts at the offset itself.
void build_ramp(std::span<const ColorStop> stops, Ramp& ramp);

/// Maps a gradient parameter into [0, 1] by the extend rule.
double apply_extend(double t, Extend extend);

/// A straight colour and its alpha (0–255, fractional).
struct SolidPaint {
  std::uint32_t rgb = 0;
  float alpha255 = 255;
};

enum class GradientKind : std::uint8_t { Linear, Radial, Sweep };

/// A gradient in its own space; `device_to_local` maps device pixel positions into it.
struct GradientPaint {
  GradientKind kind = GradientKind::Linear;
  geom::Affine device_to_local;
  // linear: start x y, end x y; radial: start x y r, end x y r; sweep: centre x y, start, end angle
  std::array<double, 6> g{};
  Extend extend = Extend::Pad;
  const Ramp* ramp = nullptr;
};

/// An image sampled through `device_to_image` (device positions to texel space).
struct ImagePaint {
  const PixelBlock* image = nullptr;
  geom::Affine device_to_image;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  bool bilinear = true;
  float alpha = 1;
};

using Paint = std::variant<SolidPaint, GradientPaint, ImagePaint>;

/// The paint's pixels for x in [x, x + n) of row y (sampled at pixel centres).
void fetch(const GradientPaint& paint, int x, int y, int n, std::uint32_t* out);
void fetch(const ImagePaint& paint, int x, int y, int n, std::uint32_t* out);
}  // namespace platform::vector::raster
