/*
 * Draws a source texture over a rectangle of a target with alpha blending. The public calls reduce
 * their input to two corners in clip space, which composite_ndc uploads as a uniform before
 * drawing six vertices. The pipeline, sampler and uniform buffer are made on the first draw and
 * kept, while the bind group is made anew each time because the source may change. The blend mode
 * is read from the environment once, in the constructor.
 */
#include <algorithm>
#include <cstdint>

#include "entorno.hpp"
#include "pass_common.hpp"
#include "quorvel_hal/compositors.hpp"

// Generated from shaders/overlay.vert and shaders/sample.frag.
#include "overlay_fs.h"
#include "overlay_vs.h"

namespace quorvel_hal {
using namespace platform::gpu;

namespace {
bool mezcla_straight() {
  const auto valor = entorno::leer("QUORVEL_OVERLAY_BLEND");
  return valor && entorno::minusculas(entorno::recortar(*valor)) == "straight";
}

// CPU counterpart of the shader pair, using the same slots: texture 0, sampler 1, uniform 2. A
// change to the bindings has to be made in both places.
CpuShader overlay_cpu() {
  return {
      .vertex =
          [](std::uint32_t index, const CpuBindings& b) {
            // Two triangles share the diagonal from (0,0) to (1,1). Each entry serves both as
            // texture coordinate and as the weight between the rectangle's two corners.
            static constexpr float corners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
            const auto u = b.uniform(2);
            const float x0 = detail::leer_f32(u, 0), y0 = detail::leer_f32(u, 4);
            const float x1 = detail::leer_f32(u, 8), y1 = detail::leer_f32(u, 12);
            const float cu = corners[index % 6][0], cv = corners[index % 6][1];
            return CpuVertex{.position = {x0 + (x1 - x0) * cu, y0 + (y1 - y0) * cv, 0, 1},
                             .varying = {cu, cv}};
          },
      .fragment = [](std::array<float, 2> uv, const CpuBindings& b) { return b.sample(0, 1, uv[0], uv[1]); },
  };
}
}  // namespace

OverlayCompositor::OverlayCompositor(const Device& device) : device_(device), straight_(mezcla_straight()) {}

void OverlayCompositor::preparar() {
  // pipeline_ doubles as the mark that everything below exists, so all of it has to be made in
  // this one call.
  if (pipeline_) return;
  const Device& device = device_;
  const auto module = device.create_shader_module({
      .label = "quorvel-overlay-composite",
      .stages = {{"vs", ShaderStageKind::Vertex, overlay_vs}, {"fs", ShaderStageKind::Fragment, overlay_fs}},
      .cpu = overlay_cpu(),
  });
  bind_group_layout_ = detail::capa_de_pase(device, "quorvel-overlay-bgl", stage::VERTEX);
  // Straight colours are multiplied by their alpha here, while premultiplied ones already are:
  // white at alpha 0.5 is stored as 1.0 or as 0.5, and adds 0.5 either way.
  const BlendComponent color{straight_ ? BlendFactor::SrcAlpha : BlendFactor::One,
                             BlendFactor::OneMinusSrcAlpha};
  pipeline_ = device.create_render_pipeline({
      .label = "quorvel-overlay-pipe",
      .layout = device.create_pipeline_layout(
          {.label = "quorvel-overlay-pl", .bind_group_layouts = {bind_group_layout_}}),
      .module = module,
      .target_format = TextureFormat::Rgba8Unorm,
      .blend = BlendState{.color = color, .alpha = {BlendFactor::One, BlendFactor::OneMinusSrcAlpha}},
  });
  sampler_ = device.create_sampler({.label = "quorvel-overlay-sampler"});
  uniforms_ = device.create_buffer({.label = "quorvel-overlay-uniforms",
                                    .size = 16,
                                    .usage = buffer_usage::UNIFORM | buffer_usage::COPY_DST});
}

void OverlayCompositor::composite_ndc(const Device& device, const Queue& queue, CommandEncoder& encoder,
                                      const TextureView& target, const TextureView& source,
                                      std::array<float, 4> dst) {
  preparar();
  queue.write_buffer(uniforms_, 0, detail::bytes_of(dst));
  const auto group = device.create_bind_group({
      .label = "quorvel-overlay-bg",
      .layout = bind_group_layout_,
      .entries = {{0, source}, {1, sampler_}, {2, uniforms_}},
  });
  auto pass = encoder.begin_render_pass({.label = "quorvel-overlay-composite-pass", .target = target});
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, group);
  pass.draw(6, 1);
}

void OverlayCompositor::composite_rect(const Device& device, const Queue& queue, CommandEncoder& encoder,
                                       const TextureView& target, const TextureView& source,
                                       std::array<float, 4> rect, std::uint32_t target_width,
                                       std::uint32_t target_height) {
  // A zero size becomes 1 to keep the divisions below defined.
  const auto w = static_cast<float>(std::max<std::uint32_t>(target_width, 1));
  const auto h = static_cast<float>(std::max<std::uint32_t>(target_height, 1));
  const auto [x, y, width, height] = rect;
  // Pixel rows count downwards and clip space counts upwards, hence the flipped y. On an 800x600
  // target the rect {200, 150, 400, 300} becomes {-0.5, 0.5, 0.5, -0.5}.
  composite_ndc(device, queue, encoder, target, source,
                {2 * x / w - 1, 1 - 2 * y / h, 2 * (x + width) / w - 1, 1 - 2 * (y + height) / h});
}

void OverlayCompositor::composite(const Device& device, const Queue& queue, CommandEncoder& encoder,
                                  const TextureView& target, const TextureView& source) {
  // The first corner is the top left, where texture coordinate (0,0) lands, so the image stays
  // upright over the whole target.
  composite_ndc(device, queue, encoder, target, source, {-1, 1, 1, -1});
}
}  // namespace quorvel_hal
