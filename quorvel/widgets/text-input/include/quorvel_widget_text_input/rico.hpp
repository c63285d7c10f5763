#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>

// Caret styling: blink timing, a caret that glides to its new place, and a trace of field widths that
// jump between frames.
namespace quorvel_widget_text_input::rico {
/// How a caret blinks and chases its position.
struct CaretEstilo {
  /// Milliseconds after the last activity during which the caret stays solid.
  std::uint64_t blink_delay_ms = 0;
  /// Milliseconds of each visible and each hidden phase.
  std::uint64_t blink_period_ms = 0;
  /// Time constant of the chase at `chase_distance` pixels and beyond.
  float chase_far_ms = 0;
  float chase_distance = 0;
  /// Time constant of the chase at distance 0.
  float chase_near_ms = 0;
  bool blink = false;
  /// The caret glides to its new position instead of jumping.
  bool chase = false;
  friend bool operator==(const CaretEstilo&, const CaretEstilo&) = default;

  /// Whether the caret shows at `now_ms`, the last activity having been at `since_ms`: solid right
  /// after activity, then alternating, visible first.
  bool visible_en(std::uint64_t now_ms, std::uint64_t since_ms) const;
};

/// The next position of a chasing caret, and whether it is still on its way.
struct PasoCaret {
  double x = 0;
  double y = 0;
  bool moving = false;
  friend bool operator==(const PasoCaret&, const PasoCaret&) = default;
};

/// One step of `dt` milliseconds from the current position toward the target: an exponential glide
/// along a row, a jump to another row, a snap once within half a pixel. Without `ignore_near`, a
/// target under half a pixel away is taken at once.
PasoCaret perseguir(double target_x, double target_y, double current_x, double current_y, bool ignore_near,
                    double dt, const CaretEstilo& style, bool immediate);

/// Appends a line to "/tmp/quorvel-input-jitter.log" when a field's measured width jumped by a pixel
/// or more; only the first 200 jumps of the process are written. Failures are ignored.
void avisar_ancho_inestable(float previous, float nuevo);

namespace detail {
/// Most jumps written by one process.
inline constexpr std::uint64_t kMaxAvisos = 200;
/// `avisar_ancho_inestable` into `path`, counting jumps in `veces`.
void avisar_ancho_en(const std::filesystem::path& path, std::atomic<std::uint64_t>& veces, float previous,
                     float nuevo);
}  // namespace detail
}  // namespace quorvel_widget_text_input::rico
