#pragma once

// Input of the secondary windows, tested against each one's last drawing: drags, hover,
// pointer-move handlers, the scroll chain, clicks and drops. Every message goes to the model;
// the window is drawn again after it.

#include <cstddef>
#include <optional>
#include <utility>

#include "platform/window/events.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_ui/detail/eventloop/helpers/aciertos.hpp"
#include "quorvel_ui/detail/eventloop/input/drag.hpp"
#include "quorvel_ui/detail/eventloop/input/hit_cache.hpp"
#include "quorvel_ui/detail/eventloop/input/puntero.hpp"
#include "quorvel_ui/detail/eventloop/input/rueda.hpp"
#include "quorvel_ui/detail/eventloop/secondary.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"

namespace quorvel_ui::eventloop::input {
/// Draws secondary window `i` again while it exists.
template <RuntimeDeApp R>
void dibujar_secundaria(R& rt, std::size_t i) {
  if (i < rt.secondaries.size()) secondary::render_secondary(rt, i);
}

/// The pointer moved in secondary window `i`: a drag follows it; otherwise the hovered node is
/// tracked and the pointer-move handler under it is called.
template <RuntimeDeApp R>
void secundaria_cursor_moved(R& rt, std::size_t i, const platform::window::event::CursorMoved& moved) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  s.cursor_x = moved.x;
  s.cursor_y = moved.y;
  if (!rt.state) return;
  const float fx = static_cast<float>(moved.x);
  const float fy = static_cast<float>(moved.y);
  if (s.drag) {
    if (auto msg = mover_drag(*s.drag, moved.x, moved.y, rt.state->now())) {
      secondary::dispatch_and_render_secondary(rt, i, std::move(*msg));
    }
    return;
  }
  if (!s.cache) return;
  bool draw = false;
  const auto hovered = hit::hit_test_hover(s.cache->mounted, s.cache->layout, fx, fy);
  if (hovered != s.hovered) {
    s.hovered = hovered;
    draw = true;
  }
  if (const auto j = hit::hit_test_pointer_move(s.cache->mounted, s.cache->layout, fx, fy)) {
    const auto& node = s.cache->mounted.nodes[*j];
    if (const auto rect = s.cache->layout.get(node.layout_node); rect && node.on_pointer_move_at) {
      if (auto msg = (*node.on_pointer_move_at)(fx - rect->x, fy - rect->y, rect->w, rect->h)) {
        rt.dispatch_model(std::move(*msg));
        draw = true;
      }
    }
  }
  if (draw) dibujar_secundaria(rt, i);
}

/// A wheel step in secondary window `i` scrolls the chain under its pointer.
template <RuntimeDeApp R>
void secundaria_wheel(R& rt, std::size_t i, const platform::window::event::MouseWheel& wheel) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  if (!rt.state || !s.cache) return;
  const auto [dx, dy] = normalizar_rueda(wheel);
  const float x = static_cast<float>(s.cursor_x);
  const float y = static_cast<float>(s.cursor_y);
  const auto chain = hit::hit_test_scroll_chain(s.cache->mounted, s.cache->layout, x, y);
  auto messages = hit::consume_scroll_chain(s.cache->mounted, chain, dx, dy);
  for (auto& msg : messages) secondary::dispatch_and_render_secondary(rt, i, std::move(msg));
}

/// The left button pressed in secondary window `i`: a drag starts, or the click is applied.
template <RuntimeDeApp R>
void secundaria_left_press(R& rt, std::size_t i) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  if (!rt.state || !s.cache) return;
  // A drag whose release never came ends before the new press.
  if (auto old = std::exchange(s.drag, std::nullopt)) {
    if (auto msg = terminar_drag(*old, {0, 0})) rt.dispatch_model(std::move(*msg));
  }
  const double x = s.cursor_x;
  const double y = s.cursor_y;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const auto click =
      click_hit_in(s.cache->mounted, s.cache->layout, hit::hit_test_click(s.cache->mounted, s.cache->layout, fx, fy));
  if (!click) return;
  const auto local_click = [&] {
    const auto [lx, ly, w, h] = helpers::argumentos(click->rect, fx, fy);
    return (*click->on_click_at)(lx, ly, w, h);
  };
  if (!click->draggable_velocity && click->draggable_at && click->rect && click->on_click_at) {
    if (auto msg = local_click()) rt.dispatch_model(std::move(*msg));
  }
  if (auto drag = drag_de(*click, x, y)) {
    rt.secondaries[i].drag = std::move(drag);
    dibujar_secundaria(rt, i);
    return;
  }
  if (click->on_click_at && click->rect) {
    if (auto msg = local_click()) secondary::dispatch_and_render_secondary(rt, i, std::move(*msg));
    return;
  }
  if (click->on_click) secondary::dispatch_and_render_secondary(rt, i, *click->on_click);
}

/// The left button released in secondary window `i`: the drag ends, over a drop target first
/// handing it the drag data.
template <RuntimeDeApp R>
void secundaria_left_release(R& rt, std::size_t i) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  if (!rt.state) return;
  auto drag = std::exchange(s.drag, std::nullopt);
  if (!drag) return;
  if (drag->drag_data && s.cache) {
    const auto target = hit::hit_test_drop(s.cache->mounted, s.cache->layout, static_cast<float>(s.cursor_x),
                                           static_cast<float>(s.cursor_y));
    if (target) {
      if (const auto on_drop = s.cache->mounted.nodes[*target].on_drop) {
        if (auto msg = (*on_drop)(*drag->drag_data)) rt.dispatch_model(std::move(*msg));
      }
    }
  }
  if (auto msg = terminar_drag(*drag, velocidad_final(*drag, rt.state->now()))) rt.dispatch_model(std::move(*msg));
  dibujar_secundaria(rt, i);
}
}  // namespace quorvel_ui::eventloop::input
