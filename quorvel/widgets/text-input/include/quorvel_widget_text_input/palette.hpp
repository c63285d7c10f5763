#pragma once

#include <cstdint>

#include "platform/vector/color.hpp"

namespace quorvel_widget_text_input {
using Color = platform::vector::Color;

/// The colours and sizes of a text field; a default-made palette holds the toolkit's defaults.
struct TextInputPalette {
  Color bg = Color::rgba8(16, 20, 28);
  Color bg_focus = Color::rgba8(20, 26, 38);
  Color border = Color::rgba8(46, 54, 70);
  Color border_focus = Color::rgba8(110, 140, 220);
  Color text = Color::rgba8(214, 222, 232);
  Color placeholder = Color::rgba8(95, 105, 122);
  Color caret = Color::rgba8(214, 222, 232);
  /// Only its RGB is used, at opacity 0.4.
  Color selection = Color::rgba8(58, 78, 128);
  /// Drop-shadow blur (standard deviation) while unfocused.
  double shadow_blur = 4.0;
  /// Drop-shadow opacity out of 255 while unfocused.
  std::uint8_t shadow_alpha = 44;
  double shadow_dy = 1.5;
  float radius = 8.0f;
  float height = 34.0f;
  bool show_caret = true;
  /// Paint the sheen and the drop shadow.
  bool depth = true;
  friend bool operator==(const TextInputPalette&, const TextInputPalette&) = default;
};
}  // namespace quorvel_widget_text_input
