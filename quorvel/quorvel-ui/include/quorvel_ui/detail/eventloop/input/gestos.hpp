#pragma once

// Timing and distance rules of the deferred pointer gestures, and the click diagnostic switch.

#include <chrono>
#include <optional>

#include "quorvel_ui/detail/estado_entrada.hpp"

namespace quorvel_ui::eventloop::input {
/// A parked click waits this long on a target that holds single taps back.
inline constexpr std::chrono::milliseconds kEsperaTapExclusivo{400};
/// A second tap at most this long after the first and this far from it is a double tap.
inline constexpr std::chrono::milliseconds kVentanaDobleTap{400};
inline constexpr double kDistanciaDobleTap = 16;
/// A long press fires this long after the press unless the pointer moved farther than this.
inline constexpr std::chrono::milliseconds kEsperaLongPress{500};
inline constexpr double kDistanciaLongPress = 8;
/// A parked click or right click is dropped once the pointer moves farther than this.
inline constexpr double kDistanciaTap = 6;
/// A drop target's drop-hover message waits this long under a drag-and-drop.
inline constexpr std::chrono::milliseconds kEsperaDropHover{550};

/// Whether a press at (x, y) and `now` makes a double tap with the last tap at (last_x, last_y).
bool double_tap_qualifies(std::optional<Instant> last, double last_x, double last_y, Instant now, double x, double y);

/// Euclidean distance between two window points.
double distancia(double x0, double y0, double x1, double y1);

/// Whether `MEDIA_CLICK_DIAG` is set (read once).
bool click_diag_enabled();
}  // namespace quorvel_ui::eventloop::input
