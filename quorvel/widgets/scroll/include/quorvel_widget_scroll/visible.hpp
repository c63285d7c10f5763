#pragma once

#include <utility>

#include "platform/vector/color.hpp"
#include "quorvel_widget_scroll/celda.hpp"

namespace quorvel_widget_scroll {
/// The visible height of a scroll area, as its painter last measured it; copies share the cell.
class AltoVisible {
 public:
  /// Pixels; 0 until written.
  float px() const { return alto_.get(); }
  /// Stores a positive height, else 0.
  void escribir(float h) const { alto_.set(tamano_positivo(h)); }

 private:
  Celda<float> alto_;
};

/// The visible width and height of a scroll area; copies share the cells.
class TamanoVisible {
 public:
  /// (width, height) in pixels; 0 until written.
  std::pair<float, float> px() const { return {ancho_.get(), alto_.get()}; }
  /// Stores each positive value, else 0.
  void escribir(float w, float h) const {
    ancho_.set(tamano_positivo(w));
    alto_.set(tamano_positivo(h));
  }

 private:
  Celda<float> ancho_;
  Celda<float> alto_;
};

/// Colours and sizes of a scroll area: track, thumb and active thumb, thumb width, header height and
/// thumb opacity.
struct ScrollPalette {
  platform::vector::Color track = platform::vector::Color::rgba8(18, 22, 30);
  platform::vector::Color thumb = platform::vector::Color::rgba8(46, 54, 70);
  platform::vector::Color thumb_active = platform::vector::Color::rgba8(110, 140, 220);
  float thumb_width = 10.0f;
  float header_height = 48.0f;
  float thumb_alpha = 0.55f;
  friend bool operator==(const ScrollPalette&, const ScrollPalette&) = default;
};
}  // namespace quorvel_widget_scroll
