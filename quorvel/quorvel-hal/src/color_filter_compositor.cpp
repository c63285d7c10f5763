/*
 * Applies a colour matrix to a pixel rectangle in place. A pass cannot sample the texture it
 * renders to, so the result goes into a scratch texture first and a second pass copies it back.
 * Both passes share one pipeline and differ only in their textures and uniforms, the copy using an
 * identity matrix. The pipeline is made by the first call that has something to draw, and the work
 * is recorded into the caller's encoder.
 */
#include <algorithm>
#include <cstdint>

#include "pass_common.hpp"
#include "quorvel_hal/compositors.hpp"

// Generated from shaders/full_target.vert and shaders/color_filter.frag.
#include "color_filter_fs.h"
#include "full_target_vs.h"

namespace quorvel_hal {
using namespace platform::gpu;

namespace {
CpuShader color_filter_cpu() {
  return {
      .vertex = [](std::uint32_t index, const CpuBindings&) { return detail::vertice_completo(index); },
      .fragment =
          [](std::array<float, 2> uv, const CpuBindings& b) {
            const auto u = b.uniform(2);
            const auto c = b.sample(0, 1, uv[0], uv[1]);
            std::array<float, 4> out{};
            for (std::size_t row = 0; row < 4; ++row) {
              // Offsets follow ColorParams: the bias starts at byte 64 and each matrix row takes
              // 16 bytes. For row 2 and k = 1 the coefficient is at byte 36, the green input's
              // share of the blue output.
              float v = detail::leer_f32(u, 64 + 4 * row);
              for (std::size_t k = 0; k < 4; ++k) v += detail::leer_f32(u, 16 * row + 4 * k) * c[k];
              // Results outside 0 to 1 are cut off: a coefficient of 2 on 0.7 gives 1.4, stored as
              // 1.
              out[row] = std::clamp(v, 0.0f, 1.0f);
            }
            return out;
          },
  };
}
}  // namespace

ColorFilterCompositor::ColorFilterCompositor(const Device& device) : device_(device) {}

void ColorFilterCompositor::preparar() {
  // A set pipeline means all three objects exist. They come from the constructor's device, so
  // apply must be passed the same one.
  if (pipeline_) return;
  const Device& device = device_;
  const auto module = device.create_shader_module({
      .label = "quorvel-color-filter-shader",
      .stages = {{"vs", ShaderStageKind::Vertex, full_target_vs},
                 {"fs", ShaderStageKind::Fragment, color_filter_fs}},
      .cpu = color_filter_cpu(),
  });
  bind_group_layout_ = detail::capa_de_pase(device, "quorvel-color-filter-bgl", stage::FRAGMENT);
  pipeline_ = device.create_render_pipeline({
      .label = "quorvel-color-filter-pipe",
      .layout = device.create_pipeline_layout(
          {.label = "quorvel-color-filter-pl", .bind_group_layouts = {bind_group_layout_}}),
      .module = module,
      .target_format = TextureFormat::Rgba8Unorm,
      .blend = std::nullopt,
  });
  sampler_ = device.create_sampler({.label = "quorvel-color-filter-sampler"});
}

void ColorFilterCompositor::apply(const Device& device, const Queue& queue, CommandEncoder& encoder,
                                  const TextureView& view, std::uint32_t width, std::uint32_t height,
                                  std::array<float, 4> rect, const std::array<float, 20>& m) {
  if (width == 0 || height == 0) return;
  const auto [x0, y0, x1, y1] = rectangulo_objetivo(rect, width, height);
  // Returning before preparar means an empty rectangle neither compiles the pipeline nor touches
  // the scratch texture.
  if (x0 >= x1 || y0 >= y1) return;
  preparar();
  detail::asegurar_scratch(device, scratch_, scratch_width_, scratch_height_, width, height,
                           "quorvel-color-filter-scratch");
  const auto buffer = [&](const char* label, const ColorParams& params) {
    auto b = device.create_buffer(
        {.label = label, .size = sizeof params, .usage = buffer_usage::UNIFORM | buffer_usage::COPY_DST});
    queue.write_buffer(b, 0, detail::bytes_of(params));
    return b;
  };
  // The input has five values per row, while the shader takes rows of four and the offsets apart,
  // so every fifth value moves to the bias. With a green row of 0, 1, 0, 0, 0.25, m[9] lands in
  // bias[1] and a green of 0.5 becomes 0.75.
  const auto matriz = buffer("quorvel-color-filter-ubo-apply", {.r = {m[0], m[1], m[2], m[3]},
                                                                .g = {m[5], m[6], m[7], m[8]},
                                                                .b = {m[10], m[11], m[12], m[13]},
                                                                .a = {m[15], m[16], m[17], m[18]},
                                                                .bias = {m[4], m[9], m[14], m[19]}});
  // Kept in a buffer apart from the matrix, because both queue writes take effect before either
  // pass runs.
  const auto identidad =
      buffer("quorvel-color-filter-ubo-copy",
             {.r = {1, 0, 0, 0}, .g = {0, 1, 0, 0}, .b = {0, 0, 1, 0}, .a = {0, 0, 0, 1}, .bias = {}});
  const auto pase = [&](const char* group_label, const char* pass_label, const TextureView& from,
                        const TextureView& to, const Buffer& uniforms) {
    const auto group = device.create_bind_group({
        .label = group_label,
        .layout = bind_group_layout_,
        .entries = {{0, from}, {1, sampler_}, {2, uniforms}},
    });
    auto pass = encoder.begin_render_pass({.label = pass_label, .target = to});
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, group);
    // The same scissor in both passes means the copy reads back just the pixels the first pass
    // wrote. No margin is needed, as each output pixel depends on its own position alone.
    pass.set_scissor_rect(x0, y0, x1 - x0, y1 - y0);
    pass.draw(3, 1);
  };
  // The order matters: the copy reads what this pass leaves in the scratch texture.
  pase("quorvel-color-filter-bg-apply", "quorvel-color-filter-pass-apply", view, scratch_->view, matriz);
  pase("quorvel-color-filter-bg-copy", "quorvel-color-filter-pass-copy", scratch_->view, view, identidad);
}
}  // namespace quorvel_hal
