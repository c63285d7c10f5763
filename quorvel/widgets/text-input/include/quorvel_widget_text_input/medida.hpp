#pragma once

#include <cstddef>
#include <string_view>

#include "quorvel_widget_text_input/metricas.hpp"

namespace quorvel_text {
class Typesetter;
}

namespace quorvel_widget_text_input {
/// Width of `text` on one line in the metrics' size and family, laid out by this thread's measuring
/// typesetter (trailing blanks do not count). Must not be called from inside another measurement.
float medir_crudo(std::string_view text, const Metricas& metricas);
/// Width of `text` at 13 pixels in the default family with a given typesetter, for painters.
double ancho_con_ts(quorvel_text::Typesetter& typesetter, std::string_view text);
/// `prefix_width_m` with the default metrics.
float prefix_width(std::string_view text, std::size_t k);
/// Width of the first `k` chars of `text`; a trailing blank counts with its advance.
float prefix_width_m(std::string_view text, std::size_t k, const Metricas& metricas);
/// The caret column nearest to pixel `x` of a text drawn from `pad`: a point in the left half of a char
/// is before it, one in its right half (the middle included) after it.
std::size_t col_from_x_pad_m(std::string_view text, float x, float pad, const Metricas& metricas);
}  // namespace quorvel_widget_text_input
