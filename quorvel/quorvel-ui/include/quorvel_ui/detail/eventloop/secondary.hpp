#pragma once

// Secondary windows' frames, drawn with the primary window's device and renderer, and the rebuild
// of the whole GPU stack after the device was lost.

#include <cstddef>
#include <source_location>
#include <utility>

#include <fmt/format.h>

#include "platform/diag/fatal.hpp"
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
