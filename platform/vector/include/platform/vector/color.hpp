#pragma once

namespace platform::vector {
/// An sRGB-encoded colour with straight (not premultiplied) alpha, each channel in [0, 1].
struct Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;
  friend constexpr bool operator==(const Color&, const Color&) = default;
  static constexpr Color rgba8(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  constexpr Color with_alpha_factor(float f) const { return {r, g, b, a * f}; }
};
}  // namespace platform::vector
