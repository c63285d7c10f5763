#pragma once

// The gesture targets under a point of the cached tree, with what their handlers are called with.

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "quorvel_compositor/render/hit_table.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/render_cache.hpp"

namespace quorvel_ui::eventloop::helpers {
/// (x, y) relative to the top-left corner of `rect`; the point itself without a rectangle.
inline std::array<float, 2> relativo(const std::optional<quorvel_layout::Rect>& rect, float x, float y) {
  return rect ? std::array<float, 2>{x - rect->x, y - rect->y} : std::array<float, 2>{x, y};
}

/// What a node-relative handler receives: the point relative to the node and the node's size; the
/// point and a zero size without a rectangle.
inline std::array<float, 4> argumentos(const std::optional<quorvel_layout::Rect>& rect, float x, float y) {
  const auto [rx, ry] = relativo(rect, x, y);
  return {rx, ry, rect ? rect->w : 0, rect ? rect->h : 0};
}

/// The rectangle of node `i` of the tree hit tests see.
template <class Msg>
std::optional<quorvel_layout::Rect> rect_de(const RenderCache<Msg>& cache, std::size_t i) {
  return cache.hit_layout().get(cache.hit_mounted().nodes[i].layout_node);
}

/// A node's gesture: its handler, which wins, or its message.
template <class Msg, class H>
std::optional<GestureResolved<Msg>> gesto_de(const H& handler, const std::optional<Msg>& msg,
                                             const std::optional<quorvel_layout::Rect>& rect, float x, float y) {
  if (handler) return GestureResolved<Msg>{std::pair{handler, argumentos(rect, x, y)}};
  if (msg) return GestureResolved<Msg>{*msg};
  return std::nullopt;
}

/// The topmost double-tap target under the point, and whether it holds single taps back.
template <class Msg>
std::optional<std::pair<GestureResolved<Msg>, bool>> double_tap_hit_from_cache(RenderCache<Msg>& cache, float x,
                                                                               float y) {
  const auto i = quorvel_compositor::render::hit::hit_test_double_tap(cache.hits(), x, y);
  if (!i) return std::nullopt;
  const auto& node = cache.hit_mounted().nodes[*i];
  auto gesture = gesto_de(node.on_double_tap_at, node.on_double_tap, rect_de(cache, *i), x, y);
  if (!gesture) return std::nullopt;
  return std::pair{std::move(*gesture), node.double_tap_exclusive};
}

/// The topmost long-press target under the point.
template <class Msg>
std::optional<GestureResolved<Msg>> long_press_hit_from_cache(RenderCache<Msg>& cache, float x, float y) {
  const auto i = quorvel_compositor::render::hit::hit_test_long_press(cache.hits(), x, y);
  if (!i) return std::nullopt;
  const auto& node = cache.hit_mounted().nodes[*i];
  return gesto_de(node.on_long_press_at, node.on_long_press, rect_de(cache, *i), x, y);
}

/// The topmost node with ripple settings under the point, with the point relative to it.
template <class Msg>
std::optional<std::pair<quorvel_compositor::RippleSpec, std::array<float, 2>>> ripple_hit_from_cache(
    RenderCache<Msg>& cache, float x, float y) {
  const auto i = quorvel_compositor::render::hit::hit_test_ripple(cache.hits(), x, y);
  if (!i || !cache.hit_mounted().nodes[*i].ripple) return std::nullopt;
  return std::pair{*cache.hit_mounted().nodes[*i].ripple, relativo(rect_de(cache, *i), x, y)};
}

/// A scale or rotate handler and the point relative to its node.
template <class Msg>
using GestoContinuo = std::pair<quorvel_compositor::Handler<Msg, quorvel_compositor::GesturePhase, float, float, float>,
                                std::array<float, 2>>;

/// The topmost node with a scale handler under the point.
template <class Msg>
std::optional<GestoContinuo<Msg>> scale_hit_from_cache(RenderCache<Msg>& cache, float x, float y) {
  const auto i = quorvel_compositor::render::hit::hit_test_scale(cache.hits(), x, y);
  if (!i) return std::nullopt;
  return GestoContinuo<Msg>{cache.hit_mounted().nodes[*i].on_scale, relativo(rect_de(cache, *i), x, y)};
}

/// The topmost node with a rotate handler under the point.
template <class Msg>
std::optional<GestoContinuo<Msg>> rotate_hit_from_cache(RenderCache<Msg>& cache, float x, float y) {
  const auto i = quorvel_compositor::render::hit::hit_test_rotate(cache.hits(), x, y);
  if (!i) return std::nullopt;
  return GestoContinuo<Msg>{cache.hit_mounted().nodes[*i].on_rotate, relativo(rect_de(cache, *i), x, y)};
}
}  // namespace quorvel_ui::eventloop::helpers
