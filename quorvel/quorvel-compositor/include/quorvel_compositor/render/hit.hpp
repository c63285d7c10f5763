#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::hit {
using platform::vector::geom::Affine;
using quorvel_layout::ComputedLayout;
using quorvel_layout::Rect;

/// The node's own transform about its origin, for its rectangle; none when it has neither a
/// transform nor a translation fraction.
std::optional<Affine> node_transform(const std::optional<Affine>& transform,
                                     const std::optional<std::array<double, 2>>& translate_fraction,
                                     const std::optional<TransformOrigin>& origin, const Rect& rect);

/// How far a sticky node is moved to stay inside `viewport` (the nearest clipping ancestor's
/// rectangle; none for the whole positive quadrant). Painting moves it by the same amount.
std::array<double, 2> sticky_offset(const Sticky& sticky, const Rect& rect, const std::optional<Rect>& viewport);

/// The rest a scroll handler answers, limited to lie between 0 and the delta it was offered.
float clamp_rest(float rest, float offered);

/// The key Tab (or Shift+Tab with `backwards`) moves the focus to; wraps around.
std::optional<std::uint64_t> next_focus(std::span<const std::uint64_t> order, std::optional<std::uint64_t> current,
                                        bool backwards);

namespace detail {
/// Visits the nodes of `arena` in paint order with the point mapped into each node's space:
/// `enter(i)` for every node reached, `inside(i)` for every node that contains the point.
template <class Msg, class Enter, class Inside>
void walk(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y, Enter&& enter,
          Inside&& inside) {
  struct Saved {
    std::size_t end;
    Affine before;
  };
  struct Viewport {
    std::size_t end;
    Rect rect;
  };
  std::vector<Saved> transforms;
  std::vector<Viewport> viewports;
  Affine acc;
  const double wx = x;
  const double wy = y;
  const auto& nodes = arena.nodes;
  std::size_t i = 0;
  while (i < nodes.size()) {
    while (!transforms.empty() && transforms.back().end <= i) {
      acc = transforms.back().before;
      transforms.pop_back();
    }
    while (!viewports.empty() && viewports.back().end <= i) viewports.pop_back();
    const auto& node = nodes[i];
    enter(i);
    const auto rect = layout.get(node.layout_node);
    if (!rect) {
      ++i;
      continue;
    }
    if (node.sticky) {
      const auto viewport = viewports.empty() ? std::nullopt : std::optional(viewports.back().rect);
      const auto [dx, dy] = sticky_offset(*node.sticky, *rect, viewport);
      if (dx != 0 || dy != 0) {
        transforms.push_back({node.subtree_end, acc});
        acc = acc * Affine::translate({dx, dy});
      }
    }
    if (node.clip) viewports.push_back({node.subtree_end, *rect});
    if (const auto local = node_transform(node.transform, node.translate_fraction, node.transform_origin, *rect)) {
      transforms.push_back({node.subtree_end, acc});
      acc = acc * *local;
    }
    double px = wx;
    double py = wy;
    if (!transforms.empty()) {
      const double det = acc.a * acc.d - acc.b * acc.c;
      if (!(std::abs(det) >= 1e-9)) {
        i = node.subtree_end;
        continue;
      }
      px = (acc.d * (wx - acc.e) - acc.c * (wy - acc.f)) / det;
      py = (acc.a * (wy - acc.f) - acc.b * (wx - acc.e)) / det;
    }
    const double rx = rect->x;
    const double ry = rect->y;
    const bool contains = rx <= px && px < rx + rect->w && ry <= py && py < ry + rect->h;
    if (!contains) {
      i = node.clip ? node.subtree_end : i + 1;
      continue;
    }
    inside(i);
    ++i;
  }
}
}  // namespace detail

/// The node that takes the point among those `pred` accepts: the last in paint order, and any
/// node inside an over-layer subtree before every node outside one.
template <class Msg, class Pred>
std::optional<std::size_t> hit_test_pred(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y,
                                         Pred&& pred) {
  std::size_t over_end = 0;
  std::optional<std::size_t> forward_hit;
  std::optional<std::size_t> over_hit;
  detail::walk(
      arena, layout, x, y,
      [&](std::size_t i) {
        const auto& node = arena.nodes[i];
        if (node.over && i >= over_end) over_end = node.subtree_end;
      },
      [&](std::size_t i) {
        if (!pred(arena.nodes[i])) return;
        (i < over_end ? over_hit : forward_hit) = i;
      });
  return over_hit ? over_hit : forward_hit;
}

template <class Msg>
std::optional<std::size_t> hit_test_click(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) {
    return n.on_click || n.on_click_at || n.on_press_at || n.draggable || n.draggable_at || n.draggable_velocity;
  });
}

