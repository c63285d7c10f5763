#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plan.hpp"
#include "scan.hpp"

namespace platform::vector::raster {
/// Draws a plan into a band of rows of the frame. Rows are independent, so any split of the frame
/// into bands gives the same pixels. One painter per worker; its scratch is kept between bands.
class BandPainter {
 public:
  /// Paints columns [x0, x1) of rows [y0, y1) of the width-wide `frame`, whose rows lie `stride`
  /// pixels apart, with the commands `which` picks out, in order, starting from `base`
  /// (premultiplied). The rest of the rows is left as it is.
  void paint(std::span<const Command> commands, std::span<const std::uint32_t> which, std::uint32_t* frame, int width,
             int stride, const PixelBox& rows, std::uint32_t base);

 private:
  // Where a layer's pixels live: row y at px + (y - y0) * width.
  struct Target {
    std::uint32_t* px = nullptr;
    int y0 = 0;
    int width = 0;
    std::uint32_t* row(int y) const { return px + static_cast<std::ptrdiff_t>(y - y0) * width; }
  };
  struct Layer {
    const Command* push = nullptr;
    Target target;
    std::uint8_t* mask = nullptr;  // the clip's coverage, same rows as the target
    PixelBox region;               // where it can change anything; empty when it cannot
  };

  // A fill, blur or masks command in region `r` of `target`.
  void draw(const Command& c, const PixelBox& r, const Target& target);
  void push(const Command& c);
  void pop();
  // Row y's coverage `rc` painted onto `row`.
  void paint_row(const Paint& paint, const RowCoverage& rc, int y, std::uint32_t* row);
  // Whether `c` paints opaque wherever it covers a pixel whole.
  static bool hides(const Command& c);
  // The blur in region `r`, then the fill drawn over it, row by row.
  void paint_under(const Command& blur, const PixelBox& r, const Command& fill, const Layer& top);
  void paint_masks(const Command& c, const PixelBox& r, const Target& target);
  // The paint over [x0, x0 + n) of `row` at one alpha, or at one alpha per pixel (its own opacity
  // already included).
  void paint_const(const Paint& paint, int y, std::uint32_t* row, int x0, int n, unsigned alpha);
  void paint_alphas(const Paint& paint, int y, std::uint32_t* row, int x0, int n, const std::uint8_t* alpha);
  void fetch_src(const Paint& paint, int y, int x0, int n);

  int width_ = 0;
  int y0_ = 0;
  int y1_ = 0;
  ScanConverter scan_;
  RowCoverage cov_;
  RowCoverage over_;  // the fill's row in paint_under
  std::vector<std::uint8_t> alpha_;
  std::vector<std::uint32_t> src_;
  std::vector<Layer> stack_;
  std::vector<std::vector<std::uint32_t>> layer_px_;
  std::vector<std::vector<std::uint8_t>> layer_mask_;
};
}  // namespace platform::vector::raster
