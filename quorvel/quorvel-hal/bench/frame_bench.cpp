#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "platform/window/testing/x_server.hpp"
#include "platform/window/video.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/window_surface.hpp"

namespace {
using namespace quorvel_hal;

// One 1280x800 frame as the runtime draws it: acquire, upload of the CPU-rendered scene into A,
// the passes, present. On lavapipe every step runs on the CPU.
void BM_frame(benchmark::State& state) {
  const bool con_blur = state.range(0) != 0;
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  if (const auto why = platform::window::testing::ensure_display(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto video = platform::window::Video::open();
  if (!video) {
    state.SkipWithError("no display");
    return;
  }
  auto window = (*video)->create_window({.title = "bench", .width = 1280, .height = 800});
  if (!window) {
    state.SkipWithError("no window");
    return;
  }
  auto hal = Hal::new_con_display(*window);
  if (!hal) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  auto surface = WindowSurface::new_(*hal, *window);
  if (!surface) {
    state.SkipWithError("no surface");
    return;
  }
  BlurCompositor blur(hal->device);
  ColorFilterCompositor filtro(hal->device);
  OverlayCompositor overlay(hal->device);
  const auto capa = create_intermediate(hal->device, 1280, 800);
  std::vector<std::byte> escena(1280 * 800 * 4, std::byte{90});
  const std::array<float, 20> gris = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                                      0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};
  for (auto _ : state) {
    auto frame = surface->acquire();
    if (!frame) continue;
    hal->queue.write_texture(frame->a_view.texture(), {0, 0}, escena, 1280 * 4, 800, {1280, 800});
    auto encoder = hal->device.create_command_encoder("quorvel-frame");
    if (con_blur)
      blur.blur(hal->device, hal->queue, encoder, frame->a_view, 1280, 800, {100, 100, 400, 300}, 8);
    filtro.apply(hal->device, hal->queue, encoder, frame->a_view, 1280, 800, {600, 100, 300, 300}, gris);
    overlay.composite(hal->device, hal->queue, encoder, frame->a_view, capa.view);
    hal->queue.submit({encoder.finish()});
    surface->present(std::move(*frame), *hal);
  }
  // Let the last frames finish inside the measured state's lifetime.
  (void)hal->queue.read_texture(hal->device.create_texture(
      {.label = "fin", .width = 1, .height = 1, .usage = platform::gpu::usage::COPY_SRC}));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_frame)->Arg(0)->Arg(1)->ArgName("blur")->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
