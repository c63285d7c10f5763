/*
 * Converts straight or premultiplied RGBA bytes into packed premultiplied words on a miss and
 * hands out pointers into the map's entries, which idle sweeps between frames later erase.
 */
#include "image_cache.hpp"

#include <algorithm>

#include "span_ops.hpp"

namespace platform::vector::raster {
const PixelBlock* ImageCache::get(const ImageData& image) {
  auto it = entries_.find(image.id);
  if (it != entries_.end() && it->second.pixels == image.pixels) {
    it->second.last_used = frame_;
    return &it->second.block;
  }
  // A failed check leaves the entry already held under this id untouched.
  if (!image.pixels || image.width == 0 || image.height == 0 ||
      image.pixels->size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  PixelBlock block;
  block.width = static_cast<int>(image.width);
  block.height = static_cast<int>(image.height);
  block.px.resize(static_cast<std::size_t>(image.width) * image.height);
  const std::uint8_t* src = image.pixels->data();
  const bool premultiplied = image.alpha_type == ImageAlphaType::AlphaPremultiplied;
  for (std::size_t i = 0; i < block.px.size(); ++i) {
    const std::uint8_t* p = src + i * 4;
    unsigned r = p[0], g = p[1], b = p[2];
    const unsigned a = p[3];
    if (!premultiplied) {
      r = span::div255(r * a), g = span::div255(g * a), b = span::div255(b * a);
    } else {
      // Keeps channels at or below alpha, as premultiplied pixels require: red 200 with alpha 128
      // becomes 128.
      r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
    }
    block.px[i] = span::pack(r, g, b, a);
  }
  Entry& e = entries_[image.id];
  e.block = std::move(block);
  // Sharing ownership keeps this address from being reused, so the pointer comparison above can't
  // mistake new pixels for old.
  e.pixels = image.pixels;
  e.last_used = frame_;
  ++made_;
  return &e.block;
}

void ImageCache::end_frame() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An entry last used in frame 10 goes at the end of frame 130.
    if (frame_ - it->second.last_used >= kIdleFrames) it = entries_.erase(it);
    else ++it;
  }
  ++frame_;
}
}  // namespace platform::vector::raster