template <class Msg>
std::optional<std::size_t> hit_test_drop(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.on_drop != nullptr; });
}

template <class Msg>
std::optional<std::size_t> hit_test_hover(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y) {
  return hit_test_pred(arena, layout, x, y,
                       [](const MountedNode<Msg>& n) { return n.hover_background.has_value(); });
}

template <class Msg>
std::optional<std::size_t> hit_test_scale(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.on_scale != nullptr; });
}

template <class Msg>
std::optional<std::size_t> hit_test_ripple(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                           float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.ripple.has_value(); });
}

template <class Msg>
std::optional<std::size_t> hit_test_rotate(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                           float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.on_rotate != nullptr; });
}

template <class Msg>
std::optional<std::size_t> hit_test_double_tap(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                               float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) {
    return n.on_double_tap.has_value() || n.on_double_tap_at != nullptr;
  });
}

template <class Msg>
std::optional<std::size_t> hit_test_long_press(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                               float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) {
    return n.on_long_press.has_value() || n.on_long_press_at != nullptr;
  });
}

template <class Msg>
std::optional<std::size_t> hit_test_selectable(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                               float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.selectable.has_value(); });
}

template <class Msg>
std::optional<std::size_t> hit_test_right_click(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                                float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) {
    return n.on_right_click.has_value() || n.on_right_click_at != nullptr || n.on_right_click_window != nullptr;
  });
}

template <class Msg>
std::optional<std::size_t> hit_test_middle_click(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                                 float y) {
  return hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.on_middle_click.has_value(); });
}

template <class Msg>
std::optional<std::size_t> hit_test_pointer_move(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                                 float y) {
  return hit_test_pred(arena, layout, x, y,
                       [](const MountedNode<Msg>& n) { return n.on_pointer_move_at != nullptr; });
}

/// The cursor of the node that takes the point among the nodes that set one.
template <class Msg>
std::optional<Cursor> hit_test_cursor(const Mounted<Msg>& arena, const ComputedLayout& layout, float x, float y) {
  const auto i = hit_test_pred(arena, layout, x, y,
                               [](const MountedNode<Msg>& n) { return n.cursor != Cursor::Unset; });
  if (!i) return std::nullopt;
  return arena.nodes[*i].cursor;
}

/// The focus key of the node that takes the point among the focusable nodes.
template <class Msg>
std::optional<std::uint64_t> hit_test_focusable(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                                float y) {
  const auto i =
      hit_test_pred(arena, layout, x, y, [](const MountedNode<Msg>& n) { return n.focus_key.has_value(); });
  if (!i) return std::nullopt;
  return arena.nodes[*i].focus_key;
}

/// Every scrollable node under the point, innermost first.
template <class Msg>
std::vector<std::size_t> hit_test_scroll_chain(const Mounted<Msg>& arena, const ComputedLayout& layout, float x,
                                               float y) {
  std::vector<std::size_t> chain;
  detail::walk(
      arena, layout, x, y, [](std::size_t) {},
      [&](std::size_t i) {
        const auto& n = arena.nodes[i];
        if (n.on_scroll || n.on_scroll_rest) chain.push_back(i);
      });
  return {chain.rbegin(), chain.rend()};
}

/// Offers a wheel delta to the chain, innermost first, and returns the messages its handlers
/// answered in the order they answered. A plain scroll handler that answers takes the whole
/// delta; a rest handler passes on what it did not consume.
template <class Msg>
std::vector<Msg> consume_scroll_chain(const Mounted<Msg>& arena, std::span<const std::size_t> chain, float dx,
                                      float dy) {
  constexpr float kEpsilon = 1e-4f;
  std::vector<Msg> out;
  for (const std::size_t i : chain) {
    if (std::abs(dx) <= kEpsilon && std::abs(dy) <= kEpsilon) break;
    const auto& n = arena.nodes[i];
    if (n.on_scroll_rest) {
      auto [msg, rest_x, rest_y] = (*n.on_scroll_rest)(dx, dy);
      if (msg) out.push_back(std::move(*msg));
      dx = clamp_rest(rest_x, dx);
      dy = clamp_rest(rest_y, dy);
    } else if (n.on_scroll) {
      if (auto msg = (*n.on_scroll)(dx, dy)) {
        out.push_back(std::move(*msg));
        break;
      }
    }
  }
  return out;
}

/// The focus keys of the laid-out focusable nodes, in arena order.
template <class Msg>
std::vector<std::uint64_t> focus_order(const Mounted<Msg>& arena, const ComputedLayout& layout) {
  std::vector<std::uint64_t> order;
  for (const auto& n : arena.nodes) {
    if (n.focus_key && layout.get(n.layout_node)) order.push_back(*n.focus_key);
  }
  return order;
}
}  // namespace quorvel_compositor::render::hit
