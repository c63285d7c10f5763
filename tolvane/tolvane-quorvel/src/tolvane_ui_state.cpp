/*
 * Turns pointer input given in canvas pixels into gestures on the board, according to the active
 * tool. A drag builds up state over its Move events, in moviendo for an element being displaced or
 * in inicio, actual and puntos for a shape being drawn, and the event that ends it takes that
 * state out and returns the gesture. The board is read for hit tests and boxes but not changed
 * here; the selection and the view are changed directly.
 */
#include "tolvane_quorvel/tolvane_ui_state.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tolvane_core/geom.hpp"

namespace tolvane_quorvel {
namespace {
using quorvel_compositor::DragPhase;
using tolvane_core::Punto;

/// Below this many canvas pixels between its ends, a drag with fewer than 3 points is no element.
constexpr float kArrastreMinimoPx = 3;
/// Margin, in canvas pixels, that the fitted board keeps from each side of the canvas.
constexpr float kMargenEncuadre = 40;

/// The box spanned by two board points, at least one unit wide and high: (origin, size).
std::pair<Punto, tolvane_core::Tamano> caja_entre(Punto a, Punto b) {
  // Ends (10, 5) and (4, 5) give origin (4, 5) and size (6, 1), so a level or upright drag still
  // has an area.
  return {{std::min(a.x, b.x), std::min(a.y, b.y)},
          {std::max(std::fabs(a.x - b.x), 1.0F), std::max(std::fabs(a.y - b.y), 1.0F)}};
}
}  // namespace

// Dividing by the zoom turns pixels into board units, so the reach on screen stays the same at any
// zoom above 0.01.
float TolvaneUiState::tolerancia() const { return kToleranciaPx / std::max(vista.zoom, 0.01F); }

std::optional<Gesto> TolvaneUiState::aplicar_drag(DragPhase fase, float dx, float dy, float px, float py,
                                                  const tolvane_core::Tolvane& replica) {
  const Punto m{dx / vista.zoom, dy / vista.zoom};
  const bool moviendose = fase == DragPhase::Move;
  switch (herramienta) {
    case Herramienta::Seleccion: {
      if (moviendose) {
        if (moviendo) {
          moviendo->second.x += m.x;
          moviendo->second.y += m.y;
          return std::nullopt;
        }
        // On a miss moviendo stays empty and the next Move tests again; on a hit it starts at m,
        // so this event's step counts.
        const Punto b = vista.a_tablero(px, py);
        if (const auto id = replica.elemento_en(b.x, b.y, tolerancia())) {
          seleccion = id;
          moviendo = std::pair{*id, m};
        }
        return std::nullopt;
      }
      const auto terminado = std::exchange(moviendo, std::nullopt);
      if (!terminado) return std::nullopt;
      const Punto d = terminado->second;
      // Steps that cancel out, such as (3, 0) and (-3, 0), make no gesture; the negated test also
      // turns NaN away.
      if (!(std::fabs(d.x) + std::fabs(d.y) > 0)) return std::nullopt;
      return gesto::Mover{.id = terminado->first, .dx = d.x, .dy = d.y};
    }
    case Herramienta::Mano:
      if (moviendose) vista.offset = {vista.offset.x + dx, vista.offset.y + dy};
      return gesto::Vista{};
    case Herramienta::Lapiz:
    case Herramienta::Flecha:
    case Herramienta::Rectangulo:
    case Herramienta::Elipse: {
      if (!moviendose) return terminar_trazado();
      // Later points add up from actual; px and py place just the first.
      Punto base;
      if (actual) {
        base = *actual;
      } else {
        base = vista.a_tablero(px, py);
        inicio = base;
        if (herramienta == Herramienta::Lapiz) puntos.push_back(base);
      }
      actual = Punto{base.x + m.x, base.y + m.y};
      if (herramienta == Herramienta::Lapiz) puntos.push_back(*actual);
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

std::optional<Gesto> TolvaneUiState::terminar_trazado() {
  auto trazo = std::exchange(puntos, {});
  const auto desde = std::exchange(inicio, std::nullopt);
  const auto hasta = std::exchange(actual, std::nullopt);
  if (!desde || !hasta) return std::nullopt;
  const Punto v{desde->x - hasta->x, desde->y - hasta->y};
  // The length is measured on screen: 1 unit at zoom 2 is 2 pixels and is dropped. Two Moves of
  // the pencil give 3 points, which keeps a closed loop whose ends meet.
  if (vista.zoom * std::sqrt(v.x * v.x + v.y * v.y) < kArrastreMinimoPx && trazo.size() < 3)
    return std::nullopt;
  switch (herramienta) {
    case Herramienta::Lapiz:
      return gesto::Nuevo{tolvane_core::Trazo{.puntos = std::move(trazo), .color = tinta, .grosor = grosor}};
    case Herramienta::Flecha:
      return gesto::Nuevo{
          tolvane_core::Flecha{.desde = *desde, .hasta = *hasta, .color = tinta, .grosor = grosor}};
    case Herramienta::Rectangulo: {
      const auto [origen, tamano] = caja_entre(*desde, *hasta);
      return gesto::Nuevo{
          tolvane_core::Rectangulo{.origen = origen, .tamano = tamano, .color = tinta, .grosor = grosor}};
    }
    default: {
      const auto [origen, tamano] = caja_entre(*desde, *hasta);
      // Corners (0, 0) and (10, 4) give centre (5, 2) and radii (5, 2).
      const Punto r{tamano.w / 2, tamano.h / 2};
      return gesto::Nuevo{tolvane_core::Elipse{
          .centro = {origen.x + r.x, origen.y + r.y}, .radios = r, .color = tinta, .grosor = grosor}};
    }
  }
}

std::optional<Gesto> TolvaneUiState::aplicar_click(float x, float y, const tolvane_core::Tolvane& replica) {
  const Punto p = vista.a_tablero(x, y);
  if (herramienta == Herramienta::Texto) return gesto::EmpezarTexto{p};
  if (herramienta != Herramienta::Seleccion) return std::nullopt;
  // A click on an empty place clears the selection, and that too is reported.
  seleccion = replica.elemento_en(p.x, p.y, tolerancia());
  return gesto::Seleccionar{seleccion};
}

std::optional<Gesto> TolvaneUiState::aplicar_scroll(float dy, float x, float y) {
  if (dy == 0) return std::nullopt;
  // The toolkit's sign: a wheel turned away from the user is negative, and zooms in, as the
  // toolkit's own Ctrl+wheel zoom does.
  vista.zoom_en(x, y, dy < 0 ? 1.12F : 1 / 1.12F);
  return gesto::Vista{};
}

Vista encuadre(const tolvane_core::Tolvane& replica, float ancho, float alto) {
  bool alguno = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& [id, elemento] : replica.doc.iter()) {
    const auto c = tolvane_core::geom::caja(elemento);
    if (!alguno) {
      x0 = c.x, y0 = c.y, x1 = c.x + c.w, y1 = c.y + c.h;
      alguno = true;
      continue;
    }
    // fmin and fmax pass over a NaN when the other value is a number.
    x0 = std::fmin(x0, c.x), y0 = std::fmin(y0, c.y);
    x1 = std::fmax(x1, c.x + c.w), y1 = std::fmax(y1, c.y + c.h);
  }
  if (!alguno) return Vista{};
  return Vista::encuadrar({.x = x0, .y = y0, .w = x1 - x0, .h = y1 - y0}, ancho, alto, kMargenEncuadre);
}
}  // namespace tolvane_quorvel
