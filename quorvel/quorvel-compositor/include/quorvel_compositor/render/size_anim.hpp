/*
 * Eases views between fixed sizes when the size declared for their key changes from one tree to
 * the next. Each pass looks up the registry entry by key and overwrites the view's style with the
 * size due at `now`. The target is read from that same style, so a pass needs a freshly built
 * tree: repeated on one tree, it would take an in-between size for a new target.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "quorvel_compositor/animaciones.hpp"
#include "quorvel_compositor/view.hpp"

namespace quorvel_compositor::render::size_anim {
/// One key's size animation.
struct SizeAnimEntry {
  std::array<float, 2> from{};
  std::array<float, 2> to{};
  Easing easing;
  Instant start;
  Duration duration{};

  // With `from` 100, `to` 200 and an eased progress of 0.25, this gives 125.
  std::array<float, 2> value(Instant now) const {
    const float p = eased_progress(start, duration, easing, now);
    return {from[0] + (to[0] - from[0]) * p, from[1] + (to[1] - from[1]) * p};
  }
  bool done(Instant now) const { return progress_done(start, duration, now); }
};

class SizeAnimRegistry {
 public:
  std::unordered_map<std::uint64_t, SizeAnimEntry> entries;

  void clear() { entries.clear(); }
  bool is_animating(std::uint64_t key, Instant now) const {
    const auto found = entries.find(key);
    return found != entries.end() && now - found->second.start < found->second.duration;
  }
};

/// Animates one view and its subtree, appending every taking-part key to `seen`.
template <class Msg>
bool reconcile_size_anim_inner(View<Msg>& view, SizeAnimRegistry& registry, Instant now,
                               std::vector<std::uint64_t>& seen) {
  bool animating = false;
  auto& size = view.fields.style.size;
  const auto& rare = view.fields.rare;
  using Kind = platform::boxlayout::Dimension::Kind;
  if (rare && rare->size_anim && size.width.kind == Kind::Length && size.height.kind == Kind::Length) {
    const SizeAnimSpec& cfg = *rare->size_anim;
    const std::array<float, 2> declared{size.width.value, size.height.value};
    seen.push_back(cfg.key);
    // A new key gets equal ends, so the view appears at its declared size without animating.
    auto [found, inserted] =
        registry.entries.try_emplace(cfg.key, SizeAnimEntry{declared, declared, cfg.easing, now, Duration::zero()});
    SizeAnimEntry& entry = found->second;
    if (!(entry.to[0] == declared[0] && entry.to[1] == declared[1])) {
      // The new start is the size shown now, read before the entry is overwritten: halfway from
      // 100 to 200, a change to 300 continues from 150.
      entry = {entry.value(now), declared, cfg.easing, now, cfg.duration};
    }
    const bool done = entry.done(now);
    const auto shown = done ? entry.to : entry.value(now);
    size.width = platform::boxlayout::Dimension::length(shown[0]);
    size.height = platform::boxlayout::Dimension::length(shown[1]);
    animating = !done;
  }
  for (auto& child : view.fields.children) {
    // The call stands left of `||` so it runs even when `animating` is already true; a skipped
    // child would not be rewritten and its key would be missing from `seen`.
    animating = reconcile_size_anim_inner(child, registry, now, seen) || animating;
  }
  return animating;
}

/// Rewrites the fixed sizes of the tree's size-animated views to the sizes shown at `now` and
/// forgets keys gone from the tree. True while any size animates.
template <class Msg>
bool reconcile_size_anim(View<Msg>& root, SizeAnimRegistry& registry, Instant now) {
  std::vector<std::uint64_t> seen;
  const bool animating = reconcile_size_anim_inner(root, registry, now, seen);
  if (!registry.entries.empty() && registry.entries.size() != seen.size()) {
    std::erase_if(registry.entries, [&](const auto& kv) {
      return std::find(seen.begin(), seen.end(), kv.first) == seen.end();
    });
  }
  return animating;
}
}  // namespace quorvel_compositor::render::size_anim
