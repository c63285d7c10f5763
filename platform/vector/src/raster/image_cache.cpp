#include "image_cache.hpp"

#include <cstring>

namespace platform::vector::raster {
cairo_surface_t* ImageCache::get(const ImageData& image) {
  auto it = entries_.find(image.id);
  if (it != entries_.end() && it->second.pixels == image.pixels) {
    it->second.last_used = frame_;
    return it->second.surface.get();
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                             static_cast<int>(image.height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const std::uint8_t* src = image.pixels->data();
  const bool premultiplied = image.alpha_type == ImageAlphaType::AlphaPremultiplied;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* p = src + (static_cast<std::size_t>(y) * image.width + x) * 4;
      std::uint32_t r = p[0], g = p[1], b = p[2];
      const std::uint32_t a = p[3];
      if (!premultiplied) {
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      } else {
        r = std::min(r, a), g = std::min(g, a), b = std::min(b, a);
      }
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  Entry& e = entries_[image.id];
  e.surface = std::move(surface);
  e.pixels = image.pixels;
  e.last_used = frame_;
  return e.surface.get();
}

void ImageCache::end_frame() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (frame_ - it->second.last_used >= kIdleFrames) it = entries_.erase(it);
    else ++it;
  }
  ++frame_;
}
}  // namespace platform::vector::raster
