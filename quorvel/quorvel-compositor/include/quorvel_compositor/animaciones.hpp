#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/vector/color.hpp"
#include "platform/vector/geom/affine.hpp"

namespace quorvel_compositor {
/// A monotonic instant, read once per frame by the caller.
using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;
/// Maps linear progress in 0..1 to eased progress.
using Easing = std::function<float(float)>;

/// 1 − (1 − t)³ with t clamped to 0..1.
float ease_out_cubic(float t);

/// The eased progress of a record started at `start`: 1 for a zero duration (the easing is not
/// called), else the easing of elapsed / duration limited to at most 1.
float eased_progress(Instant start, Duration duration, const Easing& easing, Instant now);

/// Whether a record started at `start` has run its duration.
bool progress_done(Instant start, Duration duration, Instant now);

/// How a view animates its transform, opacity, radius and background between frames, enters,
/// leaves a ghost when it disappears and crossfades its content.
struct AnimSpec {
  std::optional<platform::vector::geom::Affine> enter_transform;
  std::optional<std::uint64_t> content_id;
  std::optional<platform::vector::geom::Affine> exit_transform;
  Duration duration{};
  Easing easing = ease_out_cubic;
  std::uint64_t key = 0;
  bool enter = false;
  bool exit = false;
  bool fade_in = false;
  bool beneath = false;
  bool no_fade = false;
};

/// Animates changes of a view's fixed width and height.
struct SizeAnimSpec {
  std::uint64_t key = 0;
  Easing easing = ease_out_cubic;
  Duration duration{};
};

/// Lets a view glide from its previous rectangle to its new one.
struct HeroSpec {
  std::uint64_t key = 0;
  Easing easing = ease_out_cubic;
  Duration duration{};
};

/// A disc of colour that spreads from a press point over the view while it fades.
struct RippleSpec {
  platform::vector::Color color;
  std::uint64_t key = 0;
  Duration duration{};
};
}  // namespace quorvel_compositor
