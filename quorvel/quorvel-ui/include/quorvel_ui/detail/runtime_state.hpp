#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/vector/scene.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/window.hpp"
#include "quorvel_compositor/mounted.hpp"
#include "quorvel_compositor/render/anim.hpp"
#include "quorvel_compositor/render/cache.hpp"
#include "quorvel_compositor/render/hero.hpp"
#include "quorvel_compositor/render/memo.hpp"
#include "quorvel_compositor/render/retenido.hpp"
#include "quorvel_compositor/render/ripple.hpp"
#include "quorvel_compositor/render/size_anim.hpp"
#include "quorvel_compositor/render/sugerencia.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/hal.hpp"
#include "quorvel_hal/window_surface.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_raster/renderer.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_ui/detail/estado_entrada.hpp"
#include "quorvel_ui/detail/eventloop/a11y_rt.hpp"
#include "quorvel_ui/detail/eventloop/over.hpp"
#include "quorvel_ui/detail/render_cache.hpp"

namespace quorvel_ui {
/// What the last full frame was like; a retained frame needs it unchanged and all flags false.
struct LastFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool animating = false;
  bool ripples = false;
  bool overlay = false;
  bool gpu_pass = false;
  /// The intermediate that holds the scene's pixels as rasterised; invalid when the render failed
  /// or the pixels went straight to the surface texture alone.
  platform::gpu::Texture escena_en{};
  /// The frame's intermediate A, and whether the frame showed the scene: rasterised and presented.
  platform::gpu::Texture a{};
  bool mostrada = false;
};

/// The scene fingerprint of the last full frame and its size.
struct FingerprintRecord {
  std::uint64_t huella = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

/// Everything that exists only while the primary window exists: made at the first resume,
/// dropped at a suspension.
template <class A>
struct RuntimeState {
  using Msg = typename A::Msg;
  using Model = typename A::Model;

  // Window and GPU.
  std::shared_ptr<platform::window::Window> window;
  quorvel_hal::Hal hal;
  quorvel_hal::WindowSurface surface;
  quorvel_raster::Renderer renderer;
  quorvel_hal::OverlayCompositor overlay_compositor;
  quorvel_hal::BlurCompositor blur;
  quorvel_hal::ColorFilterCompositor color_filter;
  /// The loop's clock: every frame and timer reads the time from it.
  const platform::window::Clock* clock = nullptr;
  platform::vector::Scene scene{};
  over::EstadoOver over{};

  a11y_rt::EstadoA11y a11y{};

  /// Empty only while `update` runs.
  std::optional<Model> model{};
  std::unique_ptr<quorvel_text::Typesetter> typesetter{};

  // Layout and view.
  quorvel_layout::LayoutTree layout_tree{};
  /// The overlay view's own layout nodes.
  quorvel_layout::LayoutTree overlay_tree{};
  std::optional<quorvel_compositor::render::retenido::RetainedLayout> retained{};
  quorvel_compositor::render::memo::MemoRegistry<Msg> memos{};
  std::optional<RenderCache<Msg>> render_cache{};
  /// The arena of an invalidated cache, waiting to give its layout nodes to the next mount.
  std::optional<quorvel_compositor::Mounted<Msg>> recycled_tree{};
  /// The layout of an invalidated cache, refilled by the next layout pass.
  std::optional<quorvel_layout::ComputedLayout> previous_layout{};

  // Compositor registries.
  quorvel_compositor::render::anim::AnimRegistry anims{};
  quorvel_compositor::render::size_anim::SizeAnimRegistry size_anims{};
  quorvel_compositor::render::hero::HeroRegistry heroes{};
  quorvel_compositor::render::cache::RepaintCache repaint{};
  quorvel_compositor::render::ripple::RippleRegistry ripples{};
  std::optional<quorvel_compositor::sugerencia::DetectorBoundaries> detector{};

  // Input.
  EstadoPuntero<Msg> puntero{};
  EstadoTeclado teclado{};

  // Frame and device.
  bool device_lost = false;
  bool fullscreen = false;
  std::optional<LastFrame> last_frame{};
  /// Consecutive failed acquires since the last successful one.
  std::uint32_t acquire_failures = 0;
  std::optional<FingerprintRecord> fingerprint{};

  /// Drops the render cache, parking its tree and layout for the next frame to recycle.
  void invalidar_render() {
    if (!render_cache) return;
    recycled_tree = std::move(render_cache->mounted);
    previous_layout = std::move(render_cache->layout);
    render_cache.reset();
  }

  Instant now() const { return clock->now(); }
};

/// The last drawing of a secondary window, for its hit tests.
template <class Msg>
struct SecRenderCache {
  quorvel_compositor::Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;
};

/// One open secondary window, drawn with the primary window's device.
template <class Msg>
struct SecondaryState {
  std::uint64_t key = 0;
  std::shared_ptr<platform::window::Window> window;
  quorvel_hal::WindowSurface surface;
  std::unique_ptr<quorvel_text::Typesetter> typesetter;
  platform::vector::Scene scene{};
  quorvel_layout::LayoutTree layout_tree{};
  std::optional<SecRenderCache<Msg>> cache{};
  std::optional<DragState<Msg>> drag{};
  std::optional<std::size_t> hovered{};
  double cursor_x = 0;
  double cursor_y = 0;
  quorvel_entrada::Modifiers modifiers{};
};
}  // namespace quorvel_ui
