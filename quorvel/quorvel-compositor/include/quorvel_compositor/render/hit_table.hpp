#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "quorvel_compositor/flag_set.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::hit {
/// Which queries a node is a candidate of: one bit per named query.
namespace handler {
inline constexpr std::uint32_t Click = 1u << 0;
inline constexpr std::uint32_t Drop = 1u << 1;
inline constexpr std::uint32_t Hover = 1u << 2;
inline constexpr std::uint32_t Scale = 1u << 3;
inline constexpr std::uint32_t Ripple = 1u << 4;
inline constexpr std::uint32_t Rotate = 1u << 5;
inline constexpr std::uint32_t DoubleTap = 1u << 6;
inline constexpr std::uint32_t LongPress = 1u << 7;
inline constexpr std::uint32_t Selectable = 1u << 8;
inline constexpr std::uint32_t RightClick = 1u << 9;
inline constexpr std::uint32_t MiddleClick = 1u << 10;
inline constexpr std::uint32_t PointerMove = 1u << 11;
inline constexpr std::uint32_t Cursor = 1u << 12;
inline constexpr std::uint32_t Focusable = 1u << 13;
inline constexpr std::uint32_t Scroll = 1u << 14;
}  // namespace handler

/// The query bits of one node.
template <class Msg>
std::uint32_t handler_bits(const MountedNode<Msg>& n) {
  std::uint32_t bits = 0;
  const auto set = [&](bool on, std::uint32_t bit) { bits |= on ? bit : 0; };
  set(n.on_click || n.on_click_at || n.on_press_at || n.draggable || n.draggable_at || n.draggable_velocity,
      handler::Click);
  set(n.on_drop != nullptr, handler::Drop);
  set(n.hover_background.has_value(), handler::Hover);
  set(n.on_scale != nullptr, handler::Scale);
  set(n.ripple.has_value(), handler::Ripple);
  set(n.on_rotate != nullptr, handler::Rotate);
  set(n.on_double_tap.has_value() || n.on_double_tap_at != nullptr, handler::DoubleTap);
  set(n.on_long_press.has_value() || n.on_long_press_at != nullptr, handler::LongPress);
  set(n.selectable.has_value(), handler::Selectable);
  set(n.on_right_click.has_value() || n.on_right_click_at != nullptr || n.on_right_click_window != nullptr,
      handler::RightClick);
  set(n.on_middle_click.has_value(), handler::MiddleClick);
  set(n.on_pointer_move_at != nullptr, handler::PointerMove);
  set(n.cursor != Cursor::Unset, handler::Cursor);
  set(n.focus_key.has_value(), handler::Focusable);
  set(n.on_scroll || n.on_scroll_rest, handler::Scroll);
  return bits;
}

/// What the pointer queries read of an arena and its layout, in a few bytes a node: each node's
/// rectangle, the transform in force for it, its clip and over-layer flags, its query bits, and
/// the window-space box around everything of its subtree that can take a point. A walk over it
/// answers exactly what the walk over the arena does, and skips every subtree whose box misses
/// the point. It describes the arena and layout it was built from; build it again after either
/// changes.
class HitTable {
 public:
  HitTable() = default;

