#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "chains.hpp"
#include "paint.hpp"
#include "platform/vector/geom/affine.hpp"

namespace platform::vector::raster {
/// The pixels a retained layer drew last frame, over a frame-sized block: only `box` holds them.
class KeptLayer {
 public:
  /// The block for a width × height frame; what it held is dropped when the size changes.
  const PixelBlock& block(int width, int height);
  /// Readies the block for drawing `key` placed by `place` over `box`, and returns the parts of
  /// `box` to draw anew: none for the same key and placement, the uncovered strips when the
  /// placement moved by whole pixels (the kept pixels move with it), else the whole box.
  std::vector<PixelBox> update(std::uint64_t key, const geom::Affine& place, const PixelBox& box);
  /// Where `area`'s pixels are written: its top-left pixel, rows `stride()` apart.
  std::uint32_t* at(const PixelBox& area) {
    return block_.px.data() + static_cast<std::ptrdiff_t>(area.y0) * block_.width + area.x0;
  }
  int stride() const { return block_.width; }
  void forget() { valid_ = false; }

 private:
  void shift(const PixelBox& kept, int dx, int dy);

  bool valid_ = false;
  std::uint64_t key_ = 0;
  geom::Affine place_;
  PixelBox box_;
  PixelBlock block_;
};

/// One kept layer per retained layer of a frame, in scene order; addresses stay put.
class KeptLayers {
 public:
  KeptLayer& slot(std::size_t i) {
    if (layers_.size() <= i) layers_.resize(i + 1);
    return layers_[i];
  }
  /// Drops the slots past the first `used`.
  void trim(std::size_t used) {
    if (layers_.size() > used) layers_.resize(used);
  }

 private:
  std::deque<KeptLayer> layers_;
};
}  // namespace platform::vector::raster
