#pragma once

#include <cstddef>

#include "quorvel_widget_text_editor/geometria/disposicion.hpp"
#include "quorvel_widget_text_editor/geometria/medidor.hpp"
#include "quorvel_widget_text_editor/geometria/metricas.hpp"
#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"
#include "quorvel_widget_text_editor_core/cursor.hpp"

namespace quorvel_widget_text_editor::geometria {
/// A scroll position: the first visible row, pixels of it scrolled above the top, horizontal pixels.
struct Desplazamiento {
  std::size_t fila = 0;
  /// At least 0.
  float dy = 0;
  float x = 0;
  friend bool operator==(const Desplazamiento&, const Desplazamiento&) = default;

  /// Document y of the top edge.
  float y_documento(const Disposicion& d) const;
  /// The position whose top edge is at document y (clamped at 0).
  static Desplazamiento desde_y(float y, float x, const Disposicion& d);
  Desplazamiento normalizar(const Disposicion& d) const;
};

/// Rows [primera, fin) to draw, the first at pixel `y` relative to the top.
struct RangoVisible {
  std::size_t primera = 0;
  std::size_t fin = 0;
  float y = 0;
  friend bool operator==(const RangoVisible&, const RangoVisible&) = default;
};

/// A scrolled window onto the rows; an `alto` of 0 or less means its height is not known.
struct Viewport {
  Desplazamiento desplazamiento{};
  /// Rows kept between the caret's row and the edges.
  std::size_t margen_filas = 0;
  float ancho = 0;
  float alto = 0;
  EditorMetrics metricas{};

  /// At the top, `n` lines high (at least one).
  static Viewport por_lineas(std::size_t n, const EditorMetrics& metricas);

  float max_y(const Disposicion& d) const;
  std::size_t filas_completas(const Disposicion& d) const;
  std::size_t filas_a_materializar(const Disposicion& d) const;
  RangoVisible rango_visible(const Disposicion& d) const;
  /// Scrolled by `dy` pixels, clamped to the document.
  Desplazamiento desplazar_y(const Disposicion& d, float dy) const;
  /// The least scroll that shows a row with the margin.
  Desplazamiento asegurar_fila_visible(const Disposicion& d, std::size_t fila) const;
  /// The text position under a pixel point (10 pixels left and 7 top inset).
  quorvel_widget_text_editor_core::cursor::Pos pos_en(
      const Disposicion& d, const quorvel_widget_text_editor_core::buffer::Buffer& b,
      const MedidorTexto& medidor, float x, float y) const;
};
}  // namespace quorvel_widget_text_editor::geometria
