#pragma once

// One frame of the primary window: a retained frame re-rasterises the last scene when nothing can
// have changed; otherwise a full frame resolves the view, mounts, lays out, paints, rasterises,
// runs the GPU passes and leaves the render cache behind. A full frame whose scene is the one the
// window already shows (a message that changed nothing visible) is neither rasterised nor
// presented.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/diag/fatal.hpp"
#include "platform/vector/color.hpp"
#include "quorvel_compositor/layout_builder.hpp"
#include "quorvel_compositor/render/cache.hpp"
#include "quorvel_compositor/render/capas.hpp"
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/memo.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/pintado.hpp"
#include "quorvel_compositor/render/rango.hpp"
#include "quorvel_compositor/render/size_anim.hpp"
#include "quorvel_hal/aviso.hpp"
#include "quorvel_raster/huella.hpp"
#include "quorvel_ui/detail/alloc.hpp"
#include "quorvel_ui/detail/eventloop/a11y_rt.hpp"
#include "quorvel_ui/detail/eventloop/helpers.hpp"
#include "quorvel_ui/detail/eventloop/input.hpp"
#include "quorvel_ui/detail/eventloop/over.hpp"
#include "quorvel_ui/detail/eventloop/perf.hpp"
#include "quorvel_ui/detail/eventloop/present.hpp"
#include "quorvel_ui/detail/eventloop/timing.hpp"
#include "quorvel_ui/detail/eventloop/vigia.hpp"
#include "quorvel_ui/detail/fantasma.hpp"
#include "quorvel_ui/detail/geometria.hpp"
#include "quorvel_ui/detail/runtime_de_app.hpp"
#include "quorvel_ui/detail/runtime_state.hpp"

