#pragma once

// The over-layer stage of a full frame: over subtrees and over painters are painted into a scene of
// their own, rasterised into a scratch texture covering their tile-aligned region and composited
// onto the frame. An over scene whose fingerprint has not changed since it was last rasterised into
// the same scratch texture is not rasterised again.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/gpu/gpu.hpp"
#include "platform/vector/color.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/render/capas.hpp"
#include "quorvel_compositor/view_types.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_hal/surface.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_raster/huella.hpp"
#include "quorvel_raster/renderer.hpp"
#include "quorvel_ui/detail/eventloop/timing.hpp"
#include "quorvel_ui/detail/render_cache.hpp"

namespace quorvel_ui::over {
/// `QUORVEL_OVER_OFF`: over content is not drawn at all.
bool over_off();
/// `QUORVEL_OVER_FULLFRAME`: the scratch texture covers the whole frame.
bool over_fullframe();
/// `QUORVEL_OVER_NOCACHE`: the over scene is rasterised every frame.
bool over_nocache();
/// `QUORVEL_DEBUG_OVER`: two diagnostic lines per over-layer frame.
bool over_debug();

inline constexpr const char* kEtiquetaScratch = "quorvel-ui-over-scratch";
/// Regions snap outward to tiles of this size, so small moves keep the texture.
inline constexpr float kTesela = 32;

/// The texture the over scene is rasterised into, kept between frames.
struct Scratch {
  platform::gpu::Texture texture;
  platform::gpu::TextureView view;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// The scratch texture of the over layers, the fingerprint of the scene it holds and, for the
/// diagnostics only, the last over scene's section fingerprints and path coordinates.
struct EstadoOver {
  std::optional<Scratch> scratch;
  std::optional<std::uint64_t> huella;
  std::array<std::uint64_t, 6> tramos{};
  std::vector<float> coords;
};

/// What the stage did, for the frame's record and performance sample.
struct ResultadoOver {
  /// A composite was recorded into the encoder (a GPU pass).
  bool compuesto = false;
  /// The scratch texture already held this scene.
  bool cache_hit = false;
  /// Taken while the performance report is on: before painting, after painting, after making the
  /// texture, after rasterising, after compositing.
  std::array<std::optional<std::chrono::steady_clock::time_point>, 5> marcas{};
};

/// A region of the frame: origin and size, in pixels.
using Region = quorvel_compositor::PaintRect;

/// The bounding box (corners) snapped outward to tiles and clipped to a `ancho` × `alto` frame;
/// none when nothing of it is left.
std::optional<Region> region_de(std::array<float, 4> caja, float ancho, float alto);
/// The first debug line, for a region of a `ancho` × `alto` frame.
std::string linea_recorte(const Region& region, std::uint32_t ancho, std::uint32_t alto);
/// The second debug line; replaces the stored section fingerprints and coordinates with the scene's.
std::string linea_scratch(EstadoOver& estado, const platform::vector::Scene& escena, bool acierto, bool reusa,
                          std::uint32_t tw, std::uint32_t th);

/// Draws the over layers of the arena, then of the overlay's when present, onto the frame.
template <class State, class Msg>
ResultadoOver etapa_over(State& st, const quorvel_compositor::Mounted<Msg>& mounted,
                         const quorvel_layout::ComputedLayout& layout, const OverlayCache<Msg>* overlay,
                         std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                         const quorvel_hal::Frame& frame, platform::gpu::CommandEncoder& encoder,
                         bool timing) {
  namespace capas = quorvel_compositor::render::capas;
  ResultadoOver result;
  if (over_off()) return result;
  const auto marcar = [&](std::size_t i) {
    if (timing) result.marcas[i] = std::chrono::steady_clock::now();
  };
  marcar(0);
  auto caja = capas::over_bbox(mounted, layout);
  if (overlay) {
    if (const auto otra = capas::over_bbox(overlay->mounted, overlay->layout)) {
      caja = caja ? std::array<float, 4>{std::min((*caja)[0], (*otra)[0]), std::min((*caja)[1], (*otra)[1]),
                                         std::max((*caja)[2], (*otra)[2]), std::max((*caja)[3], (*otra)[3])}
                  : *otra;
    }
  }
  const float fw = static_cast<float>(frame.width);
  const float fh = static_cast<float>(frame.height);
  std::optional<Region> region;
  if (!over_fullframe() && caja) region = region_de(*caja, fw, fh);
  if (over_debug() && region)
    quorvel_hal::aviso::escribir("{}", linea_recorte(*region, frame.width, frame.height));
  const Region zona = region.value_or(Region{0, 0, fw, fh});

  platform::vector::Scene escena;
  auto& typesetter = *st.typesetter;
  bool dibujado = capas::paint_over_at(escena, mounted, layout, typesetter, zona.x, zona.y);
  dibujado = capas::paint_over_layers_at(escena, mounted, layout, typesetter, hovered, drop_target, zona.x,
                                         zona.y) ||
             dibujado;
  if (overlay) {
    // The hover and drop targets are indices into the main arena.
    dibujado = capas::paint_over_at(escena, overlay->mounted, overlay->layout, typesetter, zona.x, zona.y) ||
               dibujado;
    dibujado = capas::paint_over_layers_at(escena, overlay->mounted, overlay->layout, typesetter,
                                           std::nullopt, std::nullopt, zona.x, zona.y) ||
               dibujado;
  }
  marcar(1);
  if (!dibujado) return result;

  const auto tw = static_cast<std::uint32_t>(std::max(zona.w, 1.0f));
  const auto th = static_cast<std::uint32_t>(std::max(zona.h, 1.0f));
  const std::optional<std::uint64_t> huella =
      over_nocache() ? std::nullopt : quorvel_raster::huella::huella_escena(escena);
  EstadoOver& estado = st.over;
  const bool reusa = estado.scratch && estado.scratch->width == tw && estado.scratch->height == th;
  if (reusa) {
    result.cache_hit = huella && estado.huella && *huella == *estado.huella;
  } else {
    namespace usage = platform::gpu::usage;
    // Copy-destination too: the CPU rasteriser uploads its pixels.
    auto texture = st.hal.device.create_texture({.label = kEtiquetaScratch,
                                                 .width = tw,
                                                 .height = th,
                                                 .format = platform::gpu::TextureFormat::Rgba8Unorm,
                                                 .usage = usage::TEXTURE_BINDING | usage::STORAGE_BINDING |
                                                          usage::RENDER_ATTACHMENT | usage::COPY_DST});
    auto view = texture.create_view();
    estado.scratch = Scratch{std::move(texture), std::move(view), tw, th};
    estado.huella.reset();
  }
  if (over_debug()) {
    quorvel_hal::aviso::escribir("{}", linea_scratch(estado, escena, result.cache_hit, reusa, tw, th));
  }

  marcar(2);
  if (!result.cache_hit) {
    const auto rendered = st.renderer.render_to_view(st.hal, escena, estado.scratch->view, tw, th,
                                                     platform::vector::Color{0, 0, 0, 0});
    if (rendered) {
      estado.huella = huella;
    } else {
      eventloop::aviso_error(
          fmt::format("render over-layer error: {}", quorvel_raster::to_string(rendered.error())));
      estado.huella.reset();
    }
  }
  marcar(3);
  st.overlay_compositor.composite_rect(st.hal.device, st.hal.queue, encoder, frame.a_view,
                                       estado.scratch->view, {zona.x, zona.y, zona.w, zona.h}, frame.width,
                                       frame.height);
  result.compuesto = true;
  marcar(4);
  return result;
}
}  // namespace quorvel_ui::over
