#pragma once

#include <cmath>

#include "tolvane_core/elemento.hpp"
#include "tolvane_core/geom.hpp"

namespace tolvane_quorvel {
/// The smallest and largest zoom any operation leaves in a `Vista`.
inline constexpr float kZoomMin = 0.1F;
inline constexpr float kZoomMax = 8.0F;

/// The canvas view transform: a board point b lies at canvas point b × zoom + offset.
struct Vista {
  tolvane_core::Punto offset{};  ///< canvas pixels
  float zoom = 1;                ///< canvas pixels per board unit, within [kZoomMin, kZoomMax]

  /// Scales the zoom by `factor` (clamped) about the canvas point (x, y), which keeps showing the
  /// same board point.
  void zoom_en(float x, float y, float factor);

  /// The view that centres the board box in a canvas of `ancho` × `alto` with `margen` pixels on
  /// each side; the initial view when the canvas or the box is empty (or the box not finite).
  static Vista encuadrar(const tolvane_core::geom::Caja& caja, float ancho, float alto, float margen);

  /// The view as the canvas paints it: the offset at whole pixels, so that a pan moves the
  /// board's pixels without changing them.
  Vista en_pixeles() const { return {{std::round(offset.x), std::round(offset.y)}, zoom}; }

  /// The board point under the canvas point (x, y).
  tolvane_core::Punto a_tablero(float x, float y) const {
    return {(x - offset.x) / zoom, (y - offset.y) / zoom};
  }

  friend bool operator==(const Vista&, const Vista&) = default;
};

/// Clamps a zoom into [kZoomMin, kZoomMax].
float limitar_zoom(float zoom);
}  // namespace tolvane_quorvel
