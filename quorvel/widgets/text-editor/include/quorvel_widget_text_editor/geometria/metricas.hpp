#pragma once

#include <array>
#include <cstdint>

namespace quorvel_widget_text_editor::geometria {
/// The editor's fixed grid: rows `line_height` pixels high, columns `char_width` pixels wide. The font
/// size, gutter width and the three option bytes belong to the view that draws it and are only carried.
struct EditorMetrics {
  float font_size = 12.0f;
  float line_height = 16.8f;
  float char_width = 7.2f;
  float gutter_width = 42.0f;
  std::array<std::uint8_t, 3> opciones{};
  friend bool operator==(const EditorMetrics&, const EditorMetrics&) = default;
};
}  // namespace quorvel_widget_text_editor::geometria
