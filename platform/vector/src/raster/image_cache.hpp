#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "paint.hpp"
#include "platform/vector/image.hpp"

namespace platform::vector::raster {
/// Premultiplied copies of scene images, keyed by id. An entry is rebuilt when marked dirty or when the
/// scene brings a different pixel block under the same id; entries unused for a while are dropped.
class ImageCache {
 public:
  /// Stays valid until `forget` or `end_frame`.
  const PixelBlock* get(const ImageData& image);
  void forget(std::uint64_t id) { entries_.erase(id); }
  /// Ends a frame: drops entries no frame has used for `kIdleFrames` frames.
  void end_frame();
  std::size_t size() const { return entries_.size(); }
  /// How many copies it has made: a frame that makes one may show pixels of an id anew.
  std::uint64_t made() const { return made_; }

 private:
  static constexpr std::uint64_t kIdleFrames = 120;
  struct Entry {
    PixelBlock block;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels;
    std::uint64_t last_used = 0;
  };
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t frame_ = 0;
  std::uint64_t made_ = 0;
};
}  // namespace platform::vector::raster
