/*
 * Keeps a square one-channel texture on the GPU and copies rectangles of a CPU image with the same
 * side into it. The constructor makes the texture and a bind group with its view at binding 0 and
 * the sampler at binding 1; an upload clips its rectangle, packs the rows and writes them through
 * the queue.
 */
#include "quorvel_raster/gpu_atlas.hpp"

#include <algorithm>
#include <vector>

namespace quorvel_raster::gpu_atlas {
using namespace platform::gpu;

// A side of 0 becomes 1, since a texture cannot have an empty extent.
AtlasTextura::AtlasTextura(const Device& device, const RecursosAtlas& recursos, std::uint32_t lado)
    : lado_(std::max<std::uint32_t>(lado, 1)) {
  textura_ = device.create_texture({.label = "quorvel-raster-gpu-atlas",
                                    .width = lado_,
                                    .height = lado_,
                                    .format = TextureFormat::R8Unorm,
                                    .usage = usage::COPY_DST | usage::TEXTURE_BINDING});
  bind_group_ = device.create_bind_group({
      .label = "quorvel-raster-gpu-atlas-bg",
      .layout = recursos.layout,
      .entries = {{0, textura_.create_view()}, {1, recursos.sampler}},
  });
}

void AtlasTextura::subir(const Queue& queue, std::span<const std::uint8_t> imagen,
                         std::array<std::uint32_t, 4> rect) const {
  const auto [x, y, width, height] = rect;
  if (width == 0 || height == 0 || x >= lado_ || y >= lado_) return;
  const std::uint32_t xc = std::min(x, lado_);
  const std::uint32_t yc = std::min(y, lado_);
  // The return above keeps xc and yc below the side, so these subtractions cannot wrap: side 16
  // with {5, 10, 100, 100} gives w = 11, h = 6.
  const std::uint32_t w = std::min(lado_ - xc, width);
  const std::uint32_t h = std::min(lado_ - yc, height);
  // The last byte read must lie inside the image.
  if (imagen.size() < (std::size_t{yc} + h - 1) * lado_ + xc + w) return;
  std::vector<std::byte> filas(std::size_t{w} * h);
  for (std::uint32_t r = 0; r < h; ++r) {
    const auto* fila = imagen.data() + (std::size_t{yc} + r) * lado_ + xc;
    std::transform(fila, fila + w, filas.begin() + std::ptrdiff_t{r} * w,
                   [](std::uint8_t b) { return std::byte{b}; });
  }
  // The rows were packed without gaps, hence a stride of w rather than the image's side.
  queue.write_texture(textura_, {xc, yc}, filas, w, h, {w, h});
}
}  // namespace quorvel_raster::gpu_atlas
