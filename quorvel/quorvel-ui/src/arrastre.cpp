/*
 * Turns the timestamped movement samples of a drag into a velocity in units per second, averaged
 * over the last 100 ms.
 */
#include <chrono>
#include <optional>

#include "quorvel_ui/detail/estado_entrada.hpp"

namespace quorvel_ui {
namespace {
constexpr std::chrono::milliseconds kVentanaVelocidad{100};
constexpr float kLapsoMinimo = 0.001f;
}  // namespace

std::pair<float, float> compute_drag_velocity(const DragSamples& samples, Instant now) {
  if (samples.empty()) return {0, 0};
  // Near the clock's lower end the window would underflow: the cutoff is then now itself.
  const bool representable = now.time_since_epoch() >= Instant::duration::min() + kVentanaVelocidad;
  const Instant cutoff = representable ? now - kVentanaVelocidad : now;
  std::optional<Instant> first;
  double sum_x = 0;
  double sum_y = 0;
  for (const auto& [at, dx, dy] : samples) {
    if (at < cutoff) continue;
    if (!first) first = at;
    sum_x += dx;
    sum_y += dy;
  }
  if (!first) return {0, 0};
  // The span runs up to now, not to the newest sample, so a pause before the call lowers the
  // result: 30 units over 0.06 s give 500.
  const float span = std::chrono::duration<float>(now - *first).count();
  // Under a millisecond the division would inflate tiny movements.
  if (span < kLapsoMinimo) return {0, 0};
  return {static_cast<float>(sum_x) / span, static_cast<float>(sum_y) / span};
}
}  // namespace quorvel_ui
