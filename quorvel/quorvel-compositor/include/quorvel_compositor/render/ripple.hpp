#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/vector/scene.hpp"
#include "quorvel_compositor/animaciones.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::ripple {
using platform::vector::Scene;
using quorvel_layout::Rect;

/// One running ripple; the press point is relative to the view's top-left corner at press time.
struct Splash {
  Instant start;
  Duration duration{};
  Easing easing = ease_out_cubic;
  std::uint64_t key = 0;
  Color color;
  float x = 0;
  float y = 0;

  /// Linear progress: 1 for a zero duration, else elapsed over duration, at most 1.
  float raw(Instant now) const;
  bool done(Instant now) const { return progress_done(start, duration, now); }
};

/// Draws one splash over `rect`, clipped to the node's rounded shape; nothing when it has not
/// grown yet or has faded out.
void paint_splash(Scene& scene, const Splash& splash, const Rect& rect, double radius,
                  const std::optional<std::array<double, 4>>& corner_radii, Instant now);

class RippleRegistry {
 public:
  std::vector<Splash> splashes;

  void trigger(std::uint64_t key, float x, float y, Color color, Duration duration, Instant now) {
    splashes.push_back({now, duration, ease_out_cubic, key, color, x, y});
  }

  /// Paints every running ripple at its view's rectangle, found by key. True while ripples run.
  template <class Msg>
  bool paint(Scene& scene, const Mounted<Msg>& arena, const quorvel_layout::ComputedLayout& layout, Instant now);
};

template <class Msg>
bool RippleRegistry::paint(Scene& scene, const Mounted<Msg>& arena, const quorvel_layout::ComputedLayout& layout,
                           Instant now) {
  if (splashes.empty()) return false;
  std::erase_if(splashes, [&](const Splash& s) { return s.done(now); });
  if (splashes.empty()) return false;
  for (const Splash& splash : splashes) {
    for (const auto& node : arena.nodes) {
      if (!node.ripple || node.ripple->key != splash.key) continue;
      const auto rect = layout.get(node.layout_node);
      if (rect && rect->w > 0 && rect->h > 0) paint_splash(scene, splash, *rect, node.radius, node.corner_radii, now);
      break;
    }
  }
  return true;
}
}  // namespace quorvel_compositor::render::ripple
