/*
 * Keeps a view's zoom within its limits and works out the matching offset, where a canvas position
 * is board position × zoom + offset.
 */
#include "tolvane_quorvel/vista.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane_quorvel {
float limitar_zoom(float zoom) { return std::clamp(zoom, kZoomMin, kZoomMax); }

void Vista::zoom_en(float x, float y, float factor) {
  const float nuevo = limitar_zoom(zoom * factor);
  // The ratio is taken after limiting, so the board point under (x, y) stays put even when the
  // limit cuts the factor short.
  const float k = nuevo / zoom;
  offset = {x - (x - offset.x) * k, y - (y - offset.y) * k};
  zoom = nuevo;
}

Vista Vista::encuadrar(const tolvane_core::geom::Caja& caja, float ancho, float alto, float margen) {
  // A box reaching infinity would give an infinite or NaN offset, which no pan could recover.
  const bool finita =
      std::isfinite(caja.x) && std::isfinite(caja.y) && std::isfinite(caja.w) && std::isfinite(caja.h);
  if (!(ancho > 0 && alto > 0 && caja.w > 0 && caja.h > 0 && finita)) return Vista{};
  const float zoom = limitar_zoom(std::min((ancho - 2 * margen) / caja.w, (alto - 2 * margen) / caja.h));
  return Vista{
      .offset = {(ancho - caja.w * zoom) * 0.5F - caja.x * zoom,
                 (alto - caja.h * zoom) * 0.5F - caja.y * zoom},
      .zoom = zoom,
  };
}
}  // namespace tolvane_quorvel
