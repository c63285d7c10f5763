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
/// The document's live texts for screen readers: under one root, a node for each in key order,
/// named by its text and placed as the canvas draws it at the zoom about the board's origin (its
/// box's width an estimate); none without texts. Kept while the revision and the zoom stay.
std::shared_ptr<const quorvel_wire_escena::accesible::ArbolAccesible> textos_accesibles(
    const tolvane_core::Documento& doc, float zoom);
/// The canvas painter: every live element (the texts over the others), the gesture preview and
/// the selection frame, clipped to the canvas. It keeps its own copy of what it draws.
quorvel_compositor::PainterFn pintor_lienzo(const tolvane_core::Documento& doc, const TolvaneUiState& ui,
                                            const Paleta& paleta);
}  // namespace detail

/// The canvas: one node filling its parent that paints the board, texts included, and reports
/// input through `cables`. Its one child, placed by the offset and of no size, carries the
/// board's texts for screen readers. Rebuilt on every redraw; an unchanged board costs it nothing.
template <class Msg>
quorvel_compositor::View<Msg> lienzo_view(const tolvane_core::Documento& doc, const TolvaneUiState& ui,
                                          const Paleta& paleta, const Cables<Msg>& cables) {
  using quorvel_compositor::DragPhase;
  using V = quorvel_compositor::View<Msg>;
  using platform::boxlayout::Dimension;
  using platform::boxlayout::LengthPercentageAuto;

  std::vector<V> hijos;
  if (auto arbol = detail::textos_accesibles(doc, ui.vista.zoom)) {
    const Vista v = ui.vista.en_pixeles();
    quorvel_compositor::Style estilo;
    estilo.position = platform::boxlayout::Position::Absolute;
    estilo.inset.left = LengthPercentageAuto::length(v.offset.x);
    estilo.inset.top = LengthPercentageAuto::length(v.offset.y);
    hijos.push_back(V(std::move(estilo)).rare_with([&](auto& r) { r.a11y_tree = std::move(arbol); }));
  }

  quorvel_compositor::Style estilo;
  estilo.size = {Dimension::percent(100), Dimension::percent(100)};
  V view = V(std::move(estilo))
               .background(paleta.fondo)
               .role(quorvel_compositor::Role::Group)
               .aria_label("lienzo")
               .clip(true)
               .paint_with(detail::pintor_lienzo(doc, ui, paleta))
               .children(std::move(hijos));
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
