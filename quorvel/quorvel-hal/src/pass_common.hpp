#pragma once

#include <array>
#include <cstring>
#include <span>
#include <string>

#include "platform/gpu/gpu.hpp"

namespace quorvel_hal::detail {
/// Texture at 0 and sampler at 1 for the fragment stage; the uniform buffer at 2 for `uniform_stage`.
platform::gpu::BindGroupLayout capa_de_pase(const platform::gpu::Device& device, const std::string& label,
                                            std::uint32_t uniform_stage);

/// The uniform block's floats, as the CPU emulation of a shader reads them.
inline float leer_f32(std::span<const std::byte> bytes, std::size_t offset) {
  float v = 0;
  if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

/// The full-target triangle of the blur and colour-filter vertex stage.
platform::gpu::CpuVertex vertice_completo(std::uint32_t index);

/// A target-sized scratch texture, made again when the size changes.
template <class Scratch>
void asegurar_scratch(const platform::gpu::Device& device, std::optional<Scratch>& scratch, std::uint32_t& w,
                      std::uint32_t& h, std::uint32_t width, std::uint32_t height, const char* label) {
  if (scratch && w == width && h == height) return;
  auto texture = device.create_texture(
      {.label = label,
       .width = width,
       .height = height,
       .format = platform::gpu::TextureFormat::Rgba8Unorm,
       .usage = platform::gpu::usage::TEXTURE_BINDING | platform::gpu::usage::RENDER_ATTACHMENT});
  auto view = texture.create_view();
  scratch = Scratch{std::move(texture), std::move(view)};
  w = width;
  h = height;
}

template <class T>
std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span(&value, 1));
}
}  // namespace quorvel_hal::detail
