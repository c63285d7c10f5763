#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "band.hpp"
#include "glyph_cache.hpp"
#include "image_cache.hpp"
#include "plan.hpp"
#include "platform/vector/rasteriser.hpp"
#include "workers.hpp"

namespace platform::vector::raster {
/// Our own rasteriser: the scene becomes device-space commands, then the frame is cut into bands of
/// rows that the workers paint independently.
class CpuRasteriser final : public Rasteriser {
 public:
  explicit CpuRasteriser(unsigned threads) : workers_(threads), painters_(workers_.size()) {}
  std::expected<std::span<const std::uint8_t>, RasterError> render(const Scene& scene, std::uint32_t width,
                                                                   std::uint32_t height, const Color& base) override;
  void mark_image_dirty(std::uint64_t id) override { images_.forget(id); }

 private:
  Workers workers_;
  std::vector<BandPainter> painters_;
  Plan plan_;
  ImageCache images_;
  GlyphCache glyphs_;
  GlyphMaskCache masks_;
  std::vector<std::uint32_t> frame_;
};
}  // namespace platform::vector::raster
