#pragma once

// Secondary windows: their frames, drawn with the primary window's device and renderer; their
// input, tested against each one's last drawing (drags, hover, pointer-move handlers, the scroll
// chain, clicks and drops), every message going to the model and the window drawn again after
// it; and the rebuild of the whole GPU stack after the device was lost.

#include <cstddef>
#include <optional>
#include <source_location>
#include <utility>

#include <fmt/format.h>

#include "platform/diag/fatal.hpp"
#include "platform/window/events.hpp"
#include "quorvel_compositor/render/capas.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/rango.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/hal.hpp"
#include "quorvel_hal/window_surface.hpp"
#include "quorvel_raster/renderer.hpp"
#include "quorvel_ui/detail/eventloop/helpers.hpp"
#include "quorvel_ui/detail/eventloop/helpers/aciertos.hpp"
#include "quorvel_ui/detail/eventloop/input/drag.hpp"
#include "quorvel_ui/detail/eventloop/input/hit_cache.hpp"
#include "quorvel_ui/detail/eventloop/input/puntero.hpp"
#include "quorvel_ui/detail/eventloop/input/rueda.hpp"
#include "quorvel_ui/detail/eventloop/present.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"
#include "quorvel_ui/detail/runtime_state.hpp"

namespace quorvel_ui::eventloop::secondary {
inline constexpr const char* kEtiquetaEncoder = "quorvel-ui-sec-gpu";

/// Draws secondary window `index` of `rt.secondaries`: its own view, mounted, laid out and painted
/// whole, rasterised with the primary renderer. No retained frames, filters or over layers here.
template <RuntimeDeApp R>
void render_secondary(R& rt, std::size_t index) {
  namespace hit = quorvel_compositor::render::hit;
  using quorvel_hal::SurfaceErrorKind;
  if (!rt.state) return;
  auto& st = *rt.state;
  auto& sec = rt.secondaries[index];
  auto view = rt.app.view_secondary(rt.model());
  auto acquired = sec.surface.acquire();
  if (!acquired) {
    switch (acquired.error().kind) {
      case SurfaceErrorKind::Occluded:
        break;
      case SurfaceErrorKind::DeviceLost:
        // The primary frame finds the loss too; the rebuild follows it.
        sec.window->request_redraw();
        st.device_lost = true;
        st.window->request_redraw();
        break;
      default:
        sec.surface.resize(sec.surface.config().width, sec.surface.config().height);
        sec.window->request_redraw();
        break;
    }
    return;
  }
  quorvel_hal::Frame frame = std::move(*acquired);
  const float fw = static_cast<float>(frame.width);
  const float fh = static_cast<float>(frame.height);
  sec.layout_tree.clear();
  auto mounted = quorvel_compositor::render::montaje::mount(sec.layout_tree, std::move(view));
  auto layout = helpers::lay_out(sec.layout_tree, mounted, fw, fh, *sec.typesetter, std::nullopt,
                                        "layout secundario");
  const float cx = static_cast<float>(sec.cursor_x);
  const float cy = static_cast<float>(sec.cursor_y);
  const auto hovered = hit::hit_test_hover(mounted, layout, cx, cy);
  const auto drop_target =
      sec.drag && sec.drag->drag_data ? hit::hit_test_drop(mounted, layout, cx, cy) : std::nullopt;
  sec.scene.reset();
  platform::vector::geom::Affine identity;
  quorvel_compositor::render::rango::paint_range(sec.scene, mounted, layout, *sec.typesetter, hovered,
                                                 drop_target, 0, mounted.nodes.size(), identity);
  if (auto rendered = st.renderer.render(st.hal, sec.scene, frame, redraw::kBase); !rendered) {
    quorvel_hal::aviso::escribir("render secundario error: {}", quorvel_raster::to_string(rendered.error()));
  }
  auto encoder = st.hal.device.create_command_encoder(kEtiquetaEncoder);
  if (quorvel_compositor::render::capas::paint_gpu(mounted, layout, st.hal.device, st.hal.queue, encoder,
                                                   frame.a_view, frame.width, frame.height)) {
    st.hal.queue.submit({encoder.finish()});
  }
  notificar_present(*sec.window);
  sec.surface.present(std::move(frame), st.hal);
  sec.cache = SecRenderCache<typename R::Msg>{std::move(mounted), std::move(layout)};
}

/// A message from a secondary window's input: applied, then that window drawn if it is still open.
template <RuntimeDeApp R>
void dispatch_and_render_secondary(R& rt, std::size_t index, typename R::Msg msg,
                                   std::source_location donde = std::source_location::current()) {
  rt.dispatch_model(std::move(msg), donde);
  if (index < rt.secondaries.size()) render_secondary(rt, index);
}

/// Draws secondary window `i` again while it exists.
template <RuntimeDeApp R>
void render_if_open(R& rt, std::size_t i) {
  if (i < rt.secondaries.size()) render_secondary(rt, i);
}

/// The pointer moved in secondary window `i`: a drag follows it; otherwise the hovered node is
/// tracked and the pointer-move handler under it is called.
template <RuntimeDeApp R>
void on_cursor_moved(R& rt, std::size_t i, const platform::window::event::CursorMoved& moved) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  s.cursor_x = moved.x;
  s.cursor_y = moved.y;
  if (!rt.state) return;
  const float fx = static_cast<float>(moved.x);
  const float fy = static_cast<float>(moved.y);
  if (s.drag) {
    if (auto msg = input::mover_drag(*s.drag, moved.x, moved.y, rt.state->now())) {
      dispatch_and_render_secondary(rt, i, std::move(*msg));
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
  if (draw) render_if_open(rt, i);
}

/// A wheel step in secondary window `i` scrolls the chain under its pointer.
template <RuntimeDeApp R>
void on_wheel(R& rt, std::size_t i, const platform::window::event::MouseWheel& wheel) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  if (!rt.state || !s.cache) return;
  const auto [dx, dy] = input::normalizar_rueda(wheel);
  const float x = static_cast<float>(s.cursor_x);
  const float y = static_cast<float>(s.cursor_y);
  const auto chain = hit::hit_test_scroll_chain(s.cache->mounted, s.cache->layout, x, y);
  auto messages = hit::consume_scroll_chain(s.cache->mounted, chain, dx, dy);
  for (auto& msg : messages) dispatch_and_render_secondary(rt, i, std::move(msg));
}

/// The left button pressed in secondary window `i`: a drag starts, or the click is applied.
template <RuntimeDeApp R>
void handle_left_press(R& rt, std::size_t i) {
  namespace hit = quorvel_compositor::render::hit;
  auto& s = rt.secondaries[i];
  if (!rt.state || !s.cache) return;
  // A drag whose release never came ends before the new press.
  if (auto old = std::exchange(s.drag, std::nullopt)) {
    if (auto msg = input::terminar_drag(*old, {0, 0})) rt.dispatch_model(std::move(*msg));
  }
  const double x = s.cursor_x;
  const double y = s.cursor_y;
  const float fx = static_cast<float>(x);
  const float fy = static_cast<float>(y);
  const auto click = input::click_hit_in(s.cache->mounted, s.cache->layout,
                                         hit::hit_test_click(s.cache->mounted, s.cache->layout, fx, fy));
  if (!click) return;
  const auto local_click = [&] {
    const auto [lx, ly, w, h] = helpers::argumentos(click->rect, fx, fy);
    return (*click->on_click_at)(lx, ly, w, h);
  };
  if (!click->draggable_velocity && click->draggable_at && click->rect && click->on_click_at) {
    if (auto msg = local_click()) rt.dispatch_model(std::move(*msg));
  }
  if (auto drag = input::drag_de(*click, x, y)) {
    rt.secondaries[i].drag = std::move(drag);
    render_if_open(rt, i);
    return;
  }
  if (click->on_click_at && click->rect) {
    if (auto msg = local_click()) dispatch_and_render_secondary(rt, i, std::move(*msg));
    return;
  }
  if (click->on_click) dispatch_and_render_secondary(rt, i, *click->on_click);
}

/// The left button released in secondary window `i`: the drag ends, over a drop target first
/// handing it the drag data.
template <RuntimeDeApp R>
void handle_left_release(R& rt, std::size_t i) {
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
  if (auto msg = input::terminar_drag(*drag, input::velocidad_final(*drag, rt.state->now())))
    rt.dispatch_model(std::move(*msg));
  render_if_open(rt, i);
}

namespace detail {
/// A rebuild that could not finish: the old surface, already released, stays marked lost so the
/// next primary redraw finds the loss again and the rebuild retries.
template <class State>
void rebuild_fallido(State& st) {
  st.surface.marcar_perdida();
  st.device_lost = true;
  st.window->request_redraw();
}
}  // namespace detail

/// Rebuilds device, surface, renderer and passes of the primary window, then gives every secondary
/// window a surface on the new device; called after a primary redraw that found the device lost.
template <RuntimeDeApp R>
void rebuild_gpu_after_device_loss(R& rt) {
  if (!rt.state) return;
  auto& st = *rt.state;
  st.device_lost = false;
  const auto window = st.window;
  st.surface.soltar_vk_surface();
  auto made = quorvel_hal::Hal::recreate_for_window(window);
  if (!made) {
    quorvel_hal::aviso::escribir(
        "quorvel-ui: rebuild de device tras DeviceLost falló: {}; reintento al próximo frame",
        quorvel_hal::to_string(made.error()));
    detail::rebuild_fallido(st);
    return;
  }
  auto& [hal, surface] = *made;
  auto renderer = quorvel_raster::Renderer::new_(hal);
  if (!renderer) {
    quorvel_hal::aviso::escribir(
        "quorvel-ui: no pude re-inicializar el renderer vectorial tras DeviceLost: {}; reintento al próximo "
        "frame",
        quorvel_raster::to_string(renderer.error()));
    detail::rebuild_fallido(st);
    return;
  }
  st.overlay_compositor = quorvel_hal::OverlayCompositor(hal.device);
  st.blur = quorvel_hal::BlurCompositor(hal.device);
  st.color_filter = quorvel_hal::ColorFilterCompositor(hal.device);
  // The next over-layer frame makes its texture on the new device.
  st.over.scratch.reset();
  st.over.huella.reset();
  st.surface = std::move(surface);
  st.renderer = std::move(*renderer);
  st.hal = std::move(hal);
  st.invalidar_render();
  st.last_frame.reset();
  st.window->request_redraw();
  for (auto& sec : rt.secondaries) {
    // A window keeps one swapchain at a time: the old platform surface goes before the new one.
    sec.surface.soltar_vk_surface();
    auto nueva = quorvel_hal::WindowSurface::new_(st.hal, sec.window);
    if (!nueva) {
      quorvel_hal::aviso::escribir(
          "quorvel-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: {}",
          quorvel_hal::to_string(nueva.error()));
      sec.surface.marcar_perdida();
      continue;
    }
    sec.surface = std::move(*nueva);
    sec.cache.reset();
    sec.window->request_redraw();
  }
  quorvel_hal::aviso::escribir(
      "quorvel-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+{} "
      "secundaria/s).",
      rt.secondaries.size());
}
}  // namespace quorvel_ui::eventloop::secondary
