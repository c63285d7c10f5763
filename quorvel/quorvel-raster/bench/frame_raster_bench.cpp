/*
 * Measures whole frames of a synthetic card scene drawn into a real window, once without and once
 * with the blur pass. Window, device, renderer and compositors are set up before the timed loop,
 * and a setup step that fails skips the benchmark with a message. Inside the loop, five clock
 * readings bound four consecutive stages, whose summed times are reported as averages per
 * iteration.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "platform/window/testing/x_server.hpp"
#include "platform/window/video.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/window_surface.hpp"
#include "quorvel_raster/renderer.hpp"

namespace {
namespace vec = platform::vector;

// A board-like scene: a grid of filled and stroked rounded cards.
vec::Scene escena_de_tablero() {
  vec::Scene scene;
  vec::geom::StrokeStyle borde;
  borde.width = 2.0;
  // Twelve rows of sixteen give 192 cards, each filled and then stroked. Cards are 64 × 52 on a 78
  // × 64 pitch, so they never overlap, and the last one ends at (1254, 776), inside the 1280 × 800
  // window.
  for (int fila = 0; fila < 12; ++fila) {
    for (int col = 0; col < 16; ++col) {
      const double x = 20 + col * 78.0;
      const double y = 20 + fila * 64.0;
      const auto card = vec::geom::RoundedRect::make(vec::geom::Rect{x, y, x + 64, y + 52}, 8);
      // The colour varies with the position and stays within a byte: red runs from 40 to 220 and
      // blue from 200 down to 90, so the casts lose nothing.
      scene.fill(vec::Fill::NonZero, vec::geom::Affine{},
                 vec::Color::rgba8(static_cast<unsigned char>(40 + col * 12), 120,
                                   static_cast<unsigned char>(200 - fila * 10)),
                 std::nullopt, card);
      scene.stroke(borde, vec::geom::Affine{}, vec::Color::rgba8(20, 20, 20), std::nullopt, card);
    }
  }
  return scene;
}

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The runtime's frame at 1280x800: acquire, rasterise the scene and upload it into A, (blur), colour
// filter and overlay, present; everything on lavapipe under Xvfb. The counters split the frame into
// acquiring, rasterising (on the CPU), recording and submitting the passes, and presenting.
void BM_frame_con_escena(benchmark::State& state) {
  const bool con_blur = state.range(0) != 0;
  // The final 0 means do not overwrite, so a driver already chosen in the environment wins. This
  // has to run before the graphics device is created for the choice to count.
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  // An empty string means a display is available; otherwise the text is the reason reported for
  // skipping.
  if (const auto why = platform::window::testing::ensure_display(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto video = platform::window::Video::open();
  if (!video) return state.SkipWithError("no display");
  auto window = (*video)->create_window({.title = "bench", .width = 1280, .height = 800});
  if (!window) return state.SkipWithError("no window");
  auto hal = quorvel_hal::Hal::new_con_display(*window);
  if (!hal) return state.SkipWithError("no GPU adapter");
  auto surface = quorvel_hal::WindowSurface::new_(*hal, *window);
  if (!surface) return state.SkipWithError(("no surface: " + to_string(surface.error())).c_str());
  auto renderer = quorvel_raster::Renderer::new_(*hal);
  if (!renderer) return state.SkipWithError("no rasteriser");
  quorvel_hal::BlurCompositor blur(hal->device);
  quorvel_hal::ColorFilterCompositor filtro(hal->device);
  quorvel_hal::OverlayCompositor overlay(hal->device);
  // The overlay's source layer, as large as the window. The loop draws nothing into it, but
  // compositing it still costs a full pass per frame.
  const auto capa = quorvel_hal::create_intermediate(hal->device, 1280, 800);
  const auto scene = escena_de_tablero();
  // Read as four rows of five, the first three give each colour channel the same weighted sum of
  // red, green and blue, which makes grey. The weights add up to 1, so white stays white, and the
  // last row keeps alpha.
  const std::array<float, 20> gris = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                                      0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
  double acquire = 0, raster = 0, passes = 0, present = 0;
  std::size_t n_frames = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto frame = surface->acquire();
    if (!frame) continue;
    const auto t1 = Clock::now();
    // Bases a shade apart by turns: a frame like the last would be painted only where it changed.
    const vec::Color base = n_frames++ % 2 == 0 ? vec::Color{0, 0, 0, 1} : vec::Color{0.01f, 0, 0, 1};
    // Rendering comes before the passes because they work on the view it has just painted,
    // frame->a_view.
    if (!renderer->render(*hal, scene, *frame, base)) return state.SkipWithError("render failed");
    const auto t2 = Clock::now();
    // One encoder records all the passes, so the blur, the filter and the overlay go to the queue
    // in a single submission, in this order.
    auto encoder = hal->device.create_command_encoder("quorvel-frame");
    if (con_blur)
      blur.blur(hal->device, hal->queue, encoder, frame->a_view, 1280, 800, {100, 100, 400, 300}, 8);
    filtro.apply(hal->device, hal->queue, encoder, frame->a_view, 1280, 800, {600, 100, 300, 300}, gris);
    overlay.composite(hal->device, hal->queue, encoder, frame->a_view, capa.view);
    hal->queue.submit({encoder.finish()});
    const auto t3 = Clock::now();
    // Takes ownership of the frame, so nothing may use it or its view afterwards.
    surface->present(std::move(*frame), *hal);
    const auto t4 = Clock::now();
    acquire += ms(t1 - t0);
    raster += ms(t2 - t1);
    passes += ms(t3 - t2);
    present += ms(t4 - t3);
  }
  state.SetItemsProcessed(state.iterations());
  // At least 1, so that the averages below never divide by zero.
  const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["acquire_ms"] = acquire / n;
  state.counters["raster_ms"] = raster / n;
  state.counters["passes_ms"] = passes / n;
  state.counters["present_ms"] = present / n;
}
// Arg feeds state.range(0): 0 leaves the blur out and 1 adds it. Wall time drives the measurement
// because the software rasteriser's worker threads would not show up in this thread's CPU time.
BENCHMARK(BM_frame_con_escena)->Arg(0)->Arg(1)->ArgName("blur")->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
