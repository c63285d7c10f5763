#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/gpu/gpu.hpp"

namespace quorvel_hal {
// A compositor makes its pipeline on its device at its first use: a program whose frames never
// take a pass does not compile it, and the first frame does not wait for those it does not take.

/// Draws a texture over a rectangle of a target, blending over what is there.
class OverlayCompositor {
 public:
  /// Reads QUORVEL_OVERLAY_BLEND: "straight" weights the source colour by its alpha, anything else
  /// takes the source as pre-multiplied.
  explicit OverlayCompositor(const platform::gpu::Device& device);

  /// `dst` is [x0, y0, x1, y1] in normalised device coordinates, (x0, y0) the top-left corner. The
  /// rectangle travels through a queue write, so the last call before a submit wins.
  void composite_ndc(const platform::gpu::Device& device, const platform::gpu::Queue& queue,
                     platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& target,
                     const platform::gpu::TextureView& source, std::array<float, 4> dst);
  /// The rectangle in target pixels (origin top-left, y down).
  void composite_rect(const platform::gpu::Device& device, const platform::gpu::Queue& queue,
                      platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& target,
                      const platform::gpu::TextureView& source, std::array<float, 4> rect,
                      std::uint32_t target_width, std::uint32_t target_height);
  /// Over the whole target.
  void composite(const platform::gpu::Device& device, const platform::gpu::Queue& queue,
                 platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& target,
                 const platform::gpu::TextureView& source);

 private:
  void preparar();

  platform::gpu::Device device_;
  bool straight_;
  platform::gpu::RenderPipeline pipeline_;
  platform::gpu::Sampler sampler_;
  platform::gpu::BindGroupLayout bind_group_layout_;
  platform::gpu::Buffer uniforms_;
};

/// A scratch texture of a pass and its default view.
struct BlurScratch {
  platform::gpu::Texture texture;
  platform::gpu::TextureView view;
};

/// `BlurParams` as the shader reads it (std140).
struct BlurParams {
  std::array<float, 2> direction{};
  std::array<float, 2> pixel_size{};
  float sigma = 0;
  float radius = 0;
  std::array<float, 2> pad{};
};
static_assert(sizeof(BlurParams) == 32 && offsetof(BlurParams, sigma) == 16 &&
              offsetof(BlurParams, radius) == 20);

/// `ColorParams` as the shader reads it (std140): four matrix rows and the offsets.
struct ColorParams {
  std::array<float, 4> r{}, g{}, b{}, a{}, bias{};
};
static_assert(sizeof(ColorParams) == 80 && offsetof(ColorParams, bias) == 64);

/// Separable Gaussian blur of a rectangle, in place.
class BlurCompositor {
 public:
  explicit BlurCompositor(const platform::gpu::Device& device);
  /// Blurs the rectangle (x, y, width, height in pixels) of the texture seen by `view`; sigma ≤ 0,
  /// an empty rectangle or a zero-sized texture draw nothing.
  void blur(const platform::gpu::Device& device, const platform::gpu::Queue& queue,
            platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& view,
            std::uint32_t width, std::uint32_t height, std::array<float, 4> rect, float sigma);
  std::uint32_t scratch_width() const { return scratch_width_; }
  std::uint32_t scratch_height() const { return scratch_height_; }

 private:
  void preparar();

  platform::gpu::Device device_;
  platform::gpu::RenderPipeline pipeline_;
  platform::gpu::Sampler sampler_;
  platform::gpu::BindGroupLayout bind_group_layout_;
  std::optional<BlurScratch> scratch_;
  std::uint32_t scratch_width_ = 0;
  std::uint32_t scratch_height_ = 0;
};

/// A 4 × 5 colour matrix applied to a rectangle, in place.
class ColorFilterCompositor {
 public:
  explicit ColorFilterCompositor(const platform::gpu::Device& device);
  /// `matrix` is row-major: per output channel four coefficients (R, G, B, A), then the offset.
  void apply(const platform::gpu::Device& device, const platform::gpu::Queue& queue,
             platform::gpu::CommandEncoder& encoder, const platform::gpu::TextureView& view,
             std::uint32_t width, std::uint32_t height, std::array<float, 4> rect,
             const std::array<float, 20>& matrix);

 private:
  void preparar();

  platform::gpu::Device device_;
  platform::gpu::RenderPipeline pipeline_;
  platform::gpu::Sampler sampler_;
  platform::gpu::BindGroupLayout bind_group_layout_;
  std::optional<BlurScratch> scratch_;
  std::uint32_t scratch_width_ = 0;
  std::uint32_t scratch_height_ = 0;
};

/// The pixel rectangle a pass writes: x0, y0, x1, y1 clipped to the texture (empty when x0 ≥ x1 or
/// y0 ≥ y1). Coordinates convert as saturating casts: NaN is 0, values past the u32 range its maximum.
std::array<std::uint32_t, 4> rectangulo_objetivo(std::array<float, 4> rect, std::uint32_t width,
                                                 std::uint32_t height);
}  // namespace quorvel_hal
