#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "quorvel_widget_text_editor/geometria/metricas.hpp"
#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"

namespace quorvel_widget_text_editor::geometria {
/// The start column of a filler row, which shows no text.
inline constexpr std::uint32_t kFilaRelleno = 0xFFFFFFFF;

/// Where soft wrap breaks each line into rows; shared read-only once built.
struct MapaAjuste {
  /// Index in `cortes` of each line's first row, then the total number of rows (`lineas` + 1 entries).
  std::vector<std::uint32_t> primeras_filas{};
  /// Start column of every row in its line, in order; `kFilaRelleno` for a filler row.
  std::vector<std::uint32_t> cortes{};
  /// Wrap width in columns; all bits set for the identity map.
  std::size_t columnas = 0;
  std::size_t lineas = 0;

  friend bool operator==(const MapaAjuste&, const MapaAjuste&) = default;

  /// The map for lines wrapped at `columnas`; nothing when no line is longer (it would be the identity).
  static std::optional<MapaAjuste> construir(std::size_t columnas, std::size_t lineas,
                                             const std::vector<std::size_t>& longitudes,
                                             const quorvel_widget_text_editor_core::buffer::Buffer& buffer);
  /// One row per line; nothing for no lines.
  static std::optional<MapaAjuste> identidad(std::size_t lineas);
  /// A copy in which each line has at least `minimo` rows, filler rows added; unchanged unless `minimo`
  /// has one entry per line.
  static MapaAjuste con_piso(const MapaAjuste& mapa, const std::vector<std::size_t>& minimo);
};

/// Start columns of a line's continuation rows at `columnas` columns (at least 1): each row breaks after
/// its last blank, or inside a word that has none. Empty when the line fits.
std::vector<std::size_t> cortes_de_linea(std::string_view line, std::size_t columnas);
/// Columns that fit a pixel width less 20 pixels of insets, at least 8; nothing when none fit.
std::optional<std::size_t> ancho_ajuste_cols(float ancho, const EditorMetrics& metricas);
}  // namespace quorvel_widget_text_editor::geometria
