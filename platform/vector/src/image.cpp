/*
 * Wraps image pixels and font bytes in shared, read-only buffers, each make drawing an id from one
 * process-wide counter.
 */
#include "platform/vector/image.hpp"

#include <atomic>

namespace platform::vector {
std::uint64_t next_resource_id() {
  // Ids start at 1. Relaxed order is enough because only uniqueness matters.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

ImageData ImageData::make(std::vector<std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                          ImageAlphaType alpha_type) {
  // The cast makes the product size_t arithmetic, not 32-bit; a mismatch yields a default
  // ImageData.
  if (pixels.size() != static_cast<std::size_t>(width) * height * 4) return {};
  return {std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels)), next_resource_id(),
          ImageFormat::Rgba8, alpha_type, width, height};
}

ImageData ImageData::with_pixels(std::vector<std::uint8_t> new_pixels) const {
  // The copy keeps its id and size; pixels of the wrong length leave it unchanged.
  ImageData out = *this;
  if (new_pixels.size() != static_cast<std::size_t>(width) * height * 4) return out;
  out.pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(new_pixels));
  return out;
}

FontBlob FontBlob::make(std::vector<std::uint8_t> bytes) {
  return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), next_resource_id()};
}
}  // namespace platform::vector
