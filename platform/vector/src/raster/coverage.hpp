#pragma once

#include <cstdint>
#include <vector>

#include "platform/vector/color.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"

namespace platform::vector::raster {
/// Flattening tolerance of the scan converter in device pixels: chords this close to a curve keep
/// edge coverage within a few levels of an exact curve (cairo draws with the same 0.1).
inline constexpr double kRasterTolerance = 0.1;

/// Our own anti-aliased scan converter for solid fills: signed area accumulated per pixel, then a
/// running sum along each row gives the winding-weighted coverage. Faster than cairo's for the many
/// small strokes of a drawing; used where no clip or group is involved.
class CoverageRasteriser {
 public:
  /// Accumulates the path, flattened in device space after `m`, within a width × height target.
  void add_path(const geom::BezPath& path, const geom::Affine& m, std::uint32_t width, std::uint32_t height);
  /// Blends `color` by the accumulated coverage over premultiplied ARGB32 pixels (source-over) and
  /// clears the accumulation.
  void composite(std::uint32_t* pixels, int stride_words, const Color& color, bool even_odd);
  /// Drops the accumulation without drawing it.
  void clear();

 private:
  void line(double x0, double y0, double x1, double y1);
  void line_clipped_x(double x0, double y0, double x1, double y1);
  void begin(int x0, int y0, int x1, int y1);

  // Accumulation over the box [bx0, bx1) × [by0, by1), one extra column for the right spill.
  std::vector<float> acc_;
  // Per row, the first and last accumulation cell any edge touched: outside them the running sum
  // is zero, because every contour is closed.
  std::vector<int> row_min_;
  std::vector<int> row_max_;
  int bx0_ = 0, by0_ = 0, bw_ = 0, bh_ = 0;
  bool active_ = false;
};
}  // namespace platform::vector::raster
