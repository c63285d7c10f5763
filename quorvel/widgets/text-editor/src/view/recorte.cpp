/*
 * Cuts a line's colour runs and spans down to one visual row and shifts them to start at that
 * row's first column. Spans are measured in columns, but text runs in bytes, so the runs need the
 * line's text to convert the row's limits. A row that covers its whole line passes the items on
 * without building a new list.
 */
#include "quorvel_widget_text_editor/view/recorte.hpp"

#include <algorithm>

#include "geometria/numeros.hpp"

namespace quorvel_widget_text_editor::view {
namespace {
bool linea_entera(const geometria::RowSpan& row) { return row.desde == 0 && !row.hasta; }

// Columns [start, end) cut to the row and made relative to its first column, or nothing when none remain.
template <class T>
Recorte<T> recortar_columnas(std::span<const T> items, const geometria::RowSpan& row) {
  if (linea_entera(row)) return Recorte<T>::prestado(items);
  std::vector<T> out;
  for (const T& item : items) {
    const std::size_t start = std::max(item.start, row.desde);
    const std::size_t end = row.hasta ? std::min(item.end, *row.hasta) : item.end;
    // For a row of columns 5 to 8, the item [3, 7) becomes [0, 2), while [3, 5) ends where the row
    // starts and is dropped.
    if (start >= end) continue;
    T& cut = out.emplace_back(item);
    cut.start = start - row.desde;
    cut.end = end - row.desde;
  }
  return Recorte<T>::propio(std::move(out));
}
}  // namespace

Recorte<quorvel_compositor::TextRun> runs_de_fila(std::span<const quorvel_compositor::TextRun> runs,
                                                  std::string_view line, const geometria::RowSpan& row) {
  if (linea_entera(row)) return Recorte<quorvel_compositor::TextRun>::prestado(runs);
  line = geometria::detail::sin_salto(line);
  // In "ñb", column 1 is byte 2, so a run over bytes [0, 3) becomes [0, 1) on a row that starts
  // there.
  const std::size_t a = geometria::byte_de_columna(line, row.desde);
  const std::size_t b = row.hasta ? geometria::byte_de_columna(line, *row.hasta) : line.size();
  std::vector<quorvel_compositor::TextRun> out;
  for (const quorvel_compositor::TextRun& run : runs) {
    const std::size_t start = std::max(run.start, a);
    const std::size_t end = std::min(run.end, b);
    if (start < end) out.push_back({start - a, end - a, run.color});
  }
  return Recorte<quorvel_compositor::TextRun>::propio(std::move(out));
}

Recorte<quorvel_widget_text_editor_core::highlight::Span> spans_de_fila(
    std::span<const quorvel_widget_text_editor_core::highlight::Span> spans, const geometria::RowSpan& row) {
  return recortar_columnas(spans, row);
}

Recorte<StyledSpan> styled_de_fila(std::span<const StyledSpan> styled, const geometria::RowSpan& row) {
  return recortar_columnas(styled, row);
}
}  // namespace quorvel_widget_text_editor::view
