/*
 * Wraps text into visual rows and measures pieces of it in pixels. visual_layout cuts the text at
 * line feeds and hands a line wider than the wrap width to partir_linea, which asks seg_width for
 * candidate rows until the line is used up. A row names its logical line and a half-open range of
 * char columns, so caret_vrow can find a caret among the rows and nth_line can fetch the line a
 * row belongs to.
 */
#include "quorvel_widget_text_input/area.hpp"

#include <algorithm>

#include "platform/unicode/utf8.hpp"
#include "quorvel_text/medir.hpp"
#include "quorvel_widget_text_input/medida.hpp"
#include "texto.hpp"

namespace quorvel_widget_text_input::area {
namespace {
// The rows of one line of `n` chars that does not fit `wrap` pixels.
void partir_linea(std::string_view line, std::size_t i, std::size_t n, float wrap, const Metricas& m,
                  std::vector<VisualRow>& rows) {
  const auto cabe = [&](std::size_t s, std::size_t e) { return seg_width(line, s, e, m) <= wrap; };
  std::size_t s = 0;
  while (s < n) {
    // Probe s + 1, s + 2, s + 4, … for the first end that no longer fits, then bisect below it.
    std::size_t fits = s, bound = n;
    // Doubling the step keeps the measurements few on long lines. If 5 of 20 chars fit, ends 1, 2
    // and 4 pass and 8 fails, so the bisection searches from 4 to 7.
    for (std::size_t step = 1;; step *= 2) {
      const std::size_t a = s + step;
      if (a >= n) break;
      if (!cabe(s, a)) {
        bound = a - 1;
        break;
      }
      fits = a;
    }
    while (fits < bound) {
      // Rounds up, so the probe lies above fits and the range shrinks on each pass: with 4 and 5
      // left it tries 5.
      const std::size_t a = bound - (bound - fits) / 2;
      if (cabe(s, a)) {
        fits = a;
      } else {
        bound = a - 1;
      }
    }
    // A char wider than the wrap width still gets a row of its own; otherwise s would not advance
    // and the outer loop would not end.
    std::size_t e = std::min(std::max(fits, s + 1), n);
    if (e < n) {
      // Break after the last space the row holds; the space stays at the row's end.
      const std::string_view held = detail::chars(line, s, e);
      const std::size_t space = held.rfind(' ');
      // rfind gives a byte offset, while rows count chars. For "ab cd" held from column 0, the
      // space gives e = 3, so the row is "ab ". A word without a space is cut where it stops
      // fitting.
      if (space != std::string_view::npos) e = s + platform::unicode::char_count(held.substr(0, space)) + 1;
    }
    e = std::min(std::max(e, s + 1), n);
    rows.push_back({i, s, e});
    s = e;
  }
}
}  // namespace

std::vector<VisualRow> visual_layout(std::string_view text, float wrap_width, const Metricas& metricas) {
  std::vector<VisualRow> rows;
  std::size_t i = 0;
  for (std::size_t from = 0;; ++i) {
    const std::size_t lf = text.find('\n', from);
    const std::string_view line = text.substr(from, lf == std::string_view::npos ? text.size() - from : lf - from);
    const std::size_t n = platform::unicode::char_count(line);
    // Written as a negation so that a NaN width, like one of 1 or less, means no wrapping. An
    // empty line also gets a row, {i, 0, 0}.
    if (!(wrap_width > 1) || n == 0 || seg_width(line, 0, n, metricas) <= wrap_width) {
      rows.push_back({i, 0, n});
    } else {
      partir_linea(line, i, n, wrap_width, metricas, rows);
    }
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  if (rows.empty()) rows.push_back({0, 0, 0});
  return rows;
}

std::size_t caret_vrow(std::span<const VisualRow> rows, std::size_t line, std::size_t col) {
  std::size_t found = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const VisualRow& row = rows[r];
    if (row.line != line || row.start > col) continue;
    // With rows 0 to 5 and 5 to 9 of one line, column 5 is noted at the first row and returned at
    // the second. A position that matches no row yields row 0.
    if (col < row.end) return r;
    // At a row's end: a later row of the line that starts here holds the caret instead.
    if (col == row.end) found = r;
  }
  return found;
}

std::string nth_line(std::string_view text, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lf = text.find('\n', from);
    if (lf == std::string_view::npos) return {};
    from = lf + 1;
  }
  const std::size_t lf = text.find('\n', from);
  return std::string(text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from));
}

float seg_width(std::string_view text, std::size_t start, std::size_t end, const Metricas& metricas) {
  if (start >= end) return 0;
  return medir_crudo(detail::chars(text, start, end), metricas);
}

double medir_con(quorvel_text::Typesetter& typesetter, std::string_view text, const Metricas& metricas) {
  return quorvel_text::text_width_with(typesetter, text, metricas.size, detail::familia(metricas));
}

double measure_prefix(quorvel_text::Typesetter& typesetter, std::string_view text, std::size_t k,
                      const Metricas& metricas) {
  return detail::ancho_prefijo(text, k, [&](std::string_view s) { return medir_con(typesetter, s, metricas); });
}
}  // namespace quorvel_widget_text_input::area
