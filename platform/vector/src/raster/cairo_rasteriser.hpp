#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "cairo_util.hpp"
#include "coverage.hpp"
#include "decode.hpp"
#include "glyph_cache.hpp"
#include "image_cache.hpp"
#include "platform/vector/rasteriser.hpp"

namespace platform::vector::raster {
/// Replays a decoded scene with cairo on an ARGB32 surface reused between frames. Every layer draws
/// into its own scratch surface, composited into its parent when popped.
class CairoRasteriser final : public Rasteriser {
 public:
  std::expected<std::span<const std::uint8_t>, RasterError> render(const Scene& scene, std::uint32_t width,
                                                                   std::uint32_t height, const Color& base) override;
  void mark_image_dirty(std::uint64_t id) override { images_.forget(id); }

 private:
  struct Layer {
    Surface surface;
    Context cr;
    std::uint32_t tag = 0;
    BlendMode blend;
    float alpha = 1.0f;
    std::span<const std::uint8_t> clip_tags;
    std::span<const std::uint32_t> clip_data;
    geom::Affine clip_transform;
    bool clip_even_odd = false;
  };

  std::expected<void, std::string> replay(const Scene& scene);
  std::expected<void, std::string> draw(const Scene& scene, const decode::Draw& d);
  std::expected<void, std::string> draw_glyph_run(const Scene& scene, const decode::Draw& d);
  void push(const decode::Draw& d);
  void pop();
  /// Clips `cr` to the layer's clip shape; false when it is empty or unusable.
  bool clip_to(cairo_t* cr, const Layer& layer) const;
  /// Sets the source for the brush of a fill draw whose data starts at `data` (the brush words);
  /// the matrix is already the draw's transform and the path built.
  std::expected<bool, std::string> set_source(const Scene& scene, std::uint32_t tag, std::span<const std::uint32_t> data,
                                              cairo_t* cr, const Style& style);
  void paint_blur(cairo_t* cr, const decode::Draw& d);
  /// Solid fills and strokes through our own scan converter.
  void paint_solid(const decode::Draw& d);
  /// The pixels a context draws into; none once it has failed.
  struct TargetPixels {
    cairo_surface_t* surface = nullptr;
    std::uint32_t* words = nullptr;
    int stride_words = 0;
  };
  static TargetPixels target_pixels(cairo_t* cr);
  cairo_t* top() const { return layers_.empty() ? base_cr_.get() : layers_.back().cr.get(); }
  Surface take_scratch();
  Surface& mask_scratch();
  /// A target-sized ARGB32 surface for sources we compute per pixel, and setting it as the source.
  cairo_surface_t* scratch_source();
  void set_scratch_source(cairo_t* cr);

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  Surface base_;
  Context base_cr_;
  std::vector<Layer> layers_;
  std::vector<Surface> pool_;
  Surface mask_;
  Surface sweep_;
  std::vector<std::uint8_t> staging_;
  ImageCache images_;
  GlyphCache glyphs_;
  CoverageRasteriser coverage_;
};
}  // namespace platform::vector::raster
