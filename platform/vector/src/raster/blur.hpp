#pragma once

#include <vector>

#include "chains.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/rect.hpp"
#include "scan.hpp"

namespace platform::vector::raster {
/// The standard normal cumulative distribution, from a table (absolute error below 1e-5).
float normal_cdf(float z);

/// A rounded rectangle blurred by a Gaussian, ready to draw row by row.
///
/// The shape is cut into horizontal strips: its straight middle, and slices of the corner arcs no
/// taller than σ. Each strip is a rectangle, whose blur is one erf difference per column times one
/// per row, so those are tabulated once and a pixel costs a multiply-add per strip it meets. Where
/// every strip a row meets is flat, the row is one constant run.
class BlurredRect {
 public:
  /// Becomes the blur of `rect` (corner `radius`, deviation `sigma` > 0, all in local units) placed
  /// by `m` in a width × height target, reusing its buffers; false when it misses the target.
  bool set(const geom::Rect& rect, double radius, double sigma, const geom::Affine& m, int width, int height);
  const PixelBox& box() const { return box_; }
  /// The coverage of device row `y` (inside the box) within [x0, x1).
  void row(int y, int x0, int x1, RowCoverage& out) const;

 private:
  struct Strip {
    double lo, hi, left, right;  // local extent
  };
  // One strip's weight along one axis, over a run of samples kept from `at` in a weight store: zero
  // before `nonzero_begin`, one on [flat_begin, flat_end).
  struct Profile {
    std::size_t at = 0;
    int nonzero_begin = 0;
    int nonzero_end = 0;
    int flat_begin = 0;
    int flat_end = 0;
  };
  static std::vector<Strip> strips(const geom::Rect& rect, double radius, double sigma);
  // The weights go to the end of `store`.
  static Profile profile(double lo, double hi, double sigma, double origin, double step, int n,
                         std::vector<float>& store);
  void row_separable(int y, int x0, int x1, RowCoverage& out) const;
  void row_sampled(int y, int x0, int x1, RowCoverage& out) const;

  PixelBox box_;
  // Axis-aligned placement: profiles per strip over the box's columns and rows.
  bool separable_ = true;
  std::vector<Profile> cols_;
  std::vector<Profile> rows_;
  std::vector<float> weights_;
  // Any other placement: coverage on a local grid, sampled through `device_to_grid`.
  std::vector<float> grid_;
  int grid_w_ = 0;
  int grid_h_ = 0;
  geom::Affine device_to_grid_;
};
}  // namespace platform::vector::raster
