#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/vector/scene.hpp"
#include "quorvel_compositor/animaciones.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/paint_digest.hpp"

namespace quorvel_compositor::render::anim {
using platform::vector::Scene;
using platform::vector::geom::Affine;

/// The animated properties of a mounted node.
struct AnimProps {
  std::optional<Affine> transform;
  std::optional<float> opacity;
  double radius = 0;
  std::optional<Color> background;
  friend bool operator==(const AnimProps&, const AnimProps&) = default;
};

template <class Msg>
AnimProps props_of(const MountedNode<Msg>& node) {
  return {node.transform, node.opacity, node.radius, node.background};
}

/// One key's animation from `from` to `to`.
struct AnimEntry {
  AnimProps from;
  AnimProps to;
  Instant start;
  Duration duration{};
  Easing easing = settled;

  /// The identity easing of entries shown without animation.
  static float settled(float t) { return t; }

  AnimProps value(Instant now) const;
  bool done(Instant now) const { return progress_done(start, duration, now); }
};

/// The last recording of a node that may leave a ghost.
struct LiveExit {
  std::optional<Affine> exit_transform;
  Scene scene;
  Instant recorded_at;
  Duration duration{};
  Easing easing;
  std::array<float, 2> centre{};
  bool beneath = false;
  bool no_fade = false;
};

/// A fading copy of a node that left the tree or changed its content.
struct Ghost {
  std::optional<Affine> exit_transform;
  Scene scene;
  Instant start;
  Duration duration{};
  Easing easing;
  std::array<float, 2> centre{};
  bool beneath = false;
  bool no_fade = false;

  static Ghost from_exit(LiveExit exit, Instant now);
  /// The pose on the way to the exit transform, about the recorded centre.
  std::optional<Affine> xf(Instant now) const;
  float alpha(Instant now) const;
  bool done(Instant now) const { return progress_done(start, duration, now); }
};

/// A node whose subtree the caller records this frame: its index, subtree end and key.
using LiveExitNode = std::tuple<std::size_t, std::size_t, std::uint64_t>;

/// The memory of animated nodes between frames.
class AnimRegistry {
 public:
  std::vector<std::uint64_t> underlay_keys;
  std::unordered_map<std::uint64_t, AnimEntry> entries;
  std::unordered_map<std::uint64_t, LiveExit> live_exits;
  std::unordered_map<std::uint64_t, Ghost> ghosts;
  std::unordered_map<std::uint64_t, std::uint64_t> content_ids;

  /// Animates every node whose properties changed and writes the shown values into it; turns
  /// vanished or replaced recordings into ghosts. True while anything animates or a ghost exists.
  template <class Msg>
  bool reconcile(Mounted<Msg>& arena, Instant now);

  /// Paints crossfading ghosts marked `beneath` into their node's underlay.
  template <class Msg>
  void prepare_underlays(Mounted<Msg>& arena, Instant now);

  /// The nodes whose recording is due, in arena order.
  template <class Msg>
  std::vector<LiveExitNode> live_exit_nodes(const Mounted<Msg>& arena, Instant now) const;

  /// Whether `key` has no recording or one at least 120 ms old.
  bool toca_refrescar(std::uint64_t key, Instant now) const;

  void store_live_exit_en(std::uint64_t key, Scene scene, float cx, float cy, const AnimSpec& cfg, Instant now);
  void store_live_exit(std::uint64_t key, Scene scene, float cx, float cy, const AnimSpec& cfg) {
    store_live_exit_en(key, std::move(scene), cx, cy, cfg, std::chrono::steady_clock::now());
  }

  /// Draws every ghost not drawn as an underlay over the frame, clipped to it. True when any
  /// ghost exists.
  bool replay_ghosts(Scene& scene, Instant now, float width, float height) const;

  void clear_exits() {
    ghosts.clear();
    live_exits.clear();
  }

