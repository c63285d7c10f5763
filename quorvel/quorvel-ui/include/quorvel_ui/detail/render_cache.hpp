#pragma once

#include <cstddef>
#include <optional>

#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/hit_table.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_ui {
/// The overlay view's arena and layout of a frame.
template <class Msg>
struct OverlayCache {
  quorvel_compositor::Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;
};

/// What the last full frame leaves for hit testing and recycling.
template <class Msg>
struct RenderCache {
  /// The drop target under the cursor during a drag-and-drop.
  std::optional<std::size_t> hovered_drop_target;
  std::optional<OverlayCache<Msg>> overlay;
  quorvel_compositor::Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;
  /// The hit table of the tree hit tests see, made by the first query; it describes that tree as it
  /// was then, so neither arena nor layout may change while the cache lives.
  std::optional<quorvel_compositor::render::hit::HitTable> hit_table{};

  /// The tree hit tests see: the overlay's when there is one.
  const quorvel_compositor::Mounted<Msg>& hit_mounted() const { return overlay ? overlay->mounted : mounted; }
  const quorvel_layout::ComputedLayout& hit_layout() const { return overlay ? overlay->layout : layout; }
  /// The hit table of that tree.
  const quorvel_compositor::render::hit::HitTable& hits() {
    if (!hit_table) hit_table = quorvel_compositor::render::hit::HitTable::build(hit_mounted(), hit_layout());
    return *hit_table;
  }
};
}  // namespace quorvel_ui
