/*
 * Measures text in a fixed-width font: char counts and columns become x by one column width, and x
 * becomes the nearest column without reading the text.
 */
#include "quorvel_widget_text_editor/geometria/medidor.hpp"

#include <cmath>
#include <limits>

#include "platform/unicode/utf8.hpp"

namespace quorvel_widget_text_editor::geometria {
float Monoespaciada::ancho(std::string_view text) const {
  return static_cast<float>(platform::unicode::char_count(text)) * ancho_columna_;
}

float Monoespaciada::x_de_columna(std::string_view, std::size_t column) const {
  return static_cast<float>(column) * ancho_columna_;
}

std::size_t Monoespaciada::columna_en_x(std::string_view, float x) const {
  if (!(x > 0)) return 0;
  // Adding 0.5 before the floor picks the nearest boundary: with columns 8 wide, x = 11 gives
  // column 1 and x = 12 gives column 2.
  const double c = std::floor(static_cast<double>(x) / ancho_columna_ + 0.5);
  if (!(c < static_cast<double>(std::numeric_limits<std::size_t>::max()))) {
    return std::numeric_limits<std::size_t>::max();
  }
  return c > 0 ? static_cast<std::size_t>(c) : 0;
}
}  // namespace quorvel_widget_text_editor::geometria
