#pragma once

#include <cstdint>
#include <span>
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
  /// by `m` in a width × height target, reusing its buffers; false when it misses the target. Where
  /// the coverage stays below `faint` nothing shows: those pixels may be left out of the box.
  bool set(const geom::Rect& rect, double radius, double sigma, const geom::Affine& m, int width, int height,
           float faint);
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
  // The terms of one row: strips [first, first + count) of the term lists, the sum of their
  // weights, their columns' nonzero range [lo, hi) and their common flat range.
  struct RowPlan {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    float flat_sum = 0;
    int lo = 0, hi = 0, flat_lo = 0, flat_hi = 0;
  };
  static std::vector<Strip> strips(const geom::Rect& rect, double radius, double sigma);
  // The distance (in deviations) past which a half-plane's blur stays below `faint`.
  static double reach(float faint);
  // Φ((e - u) / σ) over the samples u = origin + step · i, i < n, added to `store`; where they start.
  static std::size_t edge(double e, double sigma, double origin, double step, int n, std::vector<float>& store);
  // The weights between two edges' samples, added to `store`.
  static Profile between(std::size_t lo, std::size_t hi, int n, std::vector<float>& store);
  static Profile profile(double lo, double hi, double sigma, double origin, double step, int n,
                         std::vector<float>& store);
  // The terms of each of the box's n rows, from the strips' row profiles.
  void plan_rows(std::span<const Profile> rows, int n);
  void row_separable(int y, int x0, int x1, RowCoverage& out) const;
  void row_sampled(int y, int x0, int x1, RowCoverage& out) const;

  PixelBox box_;
  // Axis-aligned placement: profiles per strip over the box's columns and rows.
  bool separable_ = true;
  std::vector<Profile> cols_;
  std::vector<float> weights_;
  std::vector<RowPlan> row_plans_;
  std::vector<float> term_weights_;
  std::vector<std::uint32_t> term_cols_;
  // Any other placement: coverage on a local grid, sampled through `device_to_grid`.
  std::vector<float> grid_;
  int grid_w_ = 0;
  int grid_h_ = 0;
  geom::Affine device_to_grid_;
};
}  // namespace platform::vector::raster
