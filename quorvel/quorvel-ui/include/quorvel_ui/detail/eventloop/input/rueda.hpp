#pragma once

// Wheel, pinch and rotation of the primary window: a wheel step scrolls the chain of scrollable
// nodes under the pointer, or zooms the scalable node there with Ctrl held; pinch and rotation
// go to the scale and rotate handlers.

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <variant>

#include "platform/overload.hpp"
#include "platform/window/events.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_entrada/rueda.hpp"
#include "quorvel_ui/detail/eventloop/helpers/aciertos.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"

namespace quorvel_ui::eventloop::input {
inline constexpr double kPixelesPorLinea = 20;
inline constexpr float kZoomPorLinea = 1.1f;
inline constexpr float kGradosARadianes = 0.017453292f;
/// A scale factor handed to a handler stays within these, so a wild step cannot make a size
/// zero, negative or infinite.
inline constexpr float kFactorMinimo = 0.01f;
inline constexpr float kFactorMaximo = 100.0f;

/// A scale factor a handler can apply: NaN becomes neutral, the rest is bounded.
inline float factor_seguro(float factor) {
  return std::isnan(factor) ? 1.0f : std::clamp(factor, kFactorMinimo, kFactorMaximo);
}

/// A wheel step in lines with the toolkit's sign (vertical negated), reversed when natural
/// scrolling is on for its device (lines: the mouse; pixels: the touchpad). A component that is
/// not finite is 0.
inline std::pair<float, float> normalizar_rueda(const platform::window::event::MouseWheel& wheel) {
  namespace ev = platform::window::event;
  using quorvel_entrada::SentidoRueda;
  const auto politica = quorvel_entrada::politica_rueda();
  auto [dx, dy, natural] = std::visit(
      platform::Overload{
          [&](const ev::LineDelta& d) {
            return std::tuple{d.x, -d.y, politica.raton == SentidoRueda::Natural};
          },
          [&](const ev::PixelDelta& d) {
            return std::tuple{static_cast<float>(d.x / kPixelesPorLinea), static_cast<float>(d.y / -kPixelesPorLinea),
                              politica.touchpad == SentidoRueda::Natural};
          },
      },
      wheel.delta);
  if (natural) {
    dx = -dx;
    dy = -dy;
  }
  return {std::isfinite(dx) ? dx : 0.0f, std::isfinite(dy) ? dy : 0.0f};
}

/// The gesture phase of a touchpad phase; a cancelled gesture ends.
inline quorvel_compositor::GesturePhase fase_gesto(platform::window::TouchPhase phase) {
  using platform::window::TouchPhase;
  using quorvel_compositor::GesturePhase;
  switch (phase) {
    case TouchPhase::Started:
      return GesturePhase::Start;
    case TouchPhase::Moved:
      return GesturePhase::Change;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled:
      break;
  }
  return GesturePhase::End;
}

/// Calls a scale or rotate handler and applies its message.
template <RuntimeDeApp R, class Msg>
void aplicar_gesto(R& rt, const helpers::GestoContinuo<Msg>& hit, quorvel_compositor::GesturePhase phase,
                   float value) {
  if (!hit.first) return;
  if (auto msg = (*hit.first)(phase, value, hit.second[0], hit.second[1])) rt.dispatch_model(std::move(*msg));
}

/// One normalised wheel step at the pointer.
template <RuntimeDeApp R>
void process_wheel(R& rt, float dx, float dy) {
  namespace hit = quorvel_compositor::render::hit;
  auto& st = *rt.state;
  const float x = static_cast<float>(st.puntero.cursor_x);
  const float y = static_cast<float>(st.puntero.cursor_y);
  if (st.teclado.modifiers.ctrl && st.render_cache) {
    if (const auto scale = helpers::scale_hit_from_cache(*st.render_cache, x, y)) {
      aplicar_gesto(rt, *scale, quorvel_compositor::GesturePhase::Change, factor_seguro(std::pow(kZoomPorLinea, -dy)));
      static_cast<void>(rt.model());
      return;
    }
  }
  if (st.render_cache) {
    auto& cache = *st.render_cache;
    const auto chain = hit::hit_test_scroll_chain(cache.hits(), x, y);
    auto messages = hit::consume_scroll_chain(cache.hit_mounted(), chain, dx, dy);
    for (auto& msg : messages) rt.update_model(std::move(msg));
    if (!messages.empty()) {
      st.invalidar_render();
      st.window->request_redraw();
    }
  }
  static_cast<void>(rt.model());
}

/// A wheel event: processed at once on the cached tree, else summed until the next frame.
template <RuntimeDeApp R>
void on_wheel(R& rt, const platform::window::event::MouseWheel& wheel) {
  auto& st = *rt.state;
  const auto [dx, dy] = normalizar_rueda(wheel);
  if (st.render_cache) {
    process_wheel(rt, dx, dy);
    return;
  }
  const auto [px, py] = st.puntero.pending_wheel.value_or(std::pair{0.0f, 0.0f});
  st.puntero.pending_wheel = std::pair{px + dx, py + dy};
  st.window->request_redraw();
}

/// A pinch: the scale handler under the pointer gets the factor of a change, 1 otherwise.
template <RuntimeDeApp R>
void on_pinch(R& rt, const platform::window::event::PinchGesture& pinch) {
  auto& st = *rt.state;
  const auto phase = fase_gesto(pinch.phase);
  const bool change = phase == quorvel_compositor::GesturePhase::Change && std::isfinite(pinch.delta);
  const float factor = factor_seguro(change ? 1.0f + static_cast<float>(pinch.delta) : 1.0f);
  if (!st.render_cache) return;
  const auto scale = helpers::scale_hit_from_cache(*st.render_cache, static_cast<float>(st.puntero.cursor_x),
                                                   static_cast<float>(st.puntero.cursor_y));
  if (scale) aplicar_gesto(rt, *scale, phase, factor);
}

/// A rotation: the rotate handler under the pointer gets the angle of a change in radians, 0
/// otherwise.
template <RuntimeDeApp R>
void on_rotation(R& rt, const platform::window::event::RotationGesture& rotation) {
  auto& st = *rt.state;
  const auto phase = fase_gesto(rotation.phase);
  const bool change = phase == quorvel_compositor::GesturePhase::Change && std::isfinite(rotation.delta_degrees);
  const float angle = change ? rotation.delta_degrees * kGradosARadianes : 0.0f;
  if (!st.render_cache) return;
  const auto rotate = helpers::rotate_hit_from_cache(*st.render_cache, static_cast<float>(st.puntero.cursor_x),
                                                     static_cast<float>(st.puntero.cursor_y));
  if (rotate) aplicar_gesto(rt, *rotate, phase, angle);
}
}  // namespace quorvel_ui::eventloop::input
