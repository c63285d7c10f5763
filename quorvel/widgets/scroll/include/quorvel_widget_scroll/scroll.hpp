#pragma once

// Pure functions for scrolling widgets. Distances are pixels, times seconds.

namespace quorvel_widget_scroll {
/// A fling's new velocity and the distance travelled during one step.
struct PasoFling {
  float velocity = 0;
  float displacement = 0;
  friend bool operator==(const PasoFling&, const PasoFling&) = default;
};

/// A scrollbar thumb: its length, its position along the track, and the content pixels one pixel of
/// thumb travel stands for (0 when the thumb cannot move).
struct Thumb {
  float length = 0;
  float position = 0;
  float ratio = 0;
  friend bool operator==(const Thumb&, const Thumb&) = default;
};

/// Exponential deceleration over `dt`, keeping the fraction `decay` of the velocity per second.
PasoFling fling_step(float velocity, float dt, float decay);
/// The offset within [0, max(content − viewport, 0)].
float clamp_offset(float offset, float content, float viewport);
/// Progress of a pull gesture toward its threshold, in [0, 1].
float pull_progress(float pull, float threshold);
/// The thumb of a scrollbar as long as the viewport; at least 28 pixels unless the viewport is shorter.
Thumb thumb_geometry(float offset, float content, float viewport);
/// Height of a header that shrinks from `max_height` to `min_height` as the content scrolls.
float collapsed_height(float scroll, float max_height, float min_height);
/// How far that header has collapsed, in [0, 1].
float collapse_fraction(float scroll, float max_height, float min_height);
/// Thumb opacity after `idle` seconds without scrolling: solid for 1.2 s, then a 0.4 s fade.
float thumb_autohide_alpha(float idle);
/// One smoothing step toward `target`; lands on it once within half a pixel.
float approach(float current, float target, float factor);
}  // namespace quorvel_widget_scroll
