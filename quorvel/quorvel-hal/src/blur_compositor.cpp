/*
 * Blurs a pixel rectangle of a texture in place with two one-dimensional Gaussian passes: from the
 * view into a scratch texture along x, then back into the view along y. The pipeline, sampler and
 * bind group layout are made by the first call that has something to draw, and later calls reuse
 * them. Passes are only recorded into the caller's encoder, so the view changes once that work is
 * submitted. The view must allow both sampling and rendering.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pass_common.hpp"
#include "quorvel_hal/compositors.hpp"

// Generated from shaders/full_target.vert and shaders/blur.frag.
#include "blur_fs.h"
#include "full_target_vs.h"

namespace quorvel_hal {
using namespace platform::gpu;

namespace {
constexpr float kRadioMaximo = 32;

CpuShader blur_cpu() {
  return {
      .vertex = [](std::uint32_t index, const CpuBindings&) { return detail::vertice_completo(index); },
      .fragment =
          [](std::array<float, 2> uv, const CpuBindings& b) {
            const auto u = b.uniform(2);
            // Byte offsets follow BlurParams. Direction times pixel size is a step of one texel
            // along one axis: direction {1, 0} on a 200-pixel-wide texture gives dx = 0.005 and dy
            // = 0.
            const float dx = detail::leer_f32(u, 0) * detail::leer_f32(u, 8);
            const float dy = detail::leer_f32(u, 4) * detail::leer_f32(u, 12);
            const float sigma = detail::leer_f32(u, 16);
            const int r = static_cast<int>(detail::leer_f32(u, 20));
            std::array<float, 4> sum{};
            float weights = 0;
            for (int i = -r; i <= r; ++i) {
              // Relative weight only: the centre tap gets 1, and with sigma 2 the tap at i = 2
              // gets exp(-0.5), about 0.61. A zero sigma would divide by zero here; blur returns
              // before that.
              const float w = std::exp(-static_cast<float>(i * i) / (2 * sigma * sigma));
              const auto s =
                  b.sample(0, 1, uv[0] + dx * static_cast<float>(i), uv[1] + dy * static_cast<float>(i));
              for (std::size_t c = 0; c < 4; ++c) sum[c] += w * s[c];
              weights += w;
            }
            // The cut-off kernel does not sum to 1, so dividing by the weights used keeps flat
            // areas at their brightness.
            for (auto& c : sum) c /= weights;
            return sum;
          },
  };
}
}  // namespace

BlurCompositor::BlurCompositor(const Device& device) : device_(device) {}

void BlurCompositor::preparar() {
  // The pipeline doubles as the "already prepared" mark. These objects belong to the constructor's
  // device, so blur must be passed that same device.
  if (pipeline_) return;
  const Device& device = device_;
  const auto module = device.create_shader_module({
      .label = "quorvel-blur-shader",
      .stages = {{"vs", ShaderStageKind::Vertex, full_target_vs}, {"fs", ShaderStageKind::Fragment, blur_fs}},
      .cpu = blur_cpu(),
  });
  bind_group_layout_ = detail::capa_de_pase(device, "quorvel-blur-bgl", stage::FRAGMENT);
  pipeline_ = device.create_render_pipeline({
      .label = "quorvel-blur-pipe",
      .layout = device.create_pipeline_layout(
          {.label = "quorvel-blur-pl", .bind_group_layouts = {bind_group_layout_}}),
      .module = module,
      .target_format = TextureFormat::Rgba8Unorm,
      .blend = std::nullopt,
  });
  sampler_ = device.create_sampler({.label = "quorvel-blur-sampler",
                                    .mag_filter = FilterMode::Linear,
                                    .min_filter = FilterMode::Linear,
                                    .mipmap_filter = FilterMode::Nearest});
}

void BlurCompositor::blur(const Device& device, const Queue& queue, CommandEncoder& encoder,
                          const TextureView& view, std::uint32_t width, std::uint32_t height,
                          std::array<float, 4> rect, float sigma) {
  // Written as a negation so that a NaN sigma also returns here.
  if (width == 0 || height == 0 || !(sigma > 0)) return;
  const auto [x0, y0, x1, y1] = rectangulo_objetivo(rect, width, height);
  if (x0 >= x1 || y0 >= y1) return;
  preparar();
  detail::asegurar_scratch(device, scratch_, scratch_width_, scratch_height_, width, height,
                           "quorvel-blur-scratch");

  // Three sigmas hold nearly all of the curve: sigma 2.5 gives radius 8. Sigma 20 would need 60
  // and is held at 32, which bounds the loop at 65 taps per pixel.
  const float radius = std::min(std::ceil(3 * sigma), kRadioMaximo);
  const std::array<float, 2> pixel = {1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height)};
  // Each direction needs its own buffer: queue writes land before the submitted passes run, so
  // with a shared one both passes would see the last direction.
  const auto buffer = [&](const char* label, std::array<float, 2> direction) {
    const BlurParams params{
        .direction = direction, .pixel_size = pixel, .sigma = sigma, .radius = radius, .pad = {}};
    auto b = device.create_buffer(
        {.label = label, .size = sizeof params, .usage = buffer_usage::UNIFORM | buffer_usage::COPY_DST});
    queue.write_buffer(b, 0, detail::bytes_of(params));
    return b;
  };
  const auto horizontal = buffer("quorvel-blur-ubo-h", {1, 0});
  const auto vertical = buffer("quorvel-blur-ubo-v", {0, 1});

  // The horizontal pass also covers the rows the vertical taps read above and below the rectangle, so
  // the vertical pass never reads scratch rows left over from another call.
  const auto r = static_cast<std::uint32_t>(radius);
  // Comparing first avoids unsigned wrap-around. With height 100, rows 5 to 95 and r = 8, the pass
  // covers rows 0 to 100.
  const std::uint32_t hy0 = y0 > r ? y0 - r : 0;
  const std::uint32_t hy1 = std::min(y1 + r, height);

  const auto group_h = device.create_bind_group({
      .label = "quorvel-blur-bg-h",
      .layout = bind_group_layout_,
      .entries = {{0, view}, {1, sampler_}, {2, horizontal}},
  });
  {
    auto pass = encoder.begin_render_pass({.label = "quorvel-blur-pass-h", .target = scratch_->view});
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group_h);
    // Columns need no widening, since the vertical taps stay in their own column.
    pass.set_scissor_rect(x0, hy0, x1 - x0, hy1 - hy0);
    pass.draw(3, 1);
  }
  const auto group_v = device.create_bind_group({
      .label = "quorvel-blur-bg-v",
      .layout = bind_group_layout_,
      .entries = {{0, scratch_->view}, {1, sampler_}, {2, vertical}},
  });
  auto pass = encoder.begin_render_pass({.label = "quorvel-blur-pass-v", .target = view});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group_v);
  pass.set_scissor_rect(x0, y0, x1 - x0, y1 - y0);
  pass.draw(3, 1);
}
}  // namespace quorvel_hal
