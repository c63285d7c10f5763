#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "platform/gpu/gpu.hpp"
#include "platform/vector/color.hpp"
#include "quorvel_compositor/view_types.hpp"

namespace quorvel_compositor {
/// Gaussian blur of the node rectangle, applied on the GPU after rasterising.
struct FilterBlur {
  float sigma = 0;
  friend bool operator==(const FilterBlur&, const FilterBlur&) = default;
};
/// Row-major 4 × 5 colour matrix whose fifth column is the bias, applied on the GPU.
struct FilterColorMatrix {
  std::array<float, 20> matrix{};
  friend bool operator==(const FilterColorMatrix&, const FilterColorMatrix&) = default;
};
/// Drawn into the scene like the box shadow.
struct FilterDropShadow {
  Color color;
  double sigma = 0;
  std::array<double, 2> offset{};
  double spread = 0;
  friend bool operator==(const FilterDropShadow&, const FilterDropShadow&) = default;
};
/// One filter step of a node; a node's steps are ordered.
using FilterOp = std::variant<FilterBlur, FilterColorMatrix, FilterDropShadow>;

/// How a further mask image combines with the mask built so far.
enum class MaskCompose : std::uint8_t { Add = 0, Subtract = 1, Intersect = 2, Exclude = 3 };

struct MaskLength {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0;
  friend bool operator==(const MaskLength&, const MaskLength&) = default;
};

struct MaskSize {
  enum class Kind : std::uint8_t { Explicit, Natural, Cover, Contain };
  Kind kind = Kind::Explicit;
  /// Only for `Explicit`.
  MaskLength width;
  MaskLength height;
  friend bool operator==(const MaskSize&, const MaskSize&) = default;
};

/// How mask images are laid over the node. Insets are top, right, bottom, left.
struct MaskPlacement {
  std::optional<std::array<float, 4>> clip;
  std::optional<std::array<float, 4>> origin;
  MaskLength x;
  MaskLength y;
  MaskSize size;
  bool repeat_x = false;
  bool repeat_y = false;
  /// The images' alpha masks; otherwise their luminance.
  bool alpha = false;
  friend bool operator==(const MaskPlacement&, const MaskPlacement&) = default;
};

/// Drawing straight onto the frame's texture: device, queue, encoder, target view, the node's
/// rectangle and the target's width and height.
using GpuPainterFn = std::function<void(const platform::gpu::Device&, const platform::gpu::Queue&,
                                        platform::gpu::CommandEncoder&, const platform::gpu::TextureView&, PaintRect,
                                        std::uint32_t, std::uint32_t)>;
using GpuPainter = std::shared_ptr<const GpuPainterFn>;
}  // namespace quorvel_compositor
