#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/gpu/gpu.hpp"

namespace quorvel_raster::gpu_atlas {
/// What an atlas borrows from its user: the bind group layout (texture at 0, sampler at 1) and the sampler.
struct RecursosAtlas {
  platform::gpu::BindGroupLayout layout;
  platform::gpu::Sampler sampler;
};

/// A square single-channel texture kept in step with a CPU image by uploading changed rectangles.
class AtlasTextura {
 public:
  /// A side of 0 makes a 1 × 1 atlas.
  AtlasTextura(const platform::gpu::Device& device, const RecursosAtlas& recursos, std::uint32_t lado);

  /// Uploads the rectangle (x, y, width, height) of `imagen` (`lado` bytes per row), clipped to the
  /// atlas; rectangles starting outside it, empty ones and images too short for them do nothing.
  void subir(const platform::gpu::Queue& queue, std::span<const std::uint8_t> imagen,
             std::array<std::uint32_t, 4> rect) const;

  const platform::gpu::Texture& textura() const { return textura_; }
  const platform::gpu::BindGroup& bind_group() const { return bind_group_; }
  std::uint32_t lado() const { return lado_; }

 private:
  platform::gpu::Texture textura_;
  platform::gpu::BindGroup bind_group_;
  std::uint32_t lado_ = 1;
};
}  // namespace quorvel_raster::gpu_atlas
