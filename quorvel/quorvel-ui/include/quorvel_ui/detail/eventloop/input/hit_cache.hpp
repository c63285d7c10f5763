#pragma once

// The tree pointer and key input is tested against: the render cache the last full frame left,
// rebuilt from the model when a message invalidated it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/diag/fatal.hpp"
#include "quorvel_compositor/render/hit_table.hpp"
#include "quorvel_compositor/render/memo.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_ui/detail/eventloop/helpers.hpp"
#include "quorvel_ui/detail/render_cache.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"

namespace quorvel_ui::eventloop::input {
/// The model's tree at the window's size, as a frame builds it. With `reciclar` the parked tree and
/// layout of an invalidated cache lend it their allocations.
template <RuntimeDeApp R>
auto arbol_de_ventana(R& rt, bool reciclar) {
  namespace render = quorvel_compositor::render;
  auto& st = *rt.state;
  using Msg = typename std::decay_t<decltype(st)>::Msg;
  if (!st.model) platform::diag::fatal("model");
  const auto size = st.window->inner_size_physical();
  const float width = static_cast<float>(size.width);
  const float height = static_cast<float>(size.height);
  auto view = helpers::resolve_layout_builders(rt.app, *st.model, width, height, *st.typesetter);
  std::vector<render::memo::MemoBuilder<Msg>> memo_builders;
  render::memo::take_memo_builders(view, memo_builders);
  quorvel_layout::LayoutTree tree;
  std::optional<quorvel_compositor::Mounted<Msg>> recycled;
  std::optional<quorvel_layout::ComputedLayout> previous;
  if (reciclar) {
    recycled = std::exchange(st.recycled_tree, std::nullopt);
    previous = std::exchange(st.previous_layout, std::nullopt);
  }
  auto mounted = std::get<0>(
      render::montaje::mount_incremental_reciclando(tree, std::move(view), std::nullopt, std::move(recycled)));
  auto layout = helpers::lay_out(tree, mounted, width, height, *st.typesetter, std::move(previous), "layout");
  if (!memo_builders.empty()) render::memo::splice_memos(mounted, layout, memo_builders, st.memos, *st.typesetter);
  return RenderCache<Msg>{std::nullopt, std::nullopt, std::move(mounted), std::move(layout)};
}

/// Makes the render cache from the model when there is none.
template <RuntimeDeApp R>
void build_hit_cache(R& rt) {
  if (!rt.state->render_cache) rt.state->render_cache.emplace(arbol_de_ventana(rt, true));
}

/// What a left press reads of the node that takes the click.
template <class Msg>
struct ClickHit {
  std::size_t index = 0;
  std::optional<std::uint64_t> drag_data;
  std::optional<Msg> on_click;
  quorvel_compositor::Handler<Msg, float, float, float, float> on_click_at;
  quorvel_compositor::Handler<Msg, quorvel_compositor::DragPhase, float, float> draggable;
  quorvel_compositor::Handler<Msg, quorvel_compositor::DragPhase, float, float, float, float> draggable_at;
  quorvel_compositor::Handler<Msg, quorvel_compositor::DragPhase, float, float, float, float> draggable_velocity;
  std::shared_ptr<const quorvel_compositor::CargaArrastre> payload;
  std::optional<quorvel_layout::Rect> rect;
};

/// The click node of one tree under the point, copied out of it.
template <class Msg>
std::optional<ClickHit<Msg>> click_hit_in(const quorvel_compositor::Mounted<Msg>& mounted,
                                          const quorvel_layout::ComputedLayout& layout, std::optional<std::size_t> i) {
  if (!i) return std::nullopt;
  const auto& node = mounted.nodes[*i];
  return ClickHit<Msg>{.index = *i,
                       .drag_data = node.drag_id,
                       .on_click = node.on_click,
                       .on_click_at = node.on_click_at,
                       .draggable = node.draggable,
                       .draggable_at = node.draggable_at,
                       .draggable_velocity = node.draggable_velocity,
                       .payload = node.drag_payload,
                       .rect = layout.get(node.layout_node)};
}

/// The topmost node under the point that takes clicks.
template <class Msg>
std::optional<ClickHit<Msg>> lookup_click_hit(RenderCache<Msg>& cache, float x, float y) {
  return click_hit_in(cache.hit_mounted(), cache.hit_layout(),
                      quorvel_compositor::render::hit::hit_test_click(cache.hits(), x, y));
}
}  // namespace quorvel_ui::eventloop::input
