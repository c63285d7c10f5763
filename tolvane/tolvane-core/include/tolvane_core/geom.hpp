#pragma once

#include <optional>

#include "tolvane_core/elemento.hpp"

namespace tolvane_core::geom {
/// An axis-aligned box in board units: (x, y) is the top-left corner, (w, h) the extent.
struct Caja {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  friend bool operator==(const Caja&, const Caja&) = default;
};

/// The element's bounding box; rectangles and ellipses of negative extent are normalised.
Caja caja(const Elemento& elemento);

/// Whether the board point (x, y) hits the element within `tolerancia` board units.
bool contiene(const Elemento& elemento, float x, float y, float tolerancia);

/// A copy with every position shifted by (dx, dy) and every extent kept.
Elemento trasladar(const Elemento& elemento, float dx, float dy);

/// The centre of the bounding box.
Punto centro(const Elemento& elemento);

/// A copy whose stroke, text, outline or curve colour is `color`; a fill is never touched.
Elemento recolorear(const Elemento& elemento, std::optional<Color> color);
}  // namespace tolvane_core::geom
