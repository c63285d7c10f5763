#pragma once

#include <span>

#include "platform/vector/color.hpp"
#include "platform/vector/scene.hpp"
#include "tolvane_core/elemento.hpp"
#include "tolvane_core/geom.hpp"
#include "tolvane_quorvel/tolvane_ui_state.hpp"
#include "tolvane_quorvel/vista.hpp"

// Element painting: a board point b is drawn at o + offset + b × zoom, o being the canvas's
// top-left corner in window pixels; element widths scale with the zoom.
namespace tolvane_quorvel {
using platform::vector::Color;
using platform::vector::Scene;
using tolvane_core::Punto;

/// The canvas colours.
struct Paleta {
  Color fondo{};   ///< canvas background
  Color tinta{};   ///< strokes, arrows, rectangles and ellipses without a colour of their own
  Color acento{};  ///< gesture preview, selection frame, plot curves without a colour of their own
  Color ejes{};    ///< plot axes and origin dot
  Color texto{};   ///< texts without a colour of their own
  friend bool operator==(const Paleta&, const Paleta&) = default;
};

/// An element colour as the scene takes it; `defecto` when the element has none.
Color color_de(const std::optional<tolvane_core::Color>& color, Color defecto);

/// One element (texts draw nothing here: the canvas draws them over the other elements).
void pintar_elemento(Scene& scene, Punto o, const tolvane_core::Elemento& elemento, const Paleta& paleta,
                     const Vista& vista);
/// The drawing gesture in progress, in the accent colour: the element its release would create.
void pintar_preview(Scene& scene, Punto o, const TolvaneUiState& ui, const Paleta& paleta);
/// The dashed frame around a selected element's board box, 4 pixels out.
void pintar_marco(Scene& scene, Punto o, const tolvane_core::geom::Caja& caja, const Paleta& paleta,
                  const Vista& vista);
/// An arrow from `desde` to `hasta` (board points) with two head strokes; `ancho` in pixels.
void pintar_flecha(Scene& scene, Punto o, Punto desde, Punto hasta, Color color, float ancho,
                   const Vista& vista);
/// A polyline through board points; nothing with fewer than two. `ancho` in pixels.
void pintar_polilinea(Scene& scene, Punto o, std::span<const Punto> puntos, Color color, float ancho,
                      const Vista& vista);
/// The elements at offset (0, 0) and zoom 1.
void pintar_elementos(Scene& scene, Punto o, std::span<const tolvane_core::Elemento> elementos,
                      const Paleta& paleta);
/// The elements under a given view.
void pintar_elementos_en(Scene& scene, Punto o, std::span<const tolvane_core::Elemento> elementos,
                         const Paleta& paleta, const Vista& vista);
}  // namespace tolvane_quorvel