 private:
  void to_ghost(std::uint64_t key, Instant now);
  void prune(const std::vector<std::uint64_t>& seen, const std::vector<std::uint64_t>& live,
             const std::vector<std::uint64_t>& cancelled, Instant now);
  static AnimProps entering(const AnimSpec& cfg, const AnimProps& current, bool from_transparent);
};

template <class Msg>
bool AnimRegistry::reconcile(Mounted<Msg>& arena, Instant now) {
  std::vector<std::uint64_t> seen;
  std::vector<std::uint64_t> live;
  std::vector<std::uint64_t> cancelled;
  bool animating = false;
  for (std::size_t i = 0; i < arena.nodes.size(); ++i) {
    auto& node = arena.nodes[i];
    if (!node.anim) continue;
    const AnimSpec& cfg = *node.anim;
    const AnimProps current = props_of(node);
    seen.push_back(cfg.key);
    bool restart = false;
    if (cfg.exit) {
      live.push_back(cfg.key);
      cancelled.push_back(cfg.key);
    } else if (cfg.content_id) {
      live.push_back(cfg.key);
      auto [id, inserted] = content_ids.try_emplace(cfg.key, *cfg.content_id);
      if (!inserted && id->second != *cfg.content_id) {
        id->second = *cfg.content_id;
        if (live_exits.contains(cfg.key)) to_ghost(cfg.key, now);
        restart = true;
      }
    }
    auto found = entries.find(cfg.key);
    if (found == entries.end()) {
      AnimEntry made{current, current, now, Duration::zero(), AnimEntry::settled};
      if (cfg.enter) {
        made.from = entering(cfg, current, true);
        made.duration = cfg.duration;
        made.easing = cfg.easing;
      }
      found = entries.emplace(cfg.key, std::move(made)).first;
    }
    AnimEntry& entry = found->second;
    if (restart) {
      entry = {entering(cfg, current, cfg.fade_in), current, now, cfg.duration, cfg.easing};
    } else if (!(entry.to == current)) {
      entry = {entry.value(now), current, now, cfg.duration, cfg.easing};
    }
    const bool done = entry.done(now);
    const AnimProps shown = done ? entry.to : entry.value(now);
    node.transform = shown.transform;
    node.opacity = shown.opacity;
    node.radius = shown.radius;
    node.background = shown.background;
    cache::refresh_paint_digest(arena, i);
    animating = animating || !done;
  }
  prune(seen, live, cancelled, now);
  return animating || !ghosts.empty();
}

template <class Msg>
void AnimRegistry::prepare_underlays(Mounted<Msg>& arena, Instant now) {
  underlay_keys.clear();
  if (ghosts.empty()) return;
  for (std::size_t i = 0; i < arena.nodes.size(); ++i) {
    auto& node = arena.nodes[i];
    if (!node.anim || !node.anim->content_id) continue;
    const auto ghost = ghosts.find(node.anim->key);
    if (ghost == ghosts.end() || !ghost->second.beneath) continue;
    const float alpha = ghost->second.alpha(now);
    if (!(alpha > 0)) continue;
    auto layer = std::make_shared<Scene>();
    layer->push_layer(platform::vector::BlendMode{}, std::min(1.0f, alpha), Affine::identity(),
                      platform::vector::geom::Rect{-1e6, -1e6, 1e6, 1e6});
    layer->append(ghost->second.scene, ghost->second.xf(now));
    layer->pop_layer();
    node.underlay = std::move(layer);
    cache::refresh_paint_digest(arena, i);
    underlay_keys.push_back(node.anim->key);
  }
}

template <class Msg>
std::vector<LiveExitNode> AnimRegistry::live_exit_nodes(const Mounted<Msg>& arena, Instant now) const {
  std::vector<LiveExitNode> out;
  for (std::size_t i = 0; i < arena.nodes.size(); ++i) {
    const auto& node = arena.nodes[i];
    if (!node.anim || !(node.anim->exit || node.anim->content_id)) continue;
    if (toca_refrescar(node.anim->key, now)) out.emplace_back(i, node.subtree_end, node.anim->key);
  }
  return out;
}
}  // namespace quorvel_compositor::render::anim
