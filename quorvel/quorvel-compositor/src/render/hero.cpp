/*
 * Computes the transform that puts a moved node back at its previous rectangle, and the linear
 * progress of the tween between them.
 */
#include "quorvel_compositor/render/hero.hpp"

#include <chrono>

namespace quorvel_compositor::render::hero {
// Holds only when applied about the current centre. Going from width 50 at x = 100 to width 100 at
// x = 0 gives scale 0.5 and shift 125 - 50 = 75. The 1e-6 floor avoids dividing by zero.
Affine back_transform(const Rect& current, const Rect& previous) {
  const double sx = static_cast<double>(previous.w) / std::max(current.w, 1e-6f);
  const double sy = static_cast<double>(previous.h) / std::max(current.h, 1e-6f);
  const float tx = (previous.x + previous.w / 2) - (current.x + current.w / 2);
  const float ty = (previous.y + previous.h / 2) - (current.y + current.h / 2);
  return Affine{sx, 0, 0, sy, tx, ty};
}

float tween_progress(const Tween& tween, Instant now) {
  using Seconds = std::chrono::duration<float>;
  const Duration elapsed = now > tween.start ? now - tween.start : Duration::zero();
  const float d = std::max(std::chrono::duration_cast<Seconds>(tween.duration).count(), 1e-6f);
  return std::min(std::chrono::duration_cast<Seconds>(elapsed).count() / d, 1.0f);
}
}  // namespace quorvel_compositor::render::hero
