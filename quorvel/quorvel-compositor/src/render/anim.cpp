/*
 * Interpolates node properties over time and keeps drawing nodes after they leave the tree. While
 * a node lives, its scene is recorded as a live exit; once `prune` no longer finds its key among
 * the live ones, that record becomes a ghost whose clock starts then. `replay_ghosts` draws ghosts
 * with their exit transform and fade until they are done, and a later `prune` removes them.
 */
#include "quorvel_compositor/render/anim.hpp"

#include <algorithm>

namespace quorvel_compositor::render::anim {
namespace {
float lerp(float a, float b, float p) { return a + (b - a) * p; }
double lerp(double a, double b, double p) { return a + (b - a) * p; }

bool contains(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}
}  // namespace

AnimProps AnimEntry::value(Instant now) const {
  const float p = eased_progress(start, duration, easing, now);
  AnimProps out;
  // A colour blends only when both ends have one; otherwise the target applies at once, even if it
  // is unset.
  if (from.background && to.background) {
    const Color& a = *from.background;
    const Color& b = *to.background;
    out.background = Color{lerp(a.r, b.r, p), lerp(a.g, b.g, p), lerp(a.b, b.b, p), lerp(a.a, b.a, p)};
  } else {
    out.background = to.background;
  }
  // A missing end counts as fully opaque: from 0 to unset at p = 0.5 gives 0.5. With both ends
  // unset the result stays unset, so no opacity is imposed.
  if (from.opacity || to.opacity) out.opacity = lerp(from.opacity.value_or(1.0f), to.opacity.value_or(1.0f), p);
  if (from.transform || to.transform) {
    const Affine a = from.transform.value_or(Affine::identity());
    const Affine b = to.transform.value_or(Affine::identity());
    const double q = p;
    out.transform = Affine{lerp(a.a, b.a, q), lerp(a.b, b.b, q), lerp(a.c, b.c, q),
                           lerp(a.d, b.d, q), lerp(a.e, b.e, q), lerp(a.f, b.f, q)};
  }
  out.radius = lerp(from.radius, to.radius, static_cast<double>(p));
  return out;
}

// The ghost starts at `now`, not at `recorded_at`, so the exit runs its full duration however old
// the recording is.
Ghost Ghost::from_exit(LiveExit exit, Instant now) {
  return {exit.exit_transform, std::move(exit.scene), now,         exit.duration,
          std::move(exit.easing), exit.centre,       exit.beneath, exit.no_fade};
}

std::optional<Affine> Ghost::xf(Instant now) const {
  if (!exit_transform) return std::nullopt;
  const double p = eased_progress(start, duration, easing, now);
  const Affine& x = *exit_transform;
  // Blends from identity to the exit transform, so a scale of 0.5 is 0.75 at p = 0.5. The
  // translations around it make `centre` the fixed point of the scaling.
  const Affine m{1 + (x.a - 1) * p, x.b * p, x.c * p, 1 + (x.d - 1) * p, x.e * p, x.f * p};
  const double cx = centre[0];
  const double cy = centre[1];
  return Affine::translate({cx, cy}) * m * Affine::translate({-cx, -cy});
}

// Without a fade the ghost stays opaque until it is done, then drops to 0 in one step.
float Ghost::alpha(Instant now) const {
  if (no_fade) return done(now) ? 0.0f : 1.0f;
  return 1.0f - eased_progress(start, duration, easing, now);
}

// Limits re-recording of a node's exit scene: due when none is stored or the stored one is at
// least 120 ms old.
bool AnimRegistry::toca_refrescar(std::uint64_t key, Instant now) const {
  const auto found = live_exits.find(key);
  if (found == live_exits.end()) return true;
  return now - found->second.recorded_at >= std::chrono::milliseconds(120);
}

void AnimRegistry::store_live_exit_en(std::uint64_t key, Scene scene, float cx, float cy, const AnimSpec& cfg,
                                      Instant now) {
  live_exits.insert_or_assign(key, LiveExit{cfg.exit_transform, std::move(scene), now, cfg.duration, cfg.easing,
                                            {cx, cy}, cfg.beneath, cfg.no_fade});
}

// Skips the keys in `underlay_keys`. The result tells whether ghosts exist at all, including
// skipped ones, not whether something was drawn.
bool AnimRegistry::replay_ghosts(Scene& scene, Instant now, float width, float height) const {
  for (const auto& [key, ghost] : ghosts) {
    if (contains(underlay_keys, key)) continue;
    float alpha = 1.0f;
    if (ghost.no_fade) {
      if (ghost.done(now)) continue;
    } else {
      alpha = 1.0f - eased_progress(ghost.start, ghost.duration, ghost.easing, now);
      if (!(alpha > 0)) continue;
    }
    // An overshooting easing can push alpha past 1, hence the clamp. Each pushed layer must be
    // popped before the next ghost.
    scene.push_layer(platform::vector::BlendMode{}, std::clamp(alpha, 0.0f, 1.0f), Affine::identity(),
                     platform::vector::geom::Rect{0, 0, width, height});
    scene.append(ghost.scene, ghost.xf(now));
    scene.pop_layer();
  }
  return !ghosts.empty();
}

// The key must be present in `live_exits`, since the extracted node is used unchecked. Extraction
// lets the scene be moved, and an older ghost under the same key is replaced.
void AnimRegistry::to_ghost(std::uint64_t key, Instant now) {
  auto node = live_exits.extract(key);
  ghosts.insert_or_assign(key, Ghost::from_exit(std::move(node.mapped()), now));
}

void AnimRegistry::prune(const std::vector<std::uint64_t>& seen, const std::vector<std::uint64_t>& live,
                         const std::vector<std::uint64_t>& cancelled, Instant now) {
  if (entries.size() != seen.size()) std::erase_if(entries, [&](const auto& kv) { return !contains(seen, kv.first); });
  if (content_ids.size() != seen.size()) {
    std::erase_if(content_ids, [&](const auto& kv) { return !contains(seen, kv.first); });
  }
  // Keys are gathered first because `to_ghost` removes from `live_exits`, which would invalidate
  // the iterator of a running loop.
  std::vector<std::uint64_t> gone;
  for (const auto& [key, exit] : live_exits) {
    if (!contains(live, key)) gone.push_back(key);
  }
  for (const std::uint64_t key : gone) to_ghost(key, now);
  // Runs after the conversion, so a ghost made in this very call also goes if its key is
  // cancelled.
  std::erase_if(ghosts, [&](const auto& kv) { return contains(cancelled, kv.first) || kv.second.done(now); });
}

AnimProps AnimRegistry::entering(const AnimSpec& cfg, const AnimProps& current, bool from_transparent) {
  AnimProps from = current;
  if (cfg.enter_transform) from.transform = cfg.enter_transform;
  if (from_transparent) from.opacity = 0.0f;
  return from;
}
}  // namespace quorvel_compositor::render::anim
