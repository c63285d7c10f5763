#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "quorvel_compositor/view_types.hpp"
#include "tolvane_core/documento.hpp"
#include "tolvane_core/elemento.hpp"
#include "tolvane_core/tolvane.hpp"
#include "tolvane_quorvel/gesto.hpp"
#include "tolvane_quorvel/herramienta.hpp"
#include "tolvane_quorvel/vista.hpp"

namespace tolvane_quorvel {
/// Canvas pixels within which a press or click hits an element.
inline constexpr float kToleranciaPx = 6;

/// The canvas's input state machine: the view transform, the current tool, ink and width, the
/// selection and the gesture in progress. It turns drags, clicks and wheel steps into gestures the
/// application applies to the replica, which it only reads.
struct TolvaneUiState {
  std::optional<tolvane_core::ElementoId> seleccion{};
  /// A move of the selected element in progress and its accumulated board delta.
  std::optional<std::pair<tolvane_core::ElementoId, tolvane_core::Punto>> moviendo{};
  std::vector<tolvane_core::Punto> puntos{};    ///< board points of the pen stroke in progress
  std::optional<tolvane_core::Punto> inicio{};  ///< board point where the drawing drag started
  /// Current board point of the drawing drag; present exactly while drawing.
  std::optional<tolvane_core::Punto> actual{};
  Vista vista{};
  float grosor = 2.5F;                         ///< stroke width in board units
  std::optional<tolvane_core::Color> tinta{};  ///< absent: the theme's ink
  Herramienta herramienta = Herramienta::Lapiz;

  /// One drag event: (dx, dy) is the pointer movement since the previous event, (px, py) the press
  /// point, both in canvas pixels.
  std::optional<Gesto> aplicar_drag(quorvel_compositor::DragPhase fase, float dx, float dy, float px,
                                    float py, const tolvane_core::Tolvane& replica);
  /// A click at the canvas point (x, y).
  std::optional<Gesto> aplicar_click(float x, float y, const tolvane_core::Tolvane& replica);
  /// A wheel step of vertical amount `dy`, in the toolkit's sign, with the pointer at the canvas point
  /// (x, y): zooms in about it for dy < 0 (the wheel turned away from the user), out for dy > 0.
  std::optional<Gesto> aplicar_scroll(float dy, float x, float y);

  /// The board distance within which a point hits an element at the current zoom.
  float tolerancia() const;

  friend bool operator==(const TolvaneUiState&, const TolvaneUiState&) = default;

 private:
  std::optional<Gesto> terminar_trazado();
};

/// The view that fits every live element of the replica into a canvas of `ancho` × `alto` with a
/// margin of 40 pixels; the initial view for an empty board.
Vista encuadre(const tolvane_core::Tolvane& replica, float ancho, float alto);
}  // namespace tolvane_quorvel
