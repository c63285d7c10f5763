/*
 * Maps text positions to the rows of a window, numbered from its first visible row, using the
 * layout's rows and column spans. One method places a single position, and another splits a column
 * range into a piece for each visible row it crosses.
 */
#include "quorvel_widget_text_editor/view/ventana.hpp"

namespace quorvel_widget_text_editor::view {
std::pair<std::size_t, std::size_t> Ventana::rango_lineas() const {
  // Without rows, filas - 1 would wrap.
  if (filas == 0) return {0, 0};
  return {linea_de(0), linea_de(filas - 1)};
}

geometria::RowSpan Ventana::fila_de(std::size_t i) const {
  return disposicion.linea_de_fila(primera_fila + i);
}

std::optional<std::pair<std::size_t, std::size_t>> Ventana::ubicar(std::size_t linea,
                                                                   std::size_t columna) const {
  if (disposicion.esta_oculta(linea)) return std::nullopt;
  const std::size_t r = disposicion.fila_de_pos(linea, columna);
  // The first test keeps the unsigned subtraction from wrapping.
  if (r < primera_fila || r - primera_fila >= filas) return std::nullopt;
  const std::size_t start = disposicion.linea_de_fila(r).desde;
  return std::pair{r - primera_fila, columna > start ? columna - start : 0};
}

std::vector<TramoFila> Ventana::tramos(std::size_t linea, std::size_t desde, std::size_t hasta) const {
  std::vector<TramoFila> out;
  if (desde >= hasta || disposicion.esta_oculta(linea)) return out;
  // The end is exclusive: with a row break at column 5, the range 3 to 5 ends on the row of column
  // 4 and leaves the next row untouched.
  const std::size_t last = disposicion.fila_de_pos(linea, hasta - 1);
  for (std::size_t r = disposicion.fila_de_pos(linea, desde); r <= last; ++r) {
    const geometria::RowSpan span = disposicion.linea_de_fila(r);
    if (span.linea != linea) break;
    const std::size_t lo = std::max(desde, span.desde);
    const std::size_t hi = span.hasta && *span.hasta < hasta ? *span.hasta : hasta;
    if (lo < hi && r >= primera_fila && r - primera_fila < filas) {
      out.push_back({r - primera_fila, lo - span.desde, hi - span.desde, !span.hasta});
    }
  }
  return out;
}
}  // namespace quorvel_widget_text_editor::view
