#pragma once

#include <cstdint>

namespace platform::vector {
/// How source and backdrop colours mix where both are present.
enum class Mix : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn, HardLight, SoftLight,
  Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};

/// The Porter-Duff operator (plus the two additive ones) that combines source and backdrop.
enum class Compose : std::uint8_t {
  Clear, Copy, Dest, SrcOver, DestOver, SrcIn, DestIn, SrcOut, DestOut, SrcAtop, DestAtop, Xor, Plus,
  PlusLighter,
};

struct BlendMode {
  Mix mix = Mix::Normal;
  Compose compose = Compose::SrcOver;
  friend constexpr bool operator==(const BlendMode&, const BlendMode&) = default;
};

inline constexpr int kMixCount = 16;
inline constexpr int kComposeCount = 14;
}  // namespace platform::vector
