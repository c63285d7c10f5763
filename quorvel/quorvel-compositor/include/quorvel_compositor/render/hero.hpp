#pragma once

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/vector/geom/affine.hpp"
#include "quorvel_compositor/animaciones.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/paint_digest.hpp"
#include "quorvel_layout/layout_tree.hpp"

namespace quorvel_compositor::render::hero {
using platform::vector::geom::Affine;
using quorvel_layout::Rect;

/// A running transition from a hero's previous rectangle.
struct Tween {
  Rect from;
  Easing easing;
  Instant start;
  Duration duration{};
};

/// The scale and offset that, applied about the current rectangle's centre, map it onto `previous`.
Affine back_transform(const Rect& current, const Rect& previous);

/// The linear progress of a tween: elapsed over the duration (at least 1 µs), at most 1.
float tween_progress(const Tween& tween, Instant now);

class HeroRegistry {
 public:
  std::unordered_map<std::uint64_t, Rect> last_rects;
  std::unordered_map<std::uint64_t, Tween> tweens;

  /// Gives every hero whose rectangle changed a transform from its old rectangle towards none.
  /// True while a transition runs.
  template <class Msg>
  bool reconcile(Mounted<Msg>& arena, const quorvel_layout::ComputedLayout& layout, Instant now);
};

template <class Msg>
bool HeroRegistry::reconcile(Mounted<Msg>& arena, const quorvel_layout::ComputedLayout& layout, Instant now) {
  std::vector<std::uint64_t> seen;
  bool animating = false;
  for (std::size_t i = 0; i < arena.nodes.size(); ++i) {
    auto& node = arena.nodes[i];
    if (!node.hero) continue;
    const auto rect = layout.get(node.layout_node);
    if (!rect) continue;
    const HeroSpec& cfg = *node.hero;
    seen.push_back(cfg.key);
    const auto last = last_rects.find(cfg.key);
    if (last != last_rects.end() && !(last->second == *rect) && !tweens.contains(cfg.key)) {
      tweens.emplace(cfg.key, Tween{last->second, cfg.easing, now, cfg.duration});
    }
    if (const auto tween = tweens.find(cfg.key); tween != tweens.end()) {
      const float t = tween_progress(tween->second, now);
      if (t >= 1) {
        node.transform = std::nullopt;
        tweens.erase(tween);
      } else {
        const Affine b = back_transform(*rect, tween->second.from);
        const double e = tween->second.easing ? tween->second.easing(t) : t;
        const Affine id;
        node.transform = Affine{b.a + (id.a - b.a) * e, b.b + (id.b - b.b) * e, b.c + (id.c - b.c) * e,
                                b.d + (id.d - b.d) * e, b.e + (id.e - b.e) * e, b.f + (id.f - b.f) * e};
        animating = true;
      }
      render::cache::refresh_paint_digest(arena, i);
    }
    last_rects.insert_or_assign(cfg.key, *rect);
  }
  if (last_rects.size() != seen.size()) {
    const auto unseen = [&](const auto& kv) { return std::find(seen.begin(), seen.end(), kv.first) == seen.end(); };
    std::erase_if(last_rects, unseen);
    std::erase_if(tweens, unseen);
  }
  return animating;
}
}  // namespace quorvel_compositor::render::hero
