/*
 * Turns clock readings into animation progress: the elapsed share of a duration, shaped by an
 * optional easing curve.
 */
#include "quorvel_compositor/animaciones.hpp"

#include <algorithm>

namespace quorvel_compositor {
float ease_out_cubic(float t) {
  const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}

namespace {
float seconds(std::chrono::nanoseconds d) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  return static_cast<float>(whole.count()) + static_cast<float>((d - whole).count()) / 1e9f;
}
}  // namespace

// A zero or negative duration gives 1 at once, which also avoids the division; a `now` before
// `start` counts as nothing elapsed. The time share is capped at 1 but the easing's result is not,
// so a curve may overshoot.
float eased_progress(Instant start, Duration duration, const Easing& easing, Instant now) {
  if (duration <= Duration::zero()) return 1.0f;
  const Duration elapsed = now > start ? now - start : Duration::zero();
  const float t = std::min(seconds(elapsed) / seconds(duration), 1.0f);
  return easing ? easing(t) : t;
}

bool progress_done(Instant start, Duration duration, Instant now) {
  const Duration elapsed = now > start ? now - start : Duration::zero();
  return elapsed >= duration;
}
}  // namespace quorvel_compositor