  /// The table of `arena` laid out by `layout`.
  template <class Msg>
  static HitTable build(const Mounted<Msg>& arena, const quorvel_layout::ComputedLayout& layout) {
    struct Saved {
      std::size_t end;
      std::uint32_t scope;
    };
    struct Viewport {
      std::size_t end;
      quorvel_layout::Rect rect;
    };
    HitTable table;
    const std::size_t count = arena.nodes.size();
    table.entries_.resize(count);
    table.scopes_.push_back({});
    std::vector<Saved> saved;
    std::vector<Viewport> viewports;
    std::uint32_t scope = 0;
    // Pushes a transform applied before the one in force, as the arena walk composes them.
    const auto push = [&](std::size_t end, const platform::vector::geom::Affine& t) {
      saved.push_back({end, scope});
      const auto acc = table.scopes_[scope].acc * t;
      scope = static_cast<std::uint32_t>(table.scopes_.size());
      table.scopes_.push_back({acc, true});
    };
    for (std::size_t i = 0; i < count; ++i) {
      while (!saved.empty() && saved.back().end <= i) {
        scope = saved.back().scope;
        saved.pop_back();
      }
      while (!viewports.empty() && viewports.back().end <= i) viewports.pop_back();
      const MountedNode<Msg>& n = arena.nodes[i];
      Entry& e = table.entries_[i];
      // A subtree ends within the arena and after its root, so every skip moves forward.
      e.end = static_cast<std::uint32_t>(std::clamp(n.subtree_end, i + 1, count));
      e.handlers = handler_bits(n);
      e.flags = {};
      e.flags.set(EntryFlag::Clip, n.clip).set(EntryFlag::Over, n.over);
      const auto rect = layout.get(n.layout_node);
      if (!rect) {
        e.scope = scope;
        continue;
      }
      e.flags.set(EntryFlag::Rect);
      e.x = rect->x;
      e.y = rect->y;
      e.w = rect->w;
      e.h = rect->h;
      if (n.sticky) {
        const auto viewport = viewports.empty() ? std::nullopt : std::optional(viewports.back().rect);
        const auto [dx, dy] = sticky_offset(*n.sticky, *rect, viewport);
        if (dx != 0 || dy != 0) push(n.subtree_end, platform::vector::geom::Affine::translate({dx, dy}));
      }
      if (n.clip) viewports.push_back({n.subtree_end, *rect});
      if (const auto local = node_transform(n.transform, n.translate_fraction, n.transform_origin, *rect)) {
        push(n.subtree_end, *local);
      }
      e.scope = scope;
    }
    table.compute_boxes();
    return table;
  }

  std::size_t size() const { return entries_.size(); }
  /// The query bits of node i (`handler::`).
  std::uint32_t handlers(std::size_t i) const { return entries_[i].handlers; }

  /// Visits the nodes in paint order with the point mapped into each node's space: `enter(i)` for
  /// every node reached, `inside(i)` for every node that contains the point. Subtrees that cannot
  /// contain the point are not reached.
  template <class Enter, class Inside>
  void walk(float x, float y, Enter&& enter, Inside&& inside) const {
    const double wx = x;
    const double wy = y;
    std::uint32_t scope = kNoScope;
    bool singular = false;
    double px = wx;
    double py = wy;
    std::size_t i = 0;
    const std::size_t count = entries_.size();
    while (i < count) {
      const Entry& e = entries_[i];
      enter(i);
      if (!bounds_[i].contains(wx, wy)) {
        i = e.end;
        continue;
      }
      if (!e.flags.has(EntryFlag::Rect)) {
        ++i;
        continue;
      }
      if (e.scope != scope) {
        scope = e.scope;
        singular = map_point(scope, wx, wy, px, py);
      }
      if (singular) {
        i = e.end;
        continue;
      }
      const double rx = e.x;
      const double ry = e.y;
      if (!(rx <= px && px < rx + e.w && ry <= py && py < ry + e.h)) {
        i = e.flags.has(EntryFlag::Clip) ? e.end : i + 1;
        continue;
      }
      inside(i);
      ++i;
    }
  }

  /// The node that takes the point among those `accept(i)` accepts: the last in paint order, and
  /// any node inside an over-layer subtree before every node outside one.
  template <class Accept>
  std::optional<std::size_t> find_if(float x, float y, Accept&& accept) const {
    std::size_t over_end = 0;
    std::optional<std::size_t> forward_hit;
    std::optional<std::size_t> over_hit;
    walk(
        x, y,
        [&](std::size_t i) {
          if (entries_[i].flags.has(EntryFlag::Over) && i >= over_end) over_end = entries_[i].end;
        },
        [&](std::size_t i) {
          if (!accept(i)) return;
          (i < over_end ? over_hit : forward_hit) = i;
        });
    return over_hit ? over_hit : forward_hit;
  }

