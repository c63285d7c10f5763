/*
 * Computes scrolling motion, limits, thumb geometry and fades without keeping state: the caller
 * passes in the current values and stores the results. Inputs are mostly clamped before use, and
 * degenerate sizes return early so that no division by zero follows.
 */
#include "quorvel_widget_scroll/scroll.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel_widget_scroll {
namespace {
// Serves both as the smallest decay, keeping the logarithm finite, and as the tolerance for
// treating a decay as 1, where the logarithm would be 0.
constexpr float kMinDecay = 0.000001f;
constexpr float kMinThumb = 28;
constexpr float kAutohideDelay = 1.2f;
constexpr float kAutohideFade = 0.4f;
constexpr float kSnap = 0.5f;
}  // namespace

PasoFling fling_step(float velocity, float dt, float decay) {
  const float d = std::clamp(decay, kMinDecay, 1.0f);
  const float t = std::max(dt, 0.0f);
  // For velocity 100, one second and decay 0.5, k is 0.5 and the distance 100 × (−0.5) / ln 0.5 ≈
  // 72.13.
  const float k = std::pow(d, t);
  // Without decay the velocity is constant; otherwise the exact integral of v·d^s over [0, t].
  const float displacement =
      std::abs(d - 1) < kMinDecay ? velocity * dt : velocity * (k - 1) / std::log(d);
  return {velocity * k, displacement};
}

float clamp_offset(float offset, float content, float viewport) {
  return std::min(std::max(content - viewport, 0.0f), std::max(offset, 0.0f));
}

float pull_progress(float pull, float threshold) {
  if (threshold <= 0) return 0;
  return std::clamp(pull / threshold, 0.0f, 1.0f);
}

Thumb thumb_geometry(float offset, float content, float viewport) {
  if (content <= 0) return {viewport, 0, 0};
  const float scrollable = std::max(content - viewport, 0.0f);
  if (scrollable <= 0) return {viewport, 0, 0};
  const float minimum = std::min(viewport, kMinThumb);
  const float p = std::min(std::max(offset / scrollable, 0.0f), 1.0f);
  const float q = std::min(std::max(viewport / content, 0.0f), 1.0f);
  // With content 1000 and viewport 100 the proportional length 10 is raised to 28, leaving 72
  // pixels of track and a ratio of 900 / 72 = 12.5.
  const float length = std::clamp(q * viewport, minimum, viewport);
  const float track = std::max(viewport - length, 0.0f);
  return {length, p * track, track > 0 ? scrollable / track : 0};
}

float collapsed_height(float scroll, float max_height, float min_height) {
  // A caller that swaps the bounds gets the larger one instead of undefined clamping.
  if (min_height > max_height) return min_height;
  return std::clamp(max_height - std::max(scroll, 0.0f), min_height, max_height);
}

float collapse_fraction(float scroll, float max_height, float min_height) {
  const float range = std::max(max_height - min_height, 0.0f);
  // Equal or swapped bounds count as fully collapsed.
  if (range <= 0) return 1;
  return std::min(std::max(scroll, 0.0f) / range, 1.0f);
}

float thumb_autohide_alpha(float idle) {
  if (idle <= kAutohideDelay) return 1;
  return std::clamp(1 - (idle - kAutohideDelay) / kAutohideFade, 0.0f, 1.0f);
}

float approach(float current, float target, float factor) {
  const float f = std::clamp(factor, 0.0f, 1.0f);
  const float next = current + (target - current) * f;
  // Without the snap, a factor below 1 would keep closing in on the target by ever smaller steps.
  return std::abs(target - next) < kSnap ? target : next;
}
}  // namespace quorvel_widget_scroll
