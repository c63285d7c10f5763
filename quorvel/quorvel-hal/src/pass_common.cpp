/*
 * Holds small helpers for render passes: a bind group layout, a full-target vertex stage and the
 * clipping of a rectangle to a target.
 */
#include "pass_common.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvel_hal/compositors.hpp"

namespace quorvel_hal {
namespace detail {
platform::gpu::BindGroupLayout capa_de_pase(const platform::gpu::Device& device, const std::string& label,
                                            std::uint32_t uniform_stage) {
  using namespace platform::gpu;
  return device.create_bind_group_layout({
      .label = label,
      .entries = {{0, stage::FRAGMENT, BindingKind::SampledTexture},
                  {1, stage::FRAGMENT, BindingKind::FilteringSampler},
                  {2, uniform_stage, BindingKind::UniformBuffer}},
  });
}

// One oversized triangle covers the whole target. Its corners get texture coordinates (0,1), (2,1)
// and (0,-1), so the visible part runs from 0 to 1 with (0,0) at the top left.
platform::gpu::CpuVertex vertice_completo(std::uint32_t index) {
  static constexpr float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
  const float x = corners[index % 3][0];
  const float y = corners[index % 3][1];
  return {.position = {x, y, 0, 1}, .varying = {(x + 1) * 0.5f, (1 - y) * 0.5f}};
}
}  // namespace detail

namespace {
// Converting a float outside the integer's range is undefined, so NaN, negative and too large
// values are caught first.
std::uint32_t saturar_u32(float v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}
}  // namespace

// Returns edges, not a size. The start is held only to 0, so with width 800 a rect at x 900 gives
// x0 900 and x1 800: an empty result shows as x1 <= x0.
std::array<std::uint32_t, 4> rectangulo_objetivo(std::array<float, 4> rect, std::uint32_t width,
                                                 std::uint32_t height) {
  const auto [x, y, w, h] = rect;
  // fmax/fmin drop a NaN operand, so a NaN coordinate falls back to the edge it is compared with.
  const auto x0 = saturar_u32(std::fmax(x, 0.0f));
  const auto x1 = saturar_u32(std::fmax(std::fmin(x + w, static_cast<float>(width)), 0.0f));
  const auto y0 = saturar_u32(std::fmax(y, 0.0f));
  const auto y1 = saturar_u32(std::fmax(std::fmin(y + h, static_cast<float>(height)), 0.0f));
  return {x0, y0, x1, y1};
}
}  // namespace quorvel_hal
