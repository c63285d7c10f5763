/*
 * Scales a colour's alpha by a factor held to 0 to 1, with each channel brought to a whole step of
 * 1/255.
 */
#include "quorvel_widget_text_editor/view/palette.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel_widget_text_editor::view {
namespace {
float byte_de(float c) { return std::trunc(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f)); }
}  // namespace

Color with_alpha(Color color, float factor) {
  const float f = std::clamp(factor, 0.0f, 1.0f);
  // Cut, not rounded: half of 255 is 127.5 and gives 127.
  const float alpha = std::trunc(std::clamp(f * byte_de(color.a), 0.0f, 255.0f));
  return {byte_de(color.r) / 255.0f, byte_de(color.g) / 255.0f, byte_de(color.b) / 255.0f, alpha / 255.0f};
}
}  // namespace quorvel_widget_text_editor::view
