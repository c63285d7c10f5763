/*
 * Copies one texture onto another by drawing a single triangle that samples the source. The
 * constructor makes the sampler, layout and pipeline once, for one target format. Each copy then
 * makes a bind group for its source and records a render pass into the caller's encoder, which the
 * caller still has to finish and submit.
 */
#include <cstdint>

#include "platform/gpu/gpu.hpp"

// Generated from shaders/fullscreen.vert and shaders/blit.frag.
#include "blit_fs.h"
#include "fullscreen_vs.h"

namespace platform::gpu {
namespace {
CpuShader cpu_blit() {
  return CpuShader{
      .vertex =
          [](std::uint32_t index, const CpuBindings&) {
            // One oversized triangle covers the whole target. Corner 1 has x = 3, so u = (3 + 1) *
            // 0.5 = 2, which makes u run from 0 to 1 over the visible part. v is flipped: y = 1,
            // the top edge, gives v = 0.
            static constexpr float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
            const float x = corners[index % 3][0];
            const float y = corners[index % 3][1];
            return CpuVertex{.position = {x, y, 0, 1}, .varying = {(x + 1) * 0.5f, (1 - y) * 0.5f}};
          },
      .fragment = [](std::array<float, 2> uv, const CpuBindings& b) { return b.sample(0, 1, uv[0], uv[1]); },
  };
}
}  // namespace

TextureBlitter::TextureBlitter(const Device& device, TextureFormat target_format) {
  sampler_ = device.create_sampler({.label = "platform-gpu-blit-sampler"});
  layout_ = device.create_bind_group_layout({
      .label = "platform-gpu-blit-bgl",
      .entries = {{0, stage::FRAGMENT, BindingKind::SampledTexture},
                  {1, stage::FRAGMENT, BindingKind::FilteringSampler}},
  });
  // The pipeline descriptor below names no entry points, so "vs" and "fs" must match its defaults
  // or create_render_pipeline finds no stage.
  const auto module = device.create_shader_module({
      .label = "platform-gpu-blit-shader",
      .stages = {{"vs", ShaderStageKind::Vertex, fullscreen_vs}, {"fs", ShaderStageKind::Fragment, blit_fs}},
      .cpu = cpu_blit(),
  });
  pipeline_ = device.create_render_pipeline({
      .label = "platform-gpu-blit-pipe",
      .layout =
          device.create_pipeline_layout({.label = "platform-gpu-blit-pl", .bind_group_layouts = {layout_}}),
      .module = module,
      .target_format = target_format,
  });
}

void TextureBlitter::copy(const Device& device, CommandEncoder& encoder, const TextureView& source,
                          const TextureView& target) const {
  const auto group = device.create_bind_group({
      .label = "platform-gpu-blit-bg",
      .layout = layout_,
      .entries = {{0, source}, {1, sampler_}},
  });
  auto pass = encoder.begin_render_pass({.label = "platform-gpu-blit-pass", .target = target});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  pass.draw(3, 1);
}
}  // namespace platform::gpu
