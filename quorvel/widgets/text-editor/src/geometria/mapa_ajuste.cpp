/*
 * Works out where soft wrap breaks lines and stores the rows of all lines in one flat vector, with
 * an index of each line's first row. `construir` calls `cortes_de_linea` for lines whose given
 * length exceeds the width, and `con_piso` copies a finished map while adding filler rows. Line i
 * owns the rows from `primeras_filas[i]` up to `primeras_filas[i + 1]`, so the closing total must
 * be pushed last.
 */
#include "quorvel_widget_text_editor/geometria/mapa_ajuste.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "geometria/numeros.hpp"
#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/word.hpp"

namespace quorvel_widget_text_editor::geometria {
std::vector<std::size_t> cortes_de_linea(std::string_view line, std::size_t columnas) {
  const std::u32string chars = platform::unicode::to_utf32(detail::sin_salto(line));
  std::vector<std::size_t> starts;
  // With zero columns `next` would equal `s` and the loop below would not end.
  if (columnas == 0) return starts;
  for (std::size_t s = 0; chars.size() - s > columnas;) {
    std::size_t next = s + columnas;
    // Searches back from the width for a blank to break after: "hola mundo" at 6 columns breaks at
    // 5, while "abcdefgh" at 3 has no blank and breaks at 3 and 6.
    for (std::size_t i = s + columnas; i > s; --i) {
      if (quorvel_widget_text_editor_core::is_blank_char(chars[i - 1])) {
        next = i;
        break;
      }
    }
    starts.push_back(next);
    s = next;
  }
  return starts;
}

std::optional<std::size_t> ancho_ajuste_cols(float ancho, const EditorMetrics& metricas) {
  if (!(ancho - 20 > 0) || !(metricas.char_width > 0.01f)) return std::nullopt;
  // With columns 7.2 pixels wide, 381 pixels give 361 / 7.2, so 50 columns; 60 pixels would give 5
  // and are raised to 8.
  return std::max<std::size_t>(detail::piso((ancho - 20) / metricas.char_width), 8);
}

std::optional<MapaAjuste> MapaAjuste::construir(
    std::size_t columnas, std::size_t lineas, const std::vector<std::size_t>& longitudes,
    const quorvel_widget_text_editor_core::buffer::Buffer& buffer) {
  if (columnas == 0 || lineas == 0) return std::nullopt;
  MapaAjuste m{.columnas = columnas, .lineas = lineas};
  m.primeras_filas.reserve(lineas + 1);
  m.cortes.reserve(lineas);
  bool partida = false;
  for (std::size_t i = 0; i < lineas; ++i) {
    m.primeras_filas.push_back(static_cast<std::uint32_t>(m.cortes.size()));
    m.cortes.push_back(0);
    if (i < longitudes.size() && longitudes[i] > columnas) {
      for (const std::size_t start : cortes_de_linea(buffer.line(i), columnas)) {
        // Clamped below `kFilaRelleno` so that a real row is not taken for a filler row.
        m.cortes.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(start, kFilaRelleno - 1)));
        partida = true;
      }
    }
  }
  m.primeras_filas.push_back(static_cast<std::uint32_t>(m.cortes.size()));
  if (!partida) return std::nullopt;
  return m;
}

std::optional<MapaAjuste> MapaAjuste::identidad(std::size_t lineas) {
  if (lineas == 0) return std::nullopt;
  MapaAjuste m{.cortes = std::vector<std::uint32_t>(lineas, 0),
               .columnas = std::numeric_limits<std::size_t>::max(),
               .lineas = lineas};
  m.primeras_filas.reserve(lineas + 1);
  for (std::size_t i = 0; i <= lineas; ++i) m.primeras_filas.push_back(static_cast<std::uint32_t>(i));
  return m;
}

MapaAjuste MapaAjuste::con_piso(const MapaAjuste& mapa, const std::vector<std::size_t>& minimo) {
  if (minimo.size() != mapa.lineas) return mapa;
  MapaAjuste m{.columnas = mapa.columnas, .lineas = mapa.lineas};
  m.primeras_filas.reserve(mapa.lineas + 1);
  for (std::size_t i = 0; i < mapa.lineas; ++i) {
    m.primeras_filas.push_back(static_cast<std::uint32_t>(m.cortes.size()));
    const auto first = mapa.cortes.begin() + mapa.primeras_filas[i];
    const auto last = mapa.cortes.begin() + mapa.primeras_filas[i + 1];
    m.cortes.insert(m.cortes.end(), first, last);
    // Row indexes are 32 bits: an absurd minimum stops short of overflowing them.
    for (auto rows = static_cast<std::size_t>(last - first);
         rows < minimo[i] && m.cortes.size() < kFilaRelleno; ++rows) {
      m.cortes.push_back(kFilaRelleno);
    }
  }
  m.primeras_filas.push_back(static_cast<std::uint32_t>(m.cortes.size()));
  return m;
}
}  // namespace quorvel_widget_text_editor::geometria