namespace quorvel_ui::eventloop::redraw {
/// Acquire failures reported with a line; the count at which the GPU stack is rebuilt.
inline constexpr std::uint32_t kFallosAvisados = 3;
inline constexpr std::uint32_t kFallosParaRehacer = 8;
inline constexpr platform::vector::Color kRellenoSeleccion = platform::vector::Color::rgba8(86, 148, 246, 80);
inline constexpr const char* kEtiquetaEncoder = "quorvel-ui-gpu-paint";

namespace detail {
namespace hit = quorvel_compositor::render::hit;
using Clock = std::chrono::steady_clock;

inline double micros(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a || !b) return 0;
  return std::chrono::duration<double, std::micro>(*b - *a).count();
}

/// The timing marks of a full frame, taken only while the performance report is on.
struct Marcas {
  bool on = false;
  std::array<std::optional<Clock::time_point>, 14> m{};
  void take(std::size_t i) {
    if (on) m[i] = Clock::now();
  }
};

/// Whether the previous frame can be shown again as it is.
template <class State>
bool puede_retener(const State& st) {
  if (!st.render_cache || st.puntero.drag || st.puntero.long_press || !st.last_frame) return false;
  const LastFrame& last = *st.last_frame;
  const auto& config = st.surface.config();
  return last.width == config.width && last.height == config.height && !last.animating && !last.ripples &&
         !last.overlay && !last.gpu_pass;
}

/// Presents the previous scene again; false when a full frame must follow.
template <class State>
bool retained_frame(State& st) {
  st.fingerprint.reset();
  perf::RETENIDOS.fetch_add(1);
  auto frame = st.surface.acquire();
  if (!frame) {
    if (frame.error().kind == quorvel_hal::SurfaceErrorKind::DeviceLost) {
      st.device_lost = true;
      return true;
    }
    return false;
  }
  // Nothing has drawn into the intermediate since the scene was uploaded into it: show it again as
  // it is. A new intermediate (a resize there and back) gets the scene uploaded again. An image
  // that no longer shows the scene and takes pixels gets the renderer's last pixels, which costs
  // less than drawing A into it.
  auto& escena_en = st.last_frame->escena_en;
  const auto a = frame->a_view.texture();
  const bool subida = !escena_en.valid() || escena_en != a;
  const bool copia = !subida && !st.surface.muestra_a(*frame) && quorvel_hal::takes_pixels(*frame);
  if (subida || copia) {
    if (!st.renderer.render(st.hal, st.scene, *frame, kBase)) return false;
    escena_en = a;
  }
  timing_primer_present();
  notificar_present(*st.window);
  // An image that still shows the scene is presented as it is.
  if (subida) {
    st.surface.present(std::move(*frame), st.hal);
  } else {
    st.surface.present_again(std::move(*frame), st.hal);
  }
  static_cast<void>(modo_vsync_activo());
  if (perf::interval()) perf::fin_previo() = Clock::now();
  return true;
}

/// A failed acquire of a full frame: counted, reported, retried, and at the eighth in a row a
/// rebuild of the GPU stack.
template <class State>
void acquire_fallido(State& st, const quorvel_hal::SurfaceError& error) {
  using Kind = quorvel_hal::SurfaceErrorKind;
  if (error.kind == Kind::Occluded) {
    perf::OCLUIDOS.fetch_add(1);
    return;
  }
  if (error.kind == Kind::DeviceLost) {
    st.device_lost = true;
    return;
  }
  const std::uint32_t n = ++st.acquire_failures;
  const std::string debug = quorvel_hal::debug_string(error);
  if (n <= kFallosAvisados) {
    quorvel_hal::aviso::escribir("quorvel-ui: acquire falló ({}), salteo el frame ({}/{})", debug, n,
                                 kFallosParaRehacer);
  }
  if (n < kFallosParaRehacer) {
    // Retried as the frame it was: acquired and presented.
    st.window->request_repaint();
    return;
  }
  quorvel_hal::aviso::escribir("quorvel-ui: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU",
                               kFallosParaRehacer, debug);
  st.acquire_failures = 0;
  st.device_lost = true;
}

using helpers::lay_out;

/// Walks the arena's nodes, skipping the subtree of each node `take` accepted.
template <class Msg, class Take>
void walk_passes(const quorvel_compositor::Mounted<Msg>& mounted, Take&& take) {
  std::size_t i = 0;
  while (i < mounted.nodes.size()) {
    i = take(i) ? std::max(i + 1, mounted.nodes[i].subtree_end) : i + 1;
  }
}

/// The backdrop blurs and filter passes the arena asks for, run on the frame; true when any ran.
template <class State, class Msg>
bool gpu_passes(State& st, const quorvel_compositor::Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
                const quorvel_hal::Frame& frame, platform::gpu::CommandEncoder& encoder) {
  using quorvel_compositor::render::pintado::BackdropBlur;
  using quorvel_compositor::render::pintado::FilterPass;
  const auto as_array = [](const quorvel_layout::Rect& r) { return std::array<float, 4>{r.x, r.y, r.w, r.h}; };
  std::vector<BackdropBlur> blurs;
  walk_passes(mounted, [&](std::size_t i) {
    const auto& node = mounted.nodes[i];
    const auto rect = layout.get(node.layout_node);
    if (!node.backdrop_blur || !rect) return false;
    blurs.push_back({*rect, *node.backdrop_blur});
    return true;
  });
  for (const auto& b : blurs) {
    st.blur.blur(st.hal.device, st.hal.queue, encoder, frame.a_view, frame.width, frame.height, as_array(b.rect), b.sigma);
  }
  std::vector<FilterPass> filters;
  walk_passes(mounted, [&](std::size_t i) {
    const auto& node = mounted.nodes[i];
    const auto rect = layout.get(node.layout_node);
    if (node.filters.empty() || !rect) return false;
    for (const auto& op : node.filters) {
      if (!std::holds_alternative<quorvel_compositor::FilterDropShadow>(op)) filters.push_back({op, *rect});
    }
    return true;
  });
  for (const auto& f : filters) {
    if (const auto* blur = std::get_if<quorvel_compositor::FilterBlur>(&f.op)) {
      st.blur.blur(st.hal.device, st.hal.queue, encoder, frame.a_view, frame.width, frame.height, as_array(f.rect),
                   blur->sigma);
    } else if (const auto* matrix = std::get_if<quorvel_compositor::FilterColorMatrix>(&f.op)) {
      st.color_filter.apply(st.hal.device, st.hal.queue, encoder, frame.a_view, frame.width, frame.height,
                            as_array(f.rect), matrix->matrix);
    }
  }
  return !blurs.empty() || !filters.empty();
}

/// Fills the selected text's rectangles of the node the selection is in.
template <class State, class Msg>
void paint_selection(State& st, const quorvel_compositor::Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout) {
  if (!st.puntero.seleccion) return;
  const TextSelection& sel = *st.puntero.seleccion;
  for (const auto& node : mounted.nodes) {
    if (node.selectable != sel.node_key) continue;
    const auto rect = layout.get(node.layout_node);
    if (!node.text || node.text->runs || node.text->spans || !rect) return;
    const auto text = node.text->clone();
    const auto text_layout = helpers::build_selectable_layout(*st.typesetter, text, rect->w);
    const auto [start, end] = sel.seleccion.range();
    const auto at = platform::vector::geom::Affine::translate({rect->x, rect->y});
    for (const auto& r : text_layout.selection_rects(start, end)) {
      st.scene.fill(platform::vector::Fill::NonZero, at, kRellenoSeleccion, std::nullopt,
                    platform::vector::geom::Rect{r.x0, r.y0, r.x1, r.y1});
    }
    return;
  }
}

/// Draws the ghost of a dragged payload under the pointer.
template <class State>
void paint_ghost(State& st) {
  using Msg = typename State::Msg;
  if (!st.puntero.drag || !st.puntero.drag->payload) return;
  const auto& payload = *st.puntero.drag->payload;
  const auto& config = st.surface.config();
  const fantasma::Caja box =
      fantasma::caja(static_cast<float>(st.puntero.cursor_x), static_cast<float>(st.puntero.cursor_y),
                     fantasma::ancho_contenido(payload), static_cast<float>(config.width), static_cast<float>(config.height));
  quorvel_layout::LayoutTree tree;
  const auto mounted = quorvel_compositor::render::montaje::mount(tree, fantasma::vista<Msg>(payload, box));
  const auto layout = lay_out(tree, mounted, static_cast<float>(config.width), static_cast<float>(config.height),
                              *st.typesetter, std::nullopt, "layout del fantasma");
  platform::vector::geom::Affine t;
  quorvel_compositor::render::rango::paint_range(st.scene, mounted, layout, *st.typesetter, std::nullopt, std::nullopt, 0,
                                                 mounted.nodes.size(), t);
}

/// Records the nodes leaving the tree whose recording is due, for their exit ghosts.
template <class State, class Msg>
void record_live_exits(State& st, quorvel_compositor::Mounted<Msg>& mounted, const quorvel_layout::ComputedLayout& layout,
                       Instant t) {
  for (const auto& [index, end, key] : st.anims.live_exit_nodes(mounted, t)) {
    const auto rect = layout.get(mounted.nodes[index].layout_node);
    const float cx = rect ? rect->x + rect->w / 2 : 0;
    const float cy = rect ? rect->y + rect->h / 2 : 0;
    platform::vector::Scene recorded;
    auto saved = std::move(mounted.nodes[index].underlay);
    mounted.nodes[index].underlay = nullptr;
    platform::vector::geom::Affine identity;
    quorvel_compositor::render::rango::paint_range(recorded, mounted, layout, *st.typesetter, std::nullopt, std::nullopt,
                                                   index, end, identity);
    mounted.nodes[index].underlay = std::move(saved);
    st.anims.store_live_exit_en(key, std::move(recorded), cx, cy, *mounted.nodes[index].anim, t);
  }
}

/// Whether the arena asks for GPU work on the frame besides the scene: backdrop blurs, filter
/// passes, GPU painters or over layers.
template <class Msg>
bool pide_gpu(const quorvel_compositor::Mounted<Msg>& mounted) {
  for (const auto& n : mounted.nodes) {
    if (n.backdrop_blur || n.gpu_painter || n.over_painter || n.over) return true;
    for (const auto& op : n.filters) {
      if (!std::holds_alternative<quorvel_compositor::FilterDropShadow>(op)) return true;
    }
  }
  return false;
}

/// Whether the window shows a scene of fingerprint `huella` at this size as it is: the last full
/// frame presented that scene with the current intermediates, and nothing but the scene went into
/// it (no GPU pass, overlay or animation), and no image of the scene has new pixels.
template <class State>
bool muestra_la_escena(const State& st, std::optional<std::uint64_t> huella, std::uint32_t w, std::uint32_t h) {
  if (!huella || !st.fingerprint || !st.last_frame) return false;
  const FingerprintRecord& record = *st.fingerprint;
  const LastFrame& last = *st.last_frame;
  return record.huella == *huella && record.width == w && record.height == h && last.width == w &&
         last.height == h && !last.animating && !last.ripples && !last.overlay && !last.gpu_pass &&
         last.mostrada && last.a == st.surface.a().texture &&
         !st.renderer.imagenes_nuevas(st.scene);
}

/// The performance report's record of a full frame: its timing marks, the allocation counters at
/// the phase boundaries (start, view, mount, layout, paint, the rest) and its sample. Nothing is
/// read while the report is off.
struct Medicion {
  Marcas marks;
  std::array<alloc::Cuentas, 6> cuentas{};
  perf::FrameSample sample;

