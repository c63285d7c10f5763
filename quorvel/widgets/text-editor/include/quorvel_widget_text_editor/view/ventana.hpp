#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "quorvel_widget_text_editor/geometria/disposicion.hpp"

namespace quorvel_widget_text_editor::view {
/// The piece of a column range that lies on one row of a window: window row, columns relative to the
/// row's first column (`hasta` exclusive), and whether the row is its line's last.
struct TramoFila {
  std::size_t fila = 0;
  std::size_t desde = 0;
  std::size_t hasta = 0;
  bool ultima = false;
  friend bool operator==(const TramoFila&, const TramoFila&) = default;
};

/// A window of `filas` visible rows starting at visible row `primera_fila`.
struct Ventana {
  const geometria::Disposicion& disposicion;
  std::size_t primera_fila = 0;
  std::size_t filas = 0;

  /// Lines of the window's first and last rows; (0, 0) for an empty window.
  std::pair<std::size_t, std::size_t> rango_lineas() const;
  geometria::RowSpan fila_de(std::size_t i) const;
  std::size_t linea_de(std::size_t i) const { return fila_de(i).linea; }
  /// (window row, column within that row) of a text position; nothing when a fold hides the line or its
  /// row lies outside the window.
  std::optional<std::pair<std::size_t, std::size_t>> ubicar(std::size_t linea, std::size_t columna) const;
  /// The pieces of columns [desde, hasta) of one line that fall inside the window, in row order.
  std::vector<TramoFila> tramos(std::size_t linea, std::size_t desde, std::size_t hasta) const;
};
}  // namespace quorvel_widget_text_editor::view
