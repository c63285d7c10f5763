#pragma once

// The click diagnostic: what a left press found under the pointer, and the over-layer nodes
// that contain it.

#include <optional>
#include <string>

#include <fmt/format.h>

#include "quorvel_compositor/render/hit_table.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_ui/detail/render_cache.hpp"

namespace quorvel_ui::eventloop::input {
/// `Some(Rect { x: …, y: …, w: …, h: … })` or `None`.
inline std::string debug_rect(const std::optional<quorvel_layout::Rect>& rect) {
  if (!rect) return "None";
  return fmt::format("Some(Rect {{ x: {}, y: {}, w: {}, h: {} }})", rect->x, rect->y, rect->w, rect->h);
}

/// The diagnostic lines of a left press at (x, y); `vigente` when the cache was there already.
template <class Msg>
void escribir_click_diag(RenderCache<Msg>& cache, double x, double y, bool vigente) {
  namespace aviso = quorvel_hal::aviso;
  aviso::escribir("[click-diag] handle_left_press cursor=({:.0f},{:.0f}) cache={}", x, y,
                  vigente ? "vigente" : "frío→reconstruido");
  const auto& mounted = cache.hit_mounted();
  const auto& layout = cache.hit_layout();
  if (const auto i = quorvel_compositor::render::hit::hit_test_click(cache.hits(), static_cast<float>(x),
                                                                     static_cast<float>(y))) {
    const auto& node = mounted.nodes[*i];
    aviso::escribir("[click-diag] cursor=({:.0f},{:.0f}) GANA idx={} rect={} on_click={} on_click_screen={} over_layer={}",
                    x, y, *i, debug_rect(layout.get(node.layout_node)), node.on_click.has_value(),
                    node.on_press_at != nullptr, node.over);
  } else {
    aviso::escribir("[click-diag] cursor=({:.0f},{:.0f}) sin hit", x, y);
  }
  for (std::size_t i = 0; i < mounted.nodes.size(); ++i) {
    const auto& node = mounted.nodes[i];
    const auto rect = node.over ? layout.get(node.layout_node) : std::nullopt;
    if (!rect || !(rect->x <= x && x < rect->x + rect->w && rect->y <= y && y < rect->y + rect->h)) continue;
    aviso::escribir("[click-diag]   over idx={} subtree_end={} rect=({:.0f},{:.0f},{:.0f},{:.0f}) → contiene el cursor", i,
                    node.subtree_end, rect->x, rect->y, rect->w, rect->h);
  }
}
}  // namespace quorvel_ui::eventloop::input
