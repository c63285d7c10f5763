/*
 * Measures text and maps a pixel x back to a char column. The prefix functions pass medir_crudo to
 * detail::ancho_prefijo, and col_from_x_pad_m searches over those same prefix widths.
 */
#include "quorvel_widget_text_input/medida.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"
#include "quorvel_text/medir.hpp"
#include "texto.hpp"

namespace quorvel_widget_text_input {
namespace {
constexpr float kPainterSize = 13;
}  // namespace

float medir_crudo(std::string_view text, const Metricas& metricas) {
  return quorvel_text::text_width(text, metricas.size, detail::familia(metricas));
}

double ancho_con_ts(quorvel_text::Typesetter& typesetter, std::string_view text) {
  return quorvel_text::text_width_with(typesetter, text, kPainterSize);
}

float prefix_width(std::string_view text, std::size_t k) { return prefix_width_m(text, k, Metricas{}); }

float prefix_width_m(std::string_view text, std::size_t k, const Metricas& metricas) {
  return static_cast<float>(
      detail::ancho_prefijo(text, k, [&](std::string_view s) { return medir_crudo(s, metricas); }));
}

std::size_t col_from_x_pad_m(std::string_view text, float x, float pad, const Metricas& metricas) {
  const std::size_t n = platform::unicode::char_count(text);
  const float t = std::max(x - pad, 0.0f);
  // The negated test also sends a NaN x to column 0.
  if (!(t > 0) || n == 0) return 0;
  const auto width = [&](std::size_t k) { return prefix_width_m(text, k, metricas); };
  // The smallest k in 1..n whose prefix is wider than t.
  std::size_t lo = 1, hi = n + 1;
  // The bisection relies on prefixes not getting narrower as k grows. Ending at n + 1 means no
  // prefix is wider than t, so x lies past the text.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (width(mid) > t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo > n) return n;
  const float before = width(lo - 1), after = width(lo);
  // The nearer char edge wins: between edges at 20 and 30, t = 24 gives the left column and t = 25
  // the right.
  return t < (before + after) / 2 ? lo - 1 : lo;
}
}  // namespace quorvel_widget_text_input
