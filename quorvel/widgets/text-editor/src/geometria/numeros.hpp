#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

namespace quorvel_widget_text_editor::geometria::detail {
/// floor(v) as an index: 0 for NaN and anything below 1, the largest index past the range.
inline std::size_t piso(double v) {
  if (!(v >= 1)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(std::floor(v));
}

/// max(v, 0), with NaN taken as 0.
inline float no_negativo(float v) { return v > 0 ? v : 0.0f; }

inline std::size_t suma_saturada(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

/// The line without its trailing CR and LF chars.
inline std::string_view sin_salto(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}
}  // namespace quorvel_widget_text_editor::geometria::detail