  /// Takes mark `i` and the counters that close boundary `k`.
  void fase(std::size_t i, std::size_t k) {
    marks.take(i);
    cuentas[k] = marks.on ? alloc::leer() : alloc::Cuentas{};
  }
};

/// Acquires the frame's image into `adquirido`; a failure is handled and gives false.
template <class State>
bool adquirir(State& st, Medicion& med, std::optional<quorvel_hal::Frame>& adquirido) {
  const auto desde = med.marks.on ? std::optional(Clock::now()) : std::nullopt;
  auto acquired = st.surface.acquire();
  if (!acquired) {
    acquire_fallido(st, acquired.error());
    return false;
  }
  adquirido.emplace(std::move(*acquired));
  st.acquire_failures = 0;
  if (med.marks.on) med.sample.acquire = micros(desde, Clock::now());
  return true;
}

/// The view of a frame: the application's view with its layout builders resolved, the frame's
/// time, whether a size animation runs, the overlay view and the memo builders taken out of it.
template <class Msg>
struct Vista {
  quorvel_compositor::View<Msg> view;
  Instant t;
  bool size_anim = false;
  std::optional<quorvel_compositor::View<Msg>> overlay;
  std::vector<quorvel_compositor::render::memo::MemoBuilder<Msg>> memo_builders;
};

template <RuntimeDeApp R>
Vista<typename R::Msg> fase_view(R& rt, float fw, float fh, bool medida) {
  auto& st = *rt.state;
  if (!st.model) platform::diag::fatal("model");
  auto view = helpers::resolve_layout_builders(rt.app, *st.model, fw, fh, *st.typesetter);
  const Instant t = st.now();
  const bool size_anim = quorvel_compositor::render::size_anim::reconcile_size_anim(view, st.size_anims, t);
  Vista<typename R::Msg> vista{.view = std::move(view),
                               .t = t,
                               .size_anim = size_anim,
                               .overlay = vigia::aplicar_view_overlay(rt.app, *st.model),
                               .memo_builders = {}};
  quorvel_compositor::render::memo::take_memo_builders(vista.view, vista.memo_builders);
  if (medida && !perf::CENSO_HECHO.exchange(true)) {
    std::pair<std::size_t, std::size_t> counts{0, 0};
    quorvel_compositor::render::montaje::censo_rec(vista.view, counts);
    perf::set_censo(counts.first, counts.second);
  }
  return vista;
}

/// The mounted arena of a frame, and the layout it recycled, if any.
template <class Msg>
struct Montado {
  quorvel_compositor::Mounted<Msg> mounted;
  std::optional<quorvel_layout::ComputedLayout> previous;
};

/// Mounts the view on the recycling sources: the parked tree and layout, or the cache of a redraw
/// no message invalidated.
template <class State, class Msg>
Montado<Msg> fase_mount(State& st, quorvel_compositor::View<Msg> view, perf::FrameSample& sample) {
  std::optional<quorvel_layout::ComputedLayout> previous = std::exchange(st.previous_layout, std::nullopt);
  std::optional<quorvel_compositor::Mounted<Msg>> recycled = std::exchange(st.recycled_tree, std::nullopt);
  if (!recycled && st.render_cache) {
    previous = std::move(st.render_cache->layout);
    recycled = std::move(st.render_cache->mounted);
    st.render_cache.reset();
  }
  sample.recycled_tree_found = recycled.has_value();
  sample.previous_layout_found = previous.has_value();
  auto [mounted, retained, reused] = quorvel_compositor::render::montaje::mount_incremental_reciclando(
      st.layout_tree, std::move(view), std::exchange(st.retained, std::nullopt), std::move(recycled));
  st.retained = std::move(retained);
  sample.layout_recycled = reused;
  return {std::move(mounted), std::move(previous)};
}

/// Lays the arena out and splices the memoised subtrees into it.
template <class State, class Msg>
quorvel_layout::ComputedLayout fase_layout(
    State& st, Montado<Msg>& montado, float fw, float fh,
    const std::vector<quorvel_compositor::render::memo::MemoBuilder<Msg>>& memo_builders) {
  auto layout =
      lay_out(st.layout_tree, montado.mounted, fw, fh, *st.typesetter, std::move(montado.previous), "layout");
  if (!memo_builders.empty()) {
    quorvel_compositor::render::memo::splice_memos(montado.mounted, layout, memo_builders, st.memos,
                                                   *st.typesetter);
  }
  return layout;
}

/// What painting a frame's scene found: the overlay's arena and layout, the hovered node and drop
/// target, and whether anything animates or ripples.
template <class Msg>
struct Pintado {
  std::optional<OverlayCache<Msg>> overlay;
  std::optional<std::size_t> hovered;
  std::optional<std::size_t> drop_target;
  bool animating = false;
  bool ripples = false;
};

/// Paints the frame's scene: the cached tree, exit ghosts, the selection, ripples, the drag ghost
/// and the overlay on top.
template <class State, class Msg>
Pintado<Msg> fase_paint(State& st, quorvel_compositor::Mounted<Msg>& mounted,
                        const quorvel_layout::ComputedLayout& layout, Vista<Msg>& vista, float fw, float fh) {
  const Instant t = vista.t;
  Pintado<Msg> pintado;
  if (vista.overlay) {
    st.overlay_tree.clear();
    auto overlay_mounted =
        quorvel_compositor::render::montaje::mount(st.overlay_tree, std::move(*vista.overlay));
    auto overlay_layout =
        lay_out(st.overlay_tree, overlay_mounted, fw, fh, *st.typesetter, std::nullopt, "layout");
    pintado.overlay.emplace(OverlayCache<Msg>{std::move(overlay_mounted), std::move(overlay_layout)});
  }

  const bool implicit = st.anims.reconcile(mounted, t);
  st.anims.prepare_underlays(mounted, t);
  const bool hero = st.heroes.reconcile(mounted, layout, t);
  pintado.animating = vista.size_anim || implicit || hero;

  const float cx = static_cast<float>(st.puntero.cursor_x);
  const float cy = static_cast<float>(st.puntero.cursor_y);
  pintado.hovered = hit::hit_test_hover(mounted, layout, cx, cy);
  pintado.drop_target = st.puntero.drag && st.puntero.drag->drag_data
                            ? hit::hit_test_drop(mounted, layout, cx, cy)
                            : std::nullopt;

  st.scene.reset();
  quorvel_compositor::render::cache::paint_cached(st.scene, mounted, layout, *st.typesetter, pintado.hovered,
                                                  pintado.drop_target, st.repaint);
  if (st.detector) {
    const auto suggestions = st.detector->observar(mounted, layout, pintado.hovered, pintado.drop_target);
    perf::reportar_boundaries(suggestions);
  }
  record_live_exits(st, mounted, layout, t);
  st.anims.replay_ghosts(st.scene, t, fw, fh);
  paint_selection(st, mounted, layout);
  pintado.ripples = st.ripples.paint(st.scene, mounted, layout, t);
  paint_ghost(st);
  if (pintado.overlay) {
    platform::vector::geom::Affine identity;
    const auto& overlay = *pintado.overlay;
    quorvel_compositor::render::rango::paint_range(st.scene, overlay.mounted, overlay.layout, *st.typesetter,
                                                   std::nullopt, std::nullopt, 0,
                                                   overlay.mounted.nodes.size(), identity);
  }
  return pintado;
}

/// The image a frame's scene was rasterised into, and what `LastFrame` records of it.
struct Rasterizado {
  quorvel_hal::Frame frame;
  platform::gpu::Texture a;
  platform::gpu::Texture escena_en;
  bool mostrada = true;
};

/// Records the scene's fingerprint and rasterises the scene into the acquired image; `con_a` when
/// GPU passes or over layers read intermediate A.
template <class State>
Rasterizado fase_raster(State& st, quorvel_hal::Frame frame, std::optional<std::uint64_t> huella,
                        std::uint32_t w, std::uint32_t h, bool con_a) {
  // With QUORVEL_SKIP an unchanged frame is still drawn: the record is only kept up to date.
  if (huella) {
    st.fingerprint = FingerprintRecord{*huella, w, h};
  } else {
    st.fingerprint.reset();
  }
  // A is read only by GPU passes and over layers (and retained frames, which upload it again when
  // it does not hold their scene): without them, pixels the image takes go to the image alone.
  const platform::gpu::Texture a = frame.a_view.texture();
  platform::gpu::Texture escena_en =
      con_a || !quorvel_hal::takes_pixels(frame) ? a : platform::gpu::Texture{};
  Rasterizado hecho{.frame = std::move(frame), .a = a, .escena_en = std::move(escena_en), .mostrada = true};
  if (auto rendered = st.renderer.render(st.hal, st.scene, hecho.frame, kBase, con_a); !rendered) {
    aviso_error(fmt::format("render error: {}", quorvel_raster::to_string(rendered.error())));
    st.fingerprint.reset();
    hecho.escena_en = {};
    hecho.mostrada = false;
  }
  return hecho;
}

/// Runs the frame's GPU passes, GPU painters and over layers on the rasterised image and submits
/// them; true when any ran.
template <class State, class Msg>
bool fase_gpu(State& st, const quorvel_compositor::Mounted<Msg>& mounted,
              const quorvel_layout::ComputedLayout& layout, const Pintado<Msg>& pintado,
              const quorvel_hal::Frame& frame, Medicion& med) {
  namespace capas = quorvel_compositor::render::capas;
  const auto& overlay = pintado.overlay;
  auto encoder = st.hal.device.create_command_encoder(kEtiquetaEncoder);
  bool gpu_pass = gpu_passes(st, mounted, layout, frame, encoder);
  gpu_pass = capas::paint_gpu(mounted, layout, st.hal.device, st.hal.queue, encoder, frame.a_view,
                              frame.width, frame.height) ||
             gpu_pass;
  if (overlay) {
    gpu_pass = capas::paint_gpu(overlay->mounted, overlay->layout, st.hal.device, st.hal.queue, encoder,
                                frame.a_view, frame.width, frame.height) ||
               gpu_pass;
  }
  if (capas::has_over_painter(mounted) || (overlay && capas::has_over_painter(overlay->mounted))) {
    const over::ResultadoOver over =
        over::etapa_over(st, mounted, layout, overlay ? &*overlay : nullptr, pintado.hovered,
                         pintado.drop_target, frame, encoder, med.marks.on);
    gpu_pass = over.compuesto || gpu_pass;
    med.sample.over_cache_hit = over.cache_hit;
    for (std::size_t k = 0; k < over.marcas.size(); ++k) med.marks.m[7 + k] = over.marcas[k];
  }
  if (gpu_pass) st.hal.queue.submit({encoder.finish()});
  return gpu_pass;
}

/// Presents the frame's image.
template <class State>
void fase_present(State& st, quorvel_hal::Frame frame) {
  timing_primer_present();
  notificar_present(*st.window);
  st.surface.present(std::move(frame), st.hal);
  static_cast<void>(modo_vsync_activo());
}

template <RuntimeDeApp R, class Msg>
void terminar_frame(R& rt, quorvel_compositor::Mounted<Msg> mounted, quorvel_layout::ComputedLayout layout,
                    Pintado<Msg> pintado, Medicion& med);

/// `repintar`: the window system asked for the frame, so it is presented even when unchanged.
template <RuntimeDeApp R>
void full_frame(R& rt, bool repintar) {
  auto& st = *rt.state;
  using Msg = typename R::Msg;
  Medicion med;
  med.marks.on = perf::interval().has_value();
  if (med.marks.on) med.sample.between_frames = micros(perf::fin_previo(), Clock::now());

  // Frames have the surface's size. A frame that may show what the window already shows is
  // acquired once its scene is painted, and only when that differs; any other first.
  const bool saltable = !repintar && st.fingerprint && st.last_frame && !st.surface.device_lost();
  std::optional<quorvel_hal::Frame> adquirido;
  if (!saltable && !adquirir(st, med, adquirido)) return;
  const std::uint32_t frame_w = st.surface.config().width;
  const std::uint32_t frame_h = st.surface.config().height;
  const float fw = static_cast<float>(frame_w);
  const float fh = static_cast<float>(frame_h);
  if (med.marks.on) perf::set_tam_view(sizeof(quorvel_compositor::View<Msg>));
  med.fase(1, 0);

  Vista<Msg> vista = fase_view(rt, fw, fh, med.marks.on);
  med.fase(2, 1);
  Montado<Msg> montado = fase_mount(st, std::move(vista.view), med.sample);
  med.fase(3, 2);
  quorvel_layout::ComputedLayout layout = fase_layout(st, montado, fw, fh, vista.memo_builders);
  med.fase(4, 3);
  auto& mounted = montado.mounted;
  Pintado<Msg> pintado = fase_paint(st, mounted, layout, vista, fw, fh);
  med.fase(5, 4);

  const auto huella = quorvel_raster::huella::huella_escena(st.scene);
  if (saltable && !pintado.animating && !pintado.ripples && !pintado.overlay && !pide_gpu(mounted) &&
      muestra_la_escena(st, huella, frame_w, frame_h)) {
    // What is on screen already shows this scene: nothing to rasterise or present.
    med.marks.take(6);
    med.marks.take(12);
    med.fase(13, 5);
    terminar_frame(rt, std::move(mounted), std::move(layout), std::move(pintado), med);
    return;
  }
  if (!adquirido && !adquirir(st, med, adquirido)) {
    // The window shows an older scene than the one painted: the next frame is a full one.
    st.last_frame.reset();
    st.fingerprint.reset();
    st.render_cache.emplace(RenderCache<Msg>{pintado.drop_target, std::move(pintado.overlay),
                                             std::move(mounted), std::move(layout)});
    return;
  }

  Rasterizado hecho =
      fase_raster(st, std::move(*adquirido), huella, frame_w, frame_h, pintado.overlay || pide_gpu(mounted));
  med.marks.take(6);
  const bool gpu_pass = fase_gpu(st, mounted, layout, pintado, hecho.frame, med);
  med.marks.take(12);
  fase_present(st, std::move(hecho.frame));
  med.fase(13, 5);

  if (pintado.ripples || pintado.animating) st.window->request_redraw();
  st.last_frame = LastFrame{frame_w,
                            frame_h,
                            pintado.animating,
                            pintado.ripples,
                            pintado.overlay.has_value(),
                            gpu_pass,
                            std::move(hecho.escena_en),
                            hecho.a,
                            hecho.mostrada};
  terminar_frame(rt, std::move(mounted), std::move(layout), std::move(pintado), med);
}

/// The end of a full frame, whether presented or not: the report's sample, the render cache for
/// hit tests, the accessibility tree and the input that waited for the new tree.
template <RuntimeDeApp R, class Msg>
void terminar_frame(R& rt, quorvel_compositor::Mounted<Msg> mounted, quorvel_layout::ComputedLayout layout,
                    Pintado<Msg> pintado, Medicion& med) {
  auto& st = *rt.state;
  if (med.marks.on) {
    auto& sample = med.sample;
    const auto& cuentas = med.cuentas;
    for (std::size_t k = 0; k < sample.allocations.size(); ++k) {
      sample.allocations[k] = cuentas[k + 1].asignaciones - cuentas[k].asignaciones;
      sample.bytes[k] = cuentas[k + 1].bytes - cuentas[k].bytes;
    }
    const auto& m = med.marks.m;
    sample.view = micros(m[1], m[2]);
    sample.mount = micros(m[2], m[3]);
    sample.layout = micros(m[3], m[4]);
    sample.paint = micros(m[4], m[5]);
    sample.raster = micros(m[5], m[6]);
    sample.gpu = micros(m[6], m[12]);
    sample.over_paint = micros(m[7], m[8]);
    sample.over_texture = micros(m[8], m[9]);
    sample.over_raster = micros(m[9], m[10]);
    sample.submit = micros(m[11], m[12]);
    sample.present = micros(m[12], m[13]);
    sample.total = micros(m[1], m[13]);
    sample.nodes = mounted.nodes.size();
    sample.boundary_hits = st.repaint.hits;
    sample.boundary_misses = st.repaint.misses;
    sample.other_work = static_cast<double>(std::exchange(perf::otros(), 0));
    perf::fin_previo() = Clock::now();
    perf::submit(sample);
  }

  geometria::publicar_de(mounted, layout);
  st.render_cache.emplace(RenderCache<Msg>{pintado.drop_target, std::move(pintado.overlay),
                                           std::move(mounted), std::move(layout)});
  push_a11y_tree(st);
  if (const auto wheel = std::exchange(st.puntero.pending_wheel, std::nullopt)) {
    input::process_wheel(rt, wheel->first, wheel->second);
  }
  input::tras_frame(rt);
}
}  // namespace detail

/// Draws one frame of the primary window (the state exists). Failures are handled here: a frame is
/// skipped, retried or the device flagged lost; only broken invariants stop the program.
template <RuntimeDeApp R>
void handle_redraw(R& rt) {
  auto& st = *rt.state;
  const bool repintar = st.window->take_repaint_request();
  if (detail::puede_retener(st) && detail::retained_frame(st)) return;
  detail::full_frame(rt, repintar);
}
}  // namespace quorvel_ui::eventloop::redraw

