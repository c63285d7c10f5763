#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_compositor/view.hpp"
#include "tolvane_core/documento.hpp"
#include "tolvane_quorvel/pintura.hpp"
#include "tolvane_quorvel/tolvane_ui_state.hpp"

namespace tolvane_quorvel {
/// What the canvas reports, each callback optional; coordinates are canvas-local pixels.
template <class Msg>
struct Cables {
  /// Phase, movement since the previous event, press point.
  std::shared_ptr<const std::function<Msg(quorvel_compositor::DragPhase, float, float, float, float)>> drag{};
  std::shared_ptr<const std::function<Msg(float, float)>> click{};
  /// Horizontal and vertical wheel amounts.
  std::shared_ptr<const std::function<Msg(float, float)>> scroll{};
  /// Pointer position.
  std::shared_ptr<const std::function<Msg(float, float)>> mover{};
};

namespace detail {
/// One text element as the canvas shows it: a text view at a canvas-local position.
struct TextoEnLienzo {
  std::string texto{};
  float tamano = 0;  ///< font size in pixels
  Color color{};
  float x = 0;  ///< left edge
  float y = 0;  ///< top edge
  friend bool operator==(const TextoEnLienzo&, const TextoEnLienzo&) = default;
};

/// The document's live texts in key order, placed by the view.
std::vector<TextoEnLienzo> textos_del_lienzo(const tolvane_core::Documento& doc, const Vista& vista,
                                             const Paleta& paleta);
/// The canvas painter: every live element, the gesture preview and the selection frame, clipped to
/// the canvas. It keeps its own copy of what it draws.
quorvel_compositor::PainterFn pintor_lienzo(const tolvane_core::Documento& doc, const TolvaneUiState& ui,
                                            const Paleta& paleta);
}  // namespace detail

/// The canvas: one node filling its parent that paints the board, shows its texts as child text
/// views and reports input through `cables`. Rebuilt on every redraw.
template <class Msg>
quorvel_compositor::View<Msg> lienzo_view(const tolvane_core::Documento& doc, const TolvaneUiState& ui,
                                          const Paleta& paleta, const Cables<Msg>& cables) {
  using quorvel_compositor::DragPhase;
  using V = quorvel_compositor::View<Msg>;
  using platform::boxlayout::Dimension;
  using platform::boxlayout::LengthPercentageAuto;

  std::vector<V> textos;
  for (auto& t : detail::textos_del_lienzo(doc, ui.vista, paleta)) {
    quorvel_compositor::Style estilo;
    estilo.position = platform::boxlayout::Position::Absolute;
    estilo.inset.left = LengthPercentageAuto::length(t.x);
    estilo.inset.top = LengthPercentageAuto::length(t.y);
    // A board text keeps its lines wherever the view puts it, also near the canvas's right edge.
    textos.push_back(V(std::move(estilo))
                         .text_aligned(std::move(t.texto), t.tamano, t.color, 0)
                         .text_with([](quorvel_compositor::TextSpec& s) { s.no_wrap = true; }));
  }

  quorvel_compositor::Style estilo;
  estilo.size = {Dimension::percent(100), Dimension::percent(100)};
  V view = V(std::move(estilo))
               .background(paleta.fondo)
               .role(quorvel_compositor::Role::Group)
               .aria_label("lienzo")
               .clip(true)
               .paint_with(detail::pintor_lienzo(doc, ui, paleta))
               .children(std::move(textos));
  if (cables.drag) {
    view = std::move(view).draggable_at(
        [f = cables.drag](DragPhase fase, float dx, float dy, float px, float py) -> std::optional<Msg> {
          return (*f)(fase, dx, dy, px, py);
        });
  }
  if (cables.click) {
    view = std::move(view).on_click_at(
        [f = cables.click](float x, float y, float, float) -> std::optional<Msg> { return (*f)(x, y); });
  }
  if (cables.scroll) {
    view = std::move(view).on_scroll(
        [f = cables.scroll](float dx, float dy) -> std::optional<Msg> { return (*f)(dx, dy); });
  }
  if (cables.mover) {
    view = std::move(view).on_pointer_move_at(
        [f = cables.mover](float x, float y, float, float) -> std::optional<Msg> { return (*f)(x, y); });
  }
  return view;
}
}  // namespace tolvane_quorvel
