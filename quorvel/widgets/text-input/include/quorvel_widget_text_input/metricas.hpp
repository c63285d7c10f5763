#pragma once

#include <optional>
#include <string>

namespace quorvel_widget_text_input {
/// Font and insets of a field's multi-line geometry, in pixels.
struct Metricas {
  /// None: the typesetter's default family.
  std::optional<std::string> family{};
  float size = 13.0f;
  /// Height of one visual row.
  float line_height = 19.0f;
  float pad_left = 8.0f;
  /// With `pad_left`, narrows the wrap width.
  float pad_right = 6.0f;
  /// Inset of the first row from the top edge.
  float pad_top = 5.0f;

  /// Exact comparison: a NaN field always differs.
  friend bool operator==(const Metricas&, const Metricas&) = default;

  /// The built-in monospace family at `size`, rows 1.4 × size high rounded to whole pixels.
  static Metricas mono(float size);
  /// Font size and row height scaled by `zoom`, held to [0.5, 3]; family and insets unchanged.
  Metricas con_zoom(float zoom) const;
};

/// `value` rounded half away from zero to a whole number; NaN gives 0, values past the signed 64-bit
/// range saturate.
float redondear(float value);
}  // namespace quorvel_widget_text_input
