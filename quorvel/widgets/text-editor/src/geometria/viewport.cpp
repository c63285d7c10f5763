/*
 * Converts between pixels, visual rows and text positions for a scrolled view. The scroll position
 * is a row plus a pixel remainder; the methods turn it into a document y through the Disposicion,
 * do their arithmetic there and split the result again with desde_y. Vertical scrolls are clamped
 * to max_y, and pos_en goes the other way, from a point in the view to a line and column.
 */
#include "quorvel_widget_text_editor/geometria/viewport.hpp"

#include <algorithm>

#include "geometria/numeros.hpp"

namespace quorvel_widget_text_editor::geometria {
namespace {
// Rows taken as the visible height while the real one is not known.
constexpr std::size_t kFilasSinAlto = 200;
constexpr float kMargenIzquierdo = 10;
constexpr float kMargenSuperior = 7;
}  // namespace

float Desplazamiento::y_documento(const Disposicion& d) const { return dy + d.y_de(fila); }

Desplazamiento Desplazamiento::desde_y(float y, float x, const Disposicion& d) {
  y = detail::no_negativo(y);
  const std::size_t fila = d.fila_en_y(y);
  // If row 2 starts at 40, y = 50 becomes row 2 with a remainder of 10.
  return {fila, detail::no_negativo(y - d.y_de(fila)), x};
}

Desplazamiento Desplazamiento::normalizar(const Disposicion& d) const {
  return desde_y(detail::no_negativo(y_documento(d)), x, d);
}

Viewport Viewport::por_lineas(std::size_t n, const EditorMetrics& metricas) {
  // Zero lines count as one, because an alto of 0 is read elsewhere as a height not yet known.
  return {.alto = detail::no_negativo(static_cast<float>(std::max<std::size_t>(n, 1)) * metricas.line_height),
          .metricas = metricas};
}

namespace {
float alto_util(const Viewport& v, const Disposicion& d) {
  return v.alto > 0 ? v.alto : static_cast<float>(kFilasSinAlto) * d.alto_fila;
}
}  // namespace

float Viewport::max_y(const Disposicion& d) const {
  // Content shorter than the view gives 0, which also keeps the upper bound of the clamps below
  // from falling under their lower bound.
  return detail::no_negativo(static_cast<float>(d.filas()) * d.alto_fila - alto_util(*this, d));
}

std::size_t Viewport::filas_completas(const Disposicion& d) const {
  if (!(alto > 0)) return kFilasSinAlto;
  return std::max<std::size_t>(detail::piso(alto / d.alto_fila), 1);
}

std::size_t Viewport::filas_a_materializar(const Disposicion& d) const {
  if (!(alto > 0)) return kFilasSinAlto + 2;
  // The two extra rows cover a top row cut by the scroll and a cut bottom row: a height of 90 with
  // rows of 20 gives 4 + 2 = 6.
  return detail::suma_saturada(std::max<std::size_t>(detail::piso(alto / d.alto_fila), 1), 2);
}

RangoVisible Viewport::rango_visible(const Disposicion& d) const {
  const Desplazamiento p = desplazamiento.normalizar(d);
  const std::size_t primera = std::min(p.fila, d.ultima_fila());
  return {primera, std::min(d.filas(), detail::suma_saturada(primera, filas_a_materializar(d))), -p.dy};
}

Desplazamiento Viewport::desplazar_y(const Disposicion& d, float dy) const {
  const float y = std::clamp(detail::no_negativo(desplazamiento.y_documento(d) + dy), 0.0f, max_y(d));
  return Desplazamiento::desde_y(y, desplazamiento.x, d);
}

Desplazamiento Viewport::asegurar_fila_visible(const Disposicion& d, std::size_t fila) const {
  const float top = desplazamiento.y_documento(d);
  const float row_top = d.y_de(fila);
  const float margin = static_cast<float>(margen_filas) * d.alto_fila;
  float target = top;
  // The top edge is tested first, so it wins when the view is too small for the row and both
  // margins. In the other branch, a height of 100, rows of 20, no margin and a row at 140 give a
  // target of 140 + 20 - 100 = 60.
  if (row_top - margin < top) {
    target = row_top - margin;
  } else if (const float need = row_top + d.alto_fila + margin - alto_util(*this, d); need > top) {
    target = need;
  }
  return Desplazamiento::desde_y(std::clamp(detail::no_negativo(target), 0.0f, max_y(d)), desplazamiento.x,
                                 d);
}

quorvel_widget_text_editor_core::cursor::Pos Viewport::pos_en(
    const Disposicion& d, const quorvel_widget_text_editor_core::buffer::Buffer& b,
    const MedidorTexto& medidor, float x, float y) const {
  const float doc_y =
      detail::no_negativo(y - kMargenSuperior + desplazamiento.dy + d.y_de(desplazamiento.fila));
  const RowSpan span = d.linea_de_fila(d.fila_en_y(doc_y));
  const std::string line = b.line(span.linea);
  const std::size_t c = medidor.columna_en_x(texto_de_fila(line, span),
                                             detail::no_negativo(x + desplazamiento.x - kMargenIzquierdo));
  std::size_t col = detail::suma_saturada(span.desde, c);
  // A wrapped row caps the column at its end; the last row of a line has no hasta and gets no cap
  // here.
  if (span.hasta && *span.hasta < col) col = *span.hasta;
  return {span.linea, col};
}
}  // namespace quorvel_widget_text_editor::geometria
