#pragma once

// The primary window's pointer: left presses (screen click, focus, selection, double tap, long
// press, ripple, click or drag), movement (drags, drop targets, hover, pointer-move handlers),
// releases, the right and middle buttons and the loss of focus.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/diag/fatal.hpp"
#include "platform/window/event_loop.hpp"
#include "platform/window/events.hpp"
#include "quorvel_compositor/render/hit_table.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/eventloop/helpers/aciertos.hpp"
#include "quorvel_ui/detail/eventloop/input/diagnostico.hpp"
#include "quorvel_ui/detail/eventloop/input/drag.hpp"
#include "quorvel_ui/detail/eventloop/input/gestos.hpp"
#include "quorvel_ui/detail/eventloop/input/hit_cache.hpp"
#include "quorvel_ui/detail/eventloop/input/seleccion.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"

namespace quorvel_ui::eventloop::input {
namespace hit = quorvel_compositor::render::hit;

using platform::window::Cursor;

/// Shows `cursor` in the primary window when it is not the one shown.
template <class State>
void poner_cursor(State& st, Cursor cursor) {
  if (cursor == st.puntero.cursor_icon) return;
  st.puntero.cursor_icon = cursor;
  st.window->set_cursor(cursor);
}

/// The cursor the cached tree asks for at (x, y); none without a cache.
template <class State>
Cursor cursor_en(State& st, float x, float y) {
  if (!st.render_cache) return Cursor::Unset;
  return hit::hit_test_cursor(st.render_cache->hits(), st.render_cache->hit_mounted(), x, y)
      .value_or(Cursor::Unset);
}

/// The release velocity of a drag ending now: measured for a velocity drag, else unused.
template <class Msg>
std::pair<float, float> velocidad_final(const DragState<Msg>& drag, Instant now) {
  if (!std::holds_alternative<typename DragHandlerKind<Msg>::ConVelocidad>(drag.kind.tipo)) return {0, 0};
  return compute_drag_velocity(drag.samples, now);
}

/// Ends the drag in progress with no movement and no velocity: the window lost the focus, or a
/// new press came while its release never did.
template <RuntimeDeApp R>
void terminar_drag_en_curso(R& rt) {
  auto& st = *rt.state;
  auto drag = std::exchange(st.puntero.drag, std::nullopt);
  if (!drag) return;
  if (auto msg = terminar_drag(*drag, {0, 0})) rt.dispatch_model(std::move(*msg));
  st.invalidar_render();
  st.window->request_redraw();
}

/// The click node's own handling of a press at (x, y): it starts a drag, or parks or applies its
/// click. `consumed` drops the click (a double tap took the press); `deadline` delays it.
template <RuntimeDeApp R, class Msg>
void aplicar_click(R& rt, const ClickHit<Msg>& hit, double x, double y, bool consumed,
                   std::optional<Instant> deadline) {
  auto& st = *rt.state;
  auto& p = st.puntero;
  const auto park = [&](Msg msg) { p.tap = {std::move(msg), deadline, x, y, false}; };
  const auto local_click = [&]() -> std::optional<Msg> {
    const auto [lx, ly, w, h] = helpers::argumentos(hit.rect, static_cast<float>(x), static_cast<float>(y));
    return (*hit.on_click_at)(lx, ly, w, h);
  };
  if (hit.draggable_velocity) {
    p.drag = drag_de(hit, x, y);
    st.window->request_redraw();
    return;
  }
  if (hit.draggable_at && hit.rect) {
    if (hit.on_click_at) {
      if (auto msg = local_click(); msg && !consumed) {
        if (hit.drag_data || deadline) {
          park(std::move(*msg));
        } else {
          rt.dispatch_model(std::move(*msg));
        }
      }
    }
    p.drag = drag_de(hit, x, y);
    st.window->request_redraw();
    return;
  }
  if (hit.draggable) {
    p.drag = drag_de(hit, x, y);
    if (hit.drag_data && st.render_cache) {
      auto& cache = *st.render_cache;
      const auto target = hit::hit_test_drop(cache.hits(), static_cast<float>(x), static_cast<float>(y));
      if (target != cache.hovered_drop_target) {
        cache.hovered_drop_target = target;
        st.window->request_redraw();
      }
    }
    return;
  }
  if (hit.on_click_at && hit.rect) {
    if (auto msg = local_click(); msg && !consumed) park(std::move(*msg));
    return;
  }
  if (hit.on_click && !consumed) park(*hit.on_click);
}

/// A click released and waiting out the double-tap window is final once a press comes that is
/// not its double tap: it is applied before that press parks a click of its own.
template <RuntimeDeApp R>
void entregar_tap_soltado(R& rt) {
  auto& tap = rt.state->puntero.tap;
  if (!tap.msg || !tap.released) return;
  auto msg = std::move(*tap.msg);
  tap = {};
  rt.dispatch_model(std::move(msg));
}

/// A press on a double-tap target: the second of a double tap resolves the gesture; the first is
/// remembered. Returns whether the press is consumed and its click's deadline.
template <RuntimeDeApp R>
std::pair<bool, std::optional<Instant>> doble_tap(R& rt, double x, double y, Instant now) {
  auto& st = *rt.state;
  auto& p = st.puntero;
  auto target = helpers::double_tap_hit_from_cache(*st.render_cache, static_cast<float>(x), static_cast<float>(y));
  if (!target) return {false, std::nullopt};
  const bool exclusive = target->second;
  if (!double_tap_qualifies(p.last_tap, p.last_tap_x, p.last_tap_y, now, x, y)) {
    p.last_tap = now;
    p.last_tap_x = x;
    p.last_tap_y = y;
    return {false, exclusive ? std::optional(now + kEsperaTapExclusivo) : std::nullopt};
  }
  p.last_tap.reset();
  if (exclusive) p.tap = {};
  if (auto msg = resolver_gesto(target->first)) rt.dispatch_model(std::move(*msg));
  return {exclusive, std::nullopt};
}

/// The left button pressed at the pointer.
template <RuntimeDeApp R>
void handle_left_press(R& rt, platform::window::ActiveLoop&) {
  if (!rt.state) return;
  auto& st = *rt.state;
  auto& p = st.puntero;
  const double x = p.cursor_x;
  const double y = p.cursor_y;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  terminar_drag_en_curso(rt);
  const bool vigente = st.render_cache.has_value();
  build_hit_cache(rt);
  if (click_diag_enabled()) escribir_click_diag(*st.render_cache, x, y, vigente);

  auto& cache = *st.render_cache;
  if (const auto top = hit::hit_test_click(cache.hits(), fx, fy)) {
    if (const auto screen = cache.hit_mounted().nodes[*top].on_press_at) {
      const auto rect = helpers::rect_de(cache, *top);
      auto msg = rect && rect->w > 0.5f ? (*screen)(rect->x, rect->y, rect->w, rect->h) : (*screen)(fx, fy, 0, 0);
      if (!msg) return;
      entregar_tap_soltado(rt);
      p.tap = {std::move(*msg), std::nullopt, x, y, false};
      return;
    }
  }
  if (const auto key = hit::hit_test_focusable(cache.hits(), cache.hit_mounted(), fx, fy); key && key != p.focused) {
    p.focused = key;
    st.invalidar_render();
  }
  empezar_seleccion(rt, fx, fy);

  const Instant now = st.now();
  bool consumed = false;
  std::optional<Instant> deadline;
  if (st.render_cache) std::tie(consumed, deadline) = doble_tap(rt, x, y, now);
  if (st.render_cache) {
    if (auto gesture = helpers::long_press_hit_from_cache(*st.render_cache, fx, fy)) {
      p.long_press.emplace(std::move(*gesture), now + kEsperaLongPress, x, y);
    }
  }
  if (st.render_cache) {
    if (const auto ripple = helpers::ripple_hit_from_cache(*st.render_cache, fx, fy)) {
      const auto& [onda, at] = *ripple;
      st.ripples.trigger(onda.key, at[0], at[1], onda.color, onda.duration, now);
      st.invalidar_render();
      st.window->request_redraw();
    }
  }
  entregar_tap_soltado(rt);
  // An earlier step may have invalidated the cache: the click is then looked up on a tree made
  // for this press alone.
  using Msg = typename std::decay_t<decltype(st)>::Msg;
  std::optional<ClickHit<Msg>> click;
  if (st.render_cache) {
    click = lookup_click_hit(*st.render_cache, fx, fy);
  } else {
    auto tree = arbol_de_ventana(rt, false);
    click = lookup_click_hit(tree, fx, fy);
  }
  if (click) aplicar_click(rt, *click, x, y, consumed, deadline);
}

/// The left button released.
template <RuntimeDeApp R>
void handle_left_release(R& rt, platform::window::ActiveLoop&) {
  if (!rt.state) return;
  auto& st = *rt.state;
  auto& p = st.puntero;
  const float fx = static_cast<float>(p.cursor_x);
  const float fy = static_cast<float>(p.cursor_y);
  const Instant now = st.now();
  if (p.forced_cursor != Cursor::Unset) {
    p.forced_cursor = Cursor::Unset;
    poner_cursor(st, cursor_en(st, fx, fy));
  }
  p.long_press.reset();
  p.handed_out = false;
  if (p.tap.msg) {
    if (p.tap.deadline && *p.tap.deadline > now) {
      p.tap.released = true;
    } else {
      auto msg = std::move(*p.tap.msg);
      p.tap = {};
      rt.dispatch_model(std::move(msg));
    }
  }
  terminar_seleccion(rt, fx, fy);
  auto drag = std::exchange(p.drag, std::nullopt);
  if (!drag) return;
  if (drag->drag_data) {
    build_hit_cache(rt);
    auto& cache = *st.render_cache;
    if (const auto target = hit::hit_test_drop(cache.hits(), fx, fy)) {
      if (const auto on_drop = cache.hit_mounted().nodes[*target].on_drop) {
        if (auto msg = (*on_drop)(*drag->drag_data)) rt.dispatch_model(std::move(*msg));
      }
    }
  }
  if (auto msg = terminar_drag(*drag, velocidad_final(*drag, now))) rt.dispatch_model(std::move(*msg));
  st.invalidar_render();
  st.window->request_redraw();
}

/// Whether a window point lies outside the window.
template <class State>
bool fuera_de_ventana(const State& st, double x, double y) {
  const auto size = st.window->inner_size_physical();
  return x < 0 || y < 0 || x >= size.width || y >= size.height;
}

/// A pointer move during a drag: the drag's handler, drop targets and their drop-hover message,
/// the drag-and-drop cursor, and a payload of files leaving the window.
template <RuntimeDeApp R>
void mover_drag(R& rt, double x, double y) {
  auto& st = *rt.state;
  auto& p = st.puntero;
  auto& drag = *p.drag;
  const Instant now = st.now();
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  if (auto msg = mover_drag(drag, x, y, now)) {
    rt.update_model(std::move(*msg));
    st.window->request_redraw();
  }
  using Msg = typename std::decay_t<decltype(st)>::Msg;
  std::optional<Msg> drop_hover;
  bool redraw = false;
  if (drag.drag_data) {
    std::optional<std::size_t> target;
    if (st.render_cache) {
      target = hit::hit_test_drop(st.render_cache->hits(), fx, fy);
      if (target != st.render_cache->hovered_drop_target) {
        st.render_cache->hovered_drop_target = target;
        redraw = true;
      }
    }
    if (!target) {
      drag.drop_hover_start.reset();
      drag.drop_hover_target.reset();
    } else if (!drag.drop_hover_start || drag.drop_hover_target != target) {
      drag.drop_hover_start = now;
      drag.drop_hover_target = target;
      drag.drop_hover_fired = false;
    } else if (!drag.drop_hover_fired && now - *drag.drop_hover_start >= kEsperaDropHover) {
      drag.drop_hover_fired = true;
      drop_hover = st.render_cache->hit_mounted().nodes[*target].on_hover;
    }
    const Cursor cursor = st.teclado.modifiers.ctrl ? Cursor::Copy
                          : target                  ? Cursor::Grabbing
                                                    : Cursor::NoDrop;
    if (cursor != p.forced_cursor) {
      p.forced_cursor = cursor;
      poner_cursor(st, cursor);
    }
    drag.over_drop_target = target.has_value();
    redraw = redraw || drag.payload != nullptr;
  }
  if (!p.handed_out && drag.payload && !drag.payload->datos.empty() && fuera_de_ventana(st, x, y)) {
    // Nothing on this platform takes a drag out of the window: the files stay inside.
    quorvel_hal::aviso::escribir("quorvel: arrastre entregado al compositor — {} archivo(s)", drag.payload->datos.size());
    quorvel_hal::aviso::escribir("quorvel: …pero no hay puente (¿X11?), se queda adentro");
    p.handed_out = true;
    drag.payload.reset();
    p.forced_cursor = Cursor::Unset;
    poner_cursor(st, Cursor::Unset);
    redraw = true;
  }
  if (drop_hover) rt.update_model(std::move(*drop_hover));
  if (drop_hover || redraw) st.window->request_redraw();
}

/// A pointer move while selecting: the selection follows the pointer, or waits for the next
/// frame when no tree is cached.
template <RuntimeDeApp R>
void seguir_seleccion(R& rt) {
  auto& st = *rt.state;
  auto& p = st.puntero;
  if (!p.seleccion || !p.seleccion->selecting) return;
  if (!st.render_cache) {
    p.pending_move = true;
    return;
  }
  extender_seleccion(rt, static_cast<float>(p.cursor_x), static_cast<float>(p.cursor_y));
}

/// The steps of a pointer move without a drag that read the tree: hover targets, the cursor and
/// pointer-move handlers. When the tree is not cached, or a hover change dropped it, they wait
/// for the next frame.
template <RuntimeDeApp R>
void mover_sobre_arbol(R& rt) {
  auto& st = *rt.state;
  auto& p = st.puntero;
  const float fx = static_cast<float>(p.cursor_x);
  const float fy = static_cast<float>(p.cursor_y);
  if (p.drag) return;
  if (!st.render_cache) {
    p.pending_move = true;
    return;
  }
  auto& cache = *st.render_cache;
  const auto hovered = hit::hit_test_hover(cache.hits(), fx, fy);
  poner_cursor(st, cursor_en(st, fx, fy));
  if (hovered != p.hovered) {
    using Msg = typename std::decay_t<decltype(st)>::Msg;
    const auto& nodes = cache.hit_mounted().nodes;
    std::optional<Msg> leave;
    std::optional<Msg> enter;
    if (p.hovered && *p.hovered < nodes.size()) leave = nodes[*p.hovered].on_pointer_leave;
    if (hovered) enter = nodes[*hovered].on_pointer_enter;
    p.hovered = hovered;
    st.invalidar_render();
    st.window->request_redraw();
    if (leave) rt.dispatch_model(std::move(*leave));
    if (enter) rt.dispatch_model(std::move(*enter));
    p.pending_move = true;
    return;
  }
  if (const auto i = hit::hit_test_pointer_move(cache.hits(), fx, fy)) {
    const auto rect = helpers::rect_de(cache, *i);
    if (const auto handler = cache.hit_mounted().nodes[*i].on_pointer_move_at; handler && rect) {
      if (auto msg = (*handler)(fx - rect->x, fy - rect->y, rect->w, rect->h)) rt.dispatch_model(std::move(*msg));
    }
  }
}

/// The pointer moved to (x, y).
template <RuntimeDeApp R>
void on_cursor_moved(R& rt, platform::window::ActiveLoop&,
                     const platform::window::event::CursorMoved& moved) {
  auto& st = *rt.state;
  auto& p = st.puntero;
  p.cursor_x = moved.x;
  p.cursor_y = moved.y;
  if (!st.model) platform::diag::fatal("model");
  const double x = moved.x;
  const double y = moved.y;
  seguir_seleccion(rt);
  if (p.long_press && distancia(p.long_press->x, p.long_press->y, x, y) > kDistanciaLongPress) p.long_press.reset();
  // A click already released only waits out the double-tap window: moving away keeps it.
  if (p.tap.msg && !p.tap.released && distancia(p.tap.x, p.tap.y, x, y) > kDistanciaTap) p.tap = {};
  if (p.right_click && distancia(p.right_click->x, p.right_click->y, x, y) > kDistanciaTap) p.right_click.reset();
  if (p.drag) mover_drag(rt, x, y);
  mover_sobre_arbol(rt);
}

/// After a full frame: a pointer move that came while no tree was cached is caught up with.
template <RuntimeDeApp R>
void tras_frame(R& rt) {
  if (!std::exchange(rt.state->puntero.pending_move, false)) return;
  seguir_seleccion(rt);
  mover_sobre_arbol(rt);
}

/// The window lost the keyboard focus: a drag in progress ends.
template <RuntimeDeApp R>
void on_focus_lost(R& rt) {
  terminar_drag_en_curso(rt);
}

/// The right button pressed: the right-click target's message waits for the release.
template <RuntimeDeApp R>
void handle_right_press(R& rt, platform::window::ActiveLoop&) {
  if (!rt.state) return;
  auto& st = *rt.state;
  auto& p = st.puntero;
  const float fx = static_cast<float>(p.cursor_x);
  const float fy = static_cast<float>(p.cursor_y);
  build_hit_cache(rt);
  auto& cache = *st.render_cache;
  const auto i = hit::hit_test_right_click(cache.hits(), fx, fy);
  if (!i) return;
  const auto& node = cache.hit_mounted().nodes[*i];
  const auto rect = helpers::rect_de(cache, *i);
  const auto [lx, ly, w, h] = helpers::argumentos(rect, fx, fy);
  using Msg = typename std::decay_t<decltype(st)>::Msg;
  std::optional<Msg> msg;
  if (node.on_right_click_window) {
    msg = (*node.on_right_click_window)(fx, fy, w, h);
  } else if (node.on_right_click_at) {
    msg = (*node.on_right_click_at)(lx, ly, w, h);
  } else {
    msg = node.on_right_click;
  }
  if (msg) p.right_click = {std::move(*msg), p.cursor_x, p.cursor_y};
}

/// The right button released: a parked right click is applied.
template <RuntimeDeApp R>
void handle_right_release(R& rt, platform::window::ActiveLoop&) {
  if (!rt.state) return;
  auto pending = std::exchange(rt.state->puntero.right_click, std::nullopt);
  if (pending && pending->msg) rt.dispatch_model(std::move(*pending->msg));
}

/// The middle button pressed: the middle-click target's message is applied at once.
template <RuntimeDeApp R>
void handle_middle_press(R& rt, platform::window::ActiveLoop&) {
  if (!rt.state) return;
  auto& st = *rt.state;
  build_hit_cache(rt);
  auto& cache = *st.render_cache;
  const auto i = hit::hit_test_middle_click(cache.hits(), static_cast<float>(st.puntero.cursor_x),
                                            static_cast<float>(st.puntero.cursor_y));
  if (!i) return;
  if (auto msg = cache.hit_mounted().nodes[*i].on_middle_click) rt.dispatch_model(std::move(*msg));
}
}  // namespace quorvel_ui::eventloop::input
