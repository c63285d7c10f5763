#pragma once

// Selecting text with the left button: a press on selectable text starts a selection, moves
// extend it, the release finishes it; the selected text is published for the whole process.

#include <optional>

#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/eventloop/helpers.hpp"
#include "quorvel_ui/detail/eventloop/helpers/seleccion.hpp"
#include "quorvel_ui/detail/eventloop/input/hit_cache.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"
#include "quorvel_ui/detail/seleccion.hpp"

namespace quorvel_ui::eventloop::input {
/// A press at (x, y): starts a selection on the selectable text under it, or clears the selection
/// there is.
template <RuntimeDeApp R>
void empezar_seleccion(R& rt, float x, float y) {
  auto& st = *rt.state;
  auto& seleccion = st.puntero.seleccion;
  const auto node = st.render_cache ? helpers::selectable_hit_from_cache(*st.render_cache, x, y) : std::nullopt;
  if (!node && !seleccion) return;
  if (node) {
    const auto layout = helpers::build_selectable_layout(*st.typesetter, node->text, node->rect.w);
    const auto caret = layout.hit_test(x - node->rect.x, y - node->rect.y);
    seleccion = TextSelection{{caret, caret}, node->key, true};
  } else {
    seleccion.reset();
  }
  publicar_seleccion(std::nullopt);
  st.invalidar_render();
  st.window->request_redraw();
}

/// Moves the focus of the selection to the text position under (x, y), when its node is in the
/// render cache (which must exist); true when the selection changed.
template <RuntimeDeApp R>
bool ajustar_seleccion(R& rt, float x, float y) {
  auto& st = *rt.state;
  auto& sel = *st.puntero.seleccion;
  const auto node = helpers::selectable_by_key(*st.render_cache, sel.node_key);
  if (!node) return false;
  const auto layout = helpers::build_selectable_layout(*st.typesetter, node->text, node->rect.w);
  const auto extended = layout.extend_to_point(sel.seleccion, x - node->rect.x, y - node->rect.y);
  const bool changed = extended.anchor != sel.seleccion.anchor || extended.focus != sel.seleccion.focus;
  sel.seleccion = extended;
  return changed;
}

/// A click that left the selection empty on text marked so selects the whole text; true when it did.
template <RuntimeDeApp R>
bool seleccionar_entera(R& rt) {
  auto& sel = *rt.state->puntero.seleccion;
  const auto [start, end] = sel.seleccion.range();
  if (start != end) return false;
  const auto node = helpers::selectable_by_key(*rt.state->render_cache, sel.node_key);
  if (!node || !node->whole_on_click || node->text.text.empty()) return false;
  sel.seleccion = {.anchor = {.index = 0},
                   .focus = {.index = node->text.text.size(), .affinity = platform::textlayout::Affinity::Upstream}};
  return true;
}

/// A pointer move while selecting, with the render cache present: the selection follows the
/// pointer and its text is published. Only a changed selection asks for a new frame.
template <RuntimeDeApp R>
void extender_seleccion(R& rt, float x, float y) {
  auto& st = *rt.state;
  const bool changed = ajustar_seleccion(rt, x, y);
  publicar_seleccion(helpers::texto_de_seleccion(*st.render_cache, *st.puntero.seleccion));
  if (!changed) return;
  st.invalidar_render();
  st.window->request_redraw();
}

/// The release: the selection ends at the release point and its text is published. The tree is
/// rebuilt when no frame came since the last move, so moves made in between are not lost.
template <RuntimeDeApp R>
void terminar_seleccion(R& rt, float x, float y) {
  auto& st = *rt.state;
  if (!st.puntero.seleccion) return;
  bool changed = false;
  if (st.puntero.seleccion->selecting) {
    build_hit_cache(rt);
    changed = ajustar_seleccion(rt, x, y) || seleccionar_entera(rt);
    st.puntero.seleccion->selecting = false;
  }
  publicar_seleccion(st.render_cache ? helpers::texto_de_seleccion(*st.render_cache, *st.puntero.seleccion)
                                     : std::nullopt);
  if (!changed) return;
  st.invalidar_render();
  st.window->request_redraw();
}
}  // namespace quorvel_ui::eventloop::input
