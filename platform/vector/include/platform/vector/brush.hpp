#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "platform/vector/color.hpp"
#include "platform/vector/geom/point.hpp"
#include "platform/vector/image.hpp"

namespace platform::vector {
/// What a gradient or image does outside its [0, 1] range.
enum class Extend : std::uint8_t { Pad, Repeat, Reflect };

/// Colour spaces a colour or an interpolation can be expressed in.
enum class ColorSpace : std::uint8_t { Srgb, LinearSrgb, Oklab, Oklch, Hsl, Hwb, Lab, Lch, DisplayP3, XyzD65 };

/// Which way hue interpolates in cylindrical spaces.
enum class HueDirection : std::uint8_t { Shorter, Longer, Increasing, Decreasing };

struct ColorStop {
  float offset = 0.0f;
  Color color;
  ColorSpace color_space = ColorSpace::Srgb;
  friend constexpr bool operator==(const ColorStop&, const ColorStop&) = default;
};

struct LinearGradient {
  geom::Point start;
  geom::Point end;
  friend constexpr bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

/// Two-point conical gradient between two circles.
struct RadialGradient {
  geom::Point start_center;
  float start_radius = 0.0f;
  geom::Point end_center;
  float end_radius = 0.0f;
  friend constexpr bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

/// Angles in radians from +x towards +y.
struct SweepGradient {
  geom::Point center;
  float start_angle = 0.0f;
  float end_angle = 6.2831853f;
  friend constexpr bool operator==(const SweepGradient&, const SweepGradient&) = default;
};

using GradientKind = std::variant<LinearGradient, RadialGradient, SweepGradient>;

struct Gradient {
  GradientKind kind = LinearGradient{};
  Extend extend = Extend::Pad;
  ColorSpace interpolation_space = ColorSpace::Srgb;
  HueDirection hue_direction = HueDirection::Shorter;
  std::vector<ColorStop> stops;
  friend bool operator==(const Gradient&, const Gradient&) = default;
};

/// Sampling filter for images: nearest, bilinear, best.
enum class ImageQuality : std::uint8_t { Low, Medium, High };

struct ImageBrush {
  ImageData image;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;
  friend bool operator==(const ImageBrush&, const ImageBrush&) = default;
};

using Brush = std::variant<Color, Gradient, ImageBrush>;
}  // namespace platform::vector
