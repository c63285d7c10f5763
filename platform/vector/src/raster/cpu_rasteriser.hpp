#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <unordered_map>
#include <span>
#include <vector>

#include "band.hpp"
#include "band_order.hpp"
#include "glyph_cache.hpp"
#include "image_cache.hpp"
#include "kept_layer.hpp"
#include "plan.hpp"
#include "ring_cache.hpp"
#include "platform/vector/rasteriser.hpp"
#include "workers.hpp"

namespace platform::vector::raster {
/// Our own rasteriser: the scene becomes device-space commands, then the frame is cut into bands of
/// rows that the workers paint independently. Retained layers keep their pixels from frame to frame.
class CpuRasteriser final : public Rasteriser {
 public:
  explicit CpuRasteriser(unsigned threads) : workers_(threads), painters_(workers_.size()), lists_(workers_.size()) {}
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, RasterError> render(const Scene& scene,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height,
                                                                                 const Color& base) override;
  void mark_image_dirty(std::uint64_t id) override {
    images_.forget(id);
    dirty_images_.push_back(id);
  }
  std::optional<std::span<const PixelRect>> changed() const override {
    if (!changed_) return std::nullopt;
    return std::span<const PixelRect>(*changed_);
  }

 private:
  // Paints a built plan into the width × height pixels at `out`, rows `stride` apart, its bands in `order`'s order when
  // given (which then learns their times), top to bottom otherwise.
  void paint(const Plan& plan, std::uint32_t* out, int width, int height, int stride, std::uint32_t base,
             BandOrder* order);
  // Paints only the parts of `boxes` of the frame's plan into the frame, which holds the last one.
  void paint_parts(std::span<const PixelBox> boxes, int width, int height, std::uint32_t base);
  // Where this frame differs from the last one painted; none when it all may.
  std::optional<std::vector<PixelBox>> damage(int width, int height, std::uint32_t base, bool images_changed);
  // Paints the bands of every area planned, where their layers keep them.
  void paint_areas();
  // Draws what the retained layers of the frame's plan cannot reuse.
  [[nodiscard]] std::expected<void, std::string> update_kept(int width, int height);
  // The index of the content a kept layer shows, made the first time that content is drawn in
  // part; none when it does not split.
  const std::vector<Plan::IndexedDraw>* index_of(const Plan::Retained& r);

  // A kept layer's content and the index of its draws.
  struct DrawIndex {
    std::weak_ptr<const Scene> of;
    std::optional<std::vector<Plan::IndexedDraw>> draws;
  };

  Workers workers_;
  std::vector<BandPainter> painters_;
  std::vector<std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>>> lists_;  // each worker's band's commands
  BandOrder frame_order_;
  Plan plan_;
  // A part of a retained layer drawn anew: its plan, and the pixels it paints, rows `stride` apart.
  struct Area {
    const Plan* plan = nullptr;
    std::uint32_t* out = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
  };
  // The plans of the areas of a frame, in a deque so that each keeps its place (and its capacity
  // from frame to frame) as more are needed.
  std::deque<Plan> area_plans_;
  std::vector<Area> areas_;
  KeptLayers kept_;
  std::unordered_map<const KeptLayer*, DrawIndex> indices_;
  // The draws of the area being drawn.
  std::vector<decode::Position> picks_;
  // Images marked dirty since the last frame: kept layers showing one are drawn again.
  std::vector<std::uint64_t> dirty_images_;
  ImageCache images_;
  GlyphCache glyphs_;
  GlyphMaskCache masks_;
  RingCache rings_;
  // Every pixel is painted by its band before it is read, so the frame is not cleared first.
  std::vector<std::uint32_t, UnsetAllocator<std::uint32_t>> frame_;
  // The last frame painted whole or in part, to compare the next one with: its size and base, its
  // commands' signatures and boxes; none after a failed frame.
  struct Painted {
    int width = 0;
    int height = 0;
    std::uint32_t base = 0;
    std::vector<std::uint64_t> signs;
    std::vector<PixelBox> boxes;
  };
  std::optional<Painted> painted_;
  // The parts of retained layers drawn anew this frame.
  std::vector<PixelBox> redrawn_;
  // What the last render changed; none when unknown.
  std::optional<std::vector<PixelRect>> changed_;
};
}  // namespace platform::vector::raster
