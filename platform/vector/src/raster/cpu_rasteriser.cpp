#include "cpu_rasteriser.hpp"

#include <algorithm>
#include <cmath>

#include "span_ops.hpp"

namespace platform::vector::raster {
namespace {
// Rows per band: enough bands for every worker to take several (the costs of rows differ a lot),
// and bands tall enough that each draw's setup is shared by many rows. Four bands a worker, not
// rounded, so that on an even frame the last round keeps every worker busy.
int band_rows(int height, unsigned workers) {
  if (workers <= 1) return 64;
  const int bands = static_cast<int>(workers) * 4;
  return std::clamp((height + bands - 1) / bands, 16, 64);
}

std::uint32_t premultiplied(const Color& c) {
  auto q = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
  const float a = q(c.a);
  auto ch = [&](float v) { return static_cast<unsigned>(std::lround(q(v) * a * 255.0f)); };
  return span::pack(ch(c.r), ch(c.g), ch(c.b), static_cast<unsigned>(std::lround(a * 255.0f)));
}
}  // namespace

std::expected<std::span<const std::uint8_t>, RasterError> CpuRasteriser::render(const Scene& scene, std::uint32_t width,
                                                                                std::uint32_t height, const Color& base) {
  if (width > kMaxRasterSide || height > kMaxRasterSide) {
    return std::unexpected(RasterError{RasterErrorKind::Render, "target size too large"});
  }
  if (width == 0 || height == 0) return std::span<const std::uint8_t>{};
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  auto built = plan_.build(scene, w, h, images_, glyphs_, masks_, workers_);
  if (!built) {
    images_.end_frame();
    masks_.end_frame();
    return std::unexpected(RasterError{RasterErrorKind::Render, built.error()});
  }
  frame_.resize(static_cast<std::size_t>(width) * height);
  const int rows = band_rows(h, workers_.size());
  plan_.bin(rows);
  const std::uint32_t base_px = premultiplied(base);
  workers_.run(plan_.bands(), [&](std::size_t band, unsigned worker) {
    const int y0 = static_cast<int>(band) * rows;
    painters_[worker].paint(plan_.commands(), plan_.band(band), frame_.data(), w, y0, std::min(h, y0 + rows), base_px);
  });
  images_.end_frame();
  masks_.end_frame();
  return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(frame_.data()), frame_.size() * 4);
}
}  // namespace platform::vector::raster

namespace platform::vector {
std::string to_string(const RasterError& error) {
  return std::string(error.kind == RasterErrorKind::Init ? "cpu rasteriser init: " : "cpu rasteriser render: ") +
         error.message;
}

std::expected<std::unique_ptr<Rasteriser>, RasterError> make_rasteriser(const RasteriserOptions& options) {
  return std::unique_ptr<Rasteriser>(std::make_unique<raster::CpuRasteriser>(options.threads));
}
}  // namespace platform::vector
