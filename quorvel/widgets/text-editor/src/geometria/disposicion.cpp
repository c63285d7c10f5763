/*
 * Converts between text positions, visible rows and pixel heights while soft wrap splits lines and
 * folds hide them. Raw rows, taken from the wrap map or one per line without it, are numbered
 * first, and folds then take their rows out of that numbering. `con_ajuste` and `con_pliegues`
 * both end in `reindexar`, which rebuilds the four parallel vectors that `fila_de_pos` and
 * `linea_de_fila` search in opposite directions, so the two can be applied in either order.
 */
#include "quorvel_widget_text_editor/geometria/disposicion.hpp"

#include <algorithm>

#include "geometria/numeros.hpp"

namespace quorvel_widget_text_editor::geometria {
namespace {
std::size_t resta(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

// Index of the last entry ≤ v in a sorted vector; nothing when every entry is greater.
template <class T>
std::optional<std::size_t> ultimo_no_mayor(const std::vector<T>& v, std::size_t hasta, std::size_t valor) {
  // `hasta` limits the search to a prefix, which lets `linea_de_fila` leave out the closing total
  // in `primeras_filas`.
  const auto end = v.begin() + static_cast<std::ptrdiff_t>(std::min(hasta, v.size()));
  const auto it = std::upper_bound(v.begin(), end, valor,
                                   [](std::size_t x, T e) { return x < static_cast<std::size_t>(e); });
  if (it == v.begin()) return std::nullopt;
  return static_cast<std::size_t>(it - v.begin()) - 1;
}
}  // namespace

Disposicion Disposicion::con_ajuste(std::shared_ptr<const MapaAjuste> mapa) && {
  // A map built for another number of lines is dropped, which falls back to one row per line
  // instead of indexing past its vectors.
  ajuste = mapa != nullptr && mapa->lineas == lineas ? std::move(mapa) : nullptr;
  reindexar();
  return std::move(*this);
}

Disposicion Disposicion::con_pliegues(std::vector<TramoPlegado> rangos) && {
  const std::size_t last = lineas > 0 ? lineas - 1 : 0;
  std::vector<TramoPlegado> validos;
  for (const TramoPlegado& r : rangos) {
    if (r.desde > r.hasta || r.desde == 0 || r.desde > last) continue;
    validos.push_back({r.desde, std::min(r.hasta, last)});
  }
  std::stable_sort(validos.begin(), validos.end(),
                   [](const TramoPlegado& a, const TramoPlegado& b) { return a.desde < b.desde; });
  tramos.clear();
  for (const TramoPlegado& r : validos) {
    if (!tramos.empty() && r.desde <= tramos.back().hasta + 1) {
      tramos.back().hasta = std::max(tramos.back().hasta, r.hasta);
    } else {
      tramos.push_back(r);
    }
  }
  reindexar();
  return std::move(*this);
}

std::size_t Disposicion::primera_fila_cruda(std::size_t linea) const {
  // One past the last line yields the total number of rows, so `reindexar` can use it as an
  // exclusive end.
  if (ajuste != nullptr) return ajuste->primeras_filas[std::min(linea, ajuste->lineas)];
  return std::min(linea, lineas);
}

void Disposicion::reindexar() {
  previas.clear();
  fila_inicio.clear();
  ocultas.clear();
  fila_visible.clear();
  std::size_t total = 0;
  // With 10 unwrapped lines and folds {2..4} and {7..8}, `previas` is {0, 3}, `fila_inicio` {2,
  // 7}, `ocultas` {3, 2} and `fila_visible` {2, 4}; five rows stay visible.
  for (const TramoPlegado& r : tramos) {
    const std::size_t s = primera_fila_cruda(r.desde);
    const std::size_t n = resta(primera_fila_cruda(detail::suma_saturada(r.hasta, 1)), s);
    previas.push_back(total);
    fila_inicio.push_back(s);
    ocultas.push_back(n);
    fila_visible.push_back(resta(s, total));
    total += n;
  }
}

std::size_t Disposicion::filas_crudas() const { return ajuste != nullptr ? ajuste->cortes.size() : lineas; }

std::size_t Disposicion::filas() const {
  const std::size_t hidden = tramos.empty() ? 0 : previas.back() + ocultas.back();
  return std::max<std::size_t>(resta(filas_crudas(), hidden), 1);
}

float Disposicion::alto_total() const { return alto_fila * static_cast<float>(filas()); }

float Disposicion::y_de(std::size_t fila) const {
  return alto_fila * static_cast<float>(std::min(fila, filas()));
}

std::size_t Disposicion::fila_en_y(float y) const {
  // The negated test also sends NaN to row 0.
  if (!(y > 0)) return 0;
  // The small addition keeps a y on a row's top edge in that row when float rounding leaves the
  // quotient just below a whole number.
  return std::min(detail::piso(static_cast<double>(y) / alto_fila + 0.0001), ultima_fila());
}

std::size_t Disposicion::fila_de_pos(std::size_t linea, std::size_t columna) const {
  linea = std::min(linea, lineas > 0 ? lineas - 1 : 0);
  // A hidden position is shown at the start of its fold's header, which merging keeps visible.
  if (const auto pliegue = pliegue_que_oculta(linea)) {
    linea = pliegue->desde - 1;
    columna = 0;
  }
  std::size_t raw = linea;
  if (ajuste != nullptr && ajuste->lineas > 0) {
    const std::size_t i = std::min(linea, ajuste->lineas - 1);
    const auto first = ajuste->cortes.begin() + ajuste->primeras_filas[i];
    const auto end = ajuste->cortes.begin() + ajuste->primeras_filas[std::min(i + 1, ajuste->lineas)];
    // Real rows start at increasing columns; filler rows follow them and never qualify.
    const auto real_end = std::lower_bound(first, end, kFilaRelleno);
    const auto after =
        std::upper_bound(first, real_end, columna, [](std::size_t c, std::uint32_t e) { return c < e; });
    // A column equal to a row's start belongs to that row: with starts 0, 8 and 16, column 7 is on
    // the first row and column 8 on the second.
    raw = static_cast<std::size_t>((after == first ? first : after - 1) - ajuste->cortes.begin());
  }
  if (const auto g = ultimo_no_mayor(fila_inicio, fila_inicio.size(), raw)) {
    // A raw row past the fold loses all of its hidden rows: in the example at `reindexar`, raw row
    // 9 becomes 9 - (3 + 2) = 4.
    raw -= previas[*g] + std::min(raw - fila_inicio[*g], ocultas[*g]);
  }
  return std::min(raw, ultima_fila());
}

RowSpan Disposicion::linea_de_fila(std::size_t fila) const {
  fila = std::min(fila, ultima_fila());
  if (const auto g = ultimo_no_mayor(fila_visible, fila_visible.size(), fila)) {
    // The inverse step: visible row 4 goes back to 4 + 3 + 2 = 9.
    fila = std::min(fila + previas[*g] + ocultas[*g], resta(filas_crudas(), 1));
  }
  if (ajuste == nullptr || ajuste->lineas == 0) return {std::min(fila, resta(lineas, 1)), 0, std::nullopt};
  const std::size_t i = std::min(fila, resta(ajuste->cortes.size(), 1));
  const std::size_t linea = ultimo_no_mayor(ajuste->primeras_filas, ajuste->lineas, i).value_or(0);
  RowSpan span{linea, ajuste->cortes[i], std::nullopt};
  // `hasta` stays empty on the line's last row; a real row followed by a filler row gets
  // `kFilaRelleno` as its end, beyond the text.
  if (i + 1 < ajuste->primeras_filas[std::min(linea + 1, ajuste->lineas)]) span.hasta = ajuste->cortes[i + 1];
  return span;
}

std::optional<TramoPlegado> Disposicion::pliegue_que_oculta(std::size_t linea) const {
  const auto it = std::upper_bound(tramos.begin(), tramos.end(), linea,
                                   [](std::size_t l, const TramoPlegado& t) { return l < t.desde; });
  // The ranges are sorted and disjoint, so just the last one starting at or before the line can
  // hide it.
  if (it == tramos.begin() || linea > std::prev(it)->hasta) return std::nullopt;
  return *std::prev(it);
}

bool Disposicion::esta_oculta(std::size_t linea) const { return pliegue_que_oculta(linea).has_value(); }
}  // namespace quorvel_widget_text_editor::geometria