  /// `find_if` over the nodes with any of the query bits `mask`.
  std::optional<std::size_t> find(float x, float y, std::uint32_t mask) const {
    return find_if(x, y, [&](std::size_t i) { return (handlers(i) & mask) != 0; });
  }

  /// Every scrollable node under the point, innermost first.
  std::vector<std::size_t> scroll_chain(float x, float y) const;

 private:
  enum class EntryFlag : std::uint8_t { Rect = 1, Clip = 2, Over = 4 };
  static constexpr std::uint32_t kNoScope = 0xFFFFFFFFu;

  struct Entry {
    float x = 0, y = 0, w = 0, h = 0;
    std::uint32_t end = 0;
    std::uint32_t scope = 0;  ///< index into `scopes_`
    std::uint32_t handlers = 0;
    FlagSet<EntryFlag> flags;
  };
  /// The transform in force for a node; `active` when some ancestor or the node itself pushed one,
  /// so the point is mapped through it.
  struct Scope {
    platform::vector::geom::Affine acc;
    bool active = false;
  };
  /// A closed window-space box; an empty one has min above max.
  struct Box {
    float x0, y0, x1, y1;
    bool contains(double x, double y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
  };

  /// Maps the window point into `scope`; true when its transform is singular.
  bool map_point(std::uint32_t scope, double wx, double wy, double& px, double& py) const;
  /// Window boxes of every subtree, from the rectangles and scopes.
  void compute_boxes();

  std::vector<Entry> entries_;
  std::vector<Scope> scopes_;
  std::vector<Box> bounds_;
};

/// The queries of hit.hpp answered from a table instead of the arena walk, with the same results.
inline std::optional<std::size_t> hit_test_click(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Click);
}
inline std::optional<std::size_t> hit_test_drop(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Drop);
}
inline std::optional<std::size_t> hit_test_hover(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Hover);
}
inline std::optional<std::size_t> hit_test_scale(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Scale);
}
inline std::optional<std::size_t> hit_test_ripple(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Ripple);
}
inline std::optional<std::size_t> hit_test_rotate(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Rotate);
}
inline std::optional<std::size_t> hit_test_double_tap(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::DoubleTap);
}
inline std::optional<std::size_t> hit_test_long_press(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::LongPress);
}
inline std::optional<std::size_t> hit_test_selectable(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::Selectable);
}
inline std::optional<std::size_t> hit_test_right_click(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::RightClick);
}
inline std::optional<std::size_t> hit_test_middle_click(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::MiddleClick);
}
inline std::optional<std::size_t> hit_test_pointer_move(const HitTable& t, float x, float y) {
  return t.find(x, y, handler::PointerMove);
}
inline std::vector<std::size_t> hit_test_scroll_chain(const HitTable& t, float x, float y) {
  return t.scroll_chain(x, y);
}

/// `hit_test_pred` over a table of `arena`; `pred` is asked only about nodes under the point.
template <class Msg, class Pred>
std::optional<std::size_t> hit_test_pred(const HitTable& t, const Mounted<Msg>& arena, float x, float y,
                                         Pred&& pred) {
  return t.find_if(x, y, [&](std::size_t i) { return pred(arena.nodes[i]); });
}

template <class Msg>
std::optional<Cursor> hit_test_cursor(const HitTable& t, const Mounted<Msg>& arena, float x, float y) {
  const auto i = t.find(x, y, handler::Cursor);
  if (!i) return std::nullopt;
  return arena.nodes[*i].cursor;
}

template <class Msg>
std::optional<std::uint64_t> hit_test_focusable(const HitTable& t, const Mounted<Msg>& arena, float x, float y) {
  const auto i = t.find(x, y, handler::Focusable);
  if (!i) return std::nullopt;
  return arena.nodes[*i].focus_key;
}
}  // namespace quorvel_compositor::render::hit
