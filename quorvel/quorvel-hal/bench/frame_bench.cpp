#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/testing/x_server.hpp"
#include "platform/window/video.hpp"
#include "quorvel_hal/compositors.hpp"
#include "quorvel_hal/window_surface.hpp"

namespace {
using namespace quorvel_hal;
using Clock = std::chrono::steady_clock;

constexpr std::array<float, 20> kGris = {0.3f, 0.59f, 0.11f, 0, 0, 0.3f, 0.59f, 0.11f, 0, 0,
                                         0.3f, 0.59f, 0.11f, 0, 0, 0,    0,     0,     1, 0};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of every thread of the process (the driver's threads too), in milliseconds.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

/// A 1280x800 window with the GPU stack on lavapipe.
struct Ventana {
  std::shared_ptr<platform::window::Video> video;
  std::shared_ptr<platform::window::Window> window;
  std::optional<Hal> hal;
  std::optional<WindowSurface> surface;
};

/// The window, with its window surface when asked, or none with the benchmark skipped when there is
/// no display, adapter or surface.
std::optional<Ventana> abrir_ventana(benchmark::State& state, bool con_superficie = false) {
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  if (const auto why = platform::window::testing::ensure_display(); !why.empty()) {
    state.SkipWithError(why.c_str());
    return std::nullopt;
  }
  auto video = platform::window::Video::open();
  if (!video) {
    state.SkipWithError(("no display: " + video.error()).c_str());
    return std::nullopt;
  }
  auto window = (*video)->create_window({.title = "bench", .width = 1280, .height = 800});
  if (!window) {
    state.SkipWithError(("no window: " + window.error()).c_str());
    return std::nullopt;
  }
  auto hal = Hal::new_con_display(*window);
  if (!hal) {
    state.SkipWithError("no GPU adapter");
    return std::nullopt;
  }
  Ventana ventana{std::move(*video), std::move(*window), std::move(*hal), std::nullopt};
  if (!con_superficie) return ventana;
  auto surface = WindowSurface::new_(*ventana.hal, ventana.window);
  if (!surface) {
    state.SkipWithError(("no surface: " + to_string(surface.error())).c_str());
    return std::nullopt;
  }
  ventana.surface = std::move(*surface);
  return ventana;
}

// Waits until the queue has run everything submitted so far.
void drain(const Hal& hal) {
  (void)hal.queue.read_texture(hal.device.create_texture(
      {.label = "fin", .width = 1, .height = 1, .usage = platform::gpu::usage::COPY_SRC}));
}

// One 1280x800 frame as the runtime draws it: acquire, upload of the CPU-rendered scene into A,
// the passes, present. On lavapipe every step runs on the CPU. The counters split the frame into
// acquiring, recording and submitting the passes, and presenting (blit, submit, show).
void BM_frame(benchmark::State& state) {
  const bool con_blur = state.range(0) != 0;
  auto ventana = abrir_ventana(state, true);
  if (!ventana) return;
  auto& hal = ventana->hal;
  auto& surface = ventana->surface;
  BlurCompositor blur(hal->device);
  ColorFilterCompositor filtro(hal->device);
  OverlayCompositor overlay(hal->device);
  const auto capa = create_intermediate(hal->device, 1280, 800);
  std::vector<std::byte> escena(1280 * 800 * 4, std::byte{90});
  double acquire = 0, passes = 0, present = 0;
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto frame = surface->acquire();
    if (!frame) continue;
    const auto t1 = Clock::now();
    hal->queue.write_texture(frame->a_view.texture(), {0, 0}, escena, 1280 * 4, 800, {1280, 800});
    auto encoder = hal->device.create_command_encoder("quorvel-frame");
    if (con_blur)
      blur.blur(hal->device, hal->queue, encoder, frame->a_view, 1280, 800, {100, 100, 400, 300}, 8);
    filtro.apply(hal->device, hal->queue, encoder, frame->a_view, 1280, 800, {600, 100, 300, 300}, kGris);
    overlay.composite(hal->device, hal->queue, encoder, frame->a_view, capa.view);
    hal->queue.submit({encoder.finish()});
    const auto t2 = Clock::now();
    surface->present(std::move(*frame), *hal);
    const auto t3 = Clock::now();
    acquire += ms(t1 - t0);
    passes += ms(t2 - t1);
    present += ms(t3 - t2);
  }
  // Let the last frames finish inside the measured state's lifetime.
  drain(*hal);
  const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["acquire_ms"] = acquire / n;
  state.counters["passes_ms"] = passes / n;
  state.counters["present_ms"] = present / n;
  state.counters["process_cpu_ms"] = (process_cpu_ms() - cpu0) / n;
}
BENCHMARK(BM_frame)->Arg(0)->Arg(1)->ArgName("blur")->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor the window system sets: the swapchain image acquired and presented again with nothing
// drawn, in each present mode the surface offers and with 2 or 3 images. On lavapipe the X server
// reads the image from shared memory where it offers MIT-SHM; elsewhere the image goes through the
// display connection.
void BM_present_nothing(benchmark::State& state) {
  const auto mode = static_cast<platform::gpu::PresentMode>(state.range(0));
  const auto latency = static_cast<std::uint32_t>(state.range(1));
  auto ventana = abrir_ventana(state);
  if (!ventana) return;
  const auto& window = ventana->window;
  auto& hal = ventana->hal;
  auto surface = hal->instance.create_surface(window);
  if (!surface) return state.SkipWithError("no surface");
  const auto caps = surface->capabilities(hal->adapter);
  if (std::find(caps.present_modes.begin(), caps.present_modes.end(), mode) == caps.present_modes.end()) {
    return state.SkipWithError("present mode not offered");
  }
  std::string offered;
  for (const auto m : caps.present_modes) offered += std::string(offered.empty() ? "" : ",") + std::string(debug_string(m));
  state.SetLabel(std::string(debug_string(mode)) + " of " + offered);
  const platform::gpu::SurfaceConfiguration config{.format = caps.formats.front(),
                                                   .width = 1280,
                                                   .height = 800,
                                                   .present_mode = mode,
                                                   .desired_maximum_frame_latency = latency,
                                                   .alpha_mode = caps.alpha_modes.front()};
  if (auto configured = configure_checked(hal->device, *surface, config); !configured) {
    return state.SkipWithError(configured.error().c_str());
  }
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    auto current = surface->get_current_texture();
    if (!current.texture) continue;
    std::move(*current.texture).present();
  }
  drain(*hal);
  state.counters["process_cpu_ms"] =
      (process_cpu_ms() - cpu0) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_present_nothing)
    ->ArgsProduct({{static_cast<int>(platform::gpu::PresentMode::Fifo),
                    static_cast<int>(platform::gpu::PresentMode::Mailbox),
                    static_cast<int>(platform::gpu::PresentMode::Immediate)},
                   {1, 2}})
    ->ArgNames({"mode", "latency"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

enum class Show { Again, Blit, UploadAndBlit };

// The window surface's share of a frame: an image that still shows A presented again (a retained
// frame), A drawn into the image and shown, and the scene uploaded into A first (a full frame).
void BM_show(benchmark::State& state) {
  const auto what = static_cast<Show>(state.range(0));
  auto ventana = abrir_ventana(state, true);
  if (!ventana) return;
  auto& hal = ventana->hal;
  auto& surface = ventana->surface;
  std::vector<std::byte> escena(1280 * 800 * 4, std::byte{90});
  const double cpu0 = process_cpu_ms();
  for (auto _ : state) {
    auto frame = surface->acquire();
    if (!frame) continue;
    if (what == Show::UploadAndBlit)
      hal->queue.write_texture(frame->a_view.texture(), {0, 0}, escena, 1280 * 4, 800, {1280, 800});
    if (what == Show::Again) {
      surface->present_again(std::move(*frame), *hal);
    } else {
      surface->present(std::move(*frame), *hal);
    }
  }
  drain(*hal);
  state.counters["process_cpu_ms"] =
      (process_cpu_ms() - cpu0) / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}
BENCHMARK(BM_show)->DenseRange(0, 2)->ArgName("again_blit_upload")->Unit(benchmark::kMillisecond)->UseRealTime();

enum class Pass { Upload, Blur, Filter, Overlay, Blit };

// Each step of the frame alone, offscreen, submitted and waited for: what it costs on the device.
void BM_pass(benchmark::State& state) {
  const auto which = static_cast<Pass>(state.range(0));
  setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
  auto hal = Hal::new_generico([](platform::gpu::Backends b) { return instancia(b); });
  if (!hal) return state.SkipWithError("no GPU adapter");
  BlurCompositor blur(hal->device);
  ColorFilterCompositor filtro(hal->device);
  OverlayCompositor overlay(hal->device);
  const auto a = create_intermediate(hal->device, 1280, 800, USOS_INTERMEDIA_A);
  const auto capa = create_intermediate(hal->device, 1280, 800);
  const auto surface_like = hal->device.create_texture({.label = "quorvel-bench-bgra",
                                                        .width = 1280,
                                                        .height = 800,
                                                        .format = platform::gpu::TextureFormat::Bgra8Unorm,
                                                        .usage = platform::gpu::usage::RENDER_ATTACHMENT});
  const platform::gpu::TextureBlitter blitter(hal->device, platform::gpu::TextureFormat::Bgra8Unorm);
  std::vector<std::byte> escena(1280 * 800 * 4, std::byte{90});
  for (auto _ : state) {
    auto encoder = hal->device.create_command_encoder("quorvel-bench");
    switch (which) {
      case Pass::Upload:
        hal->queue.write_texture(a.texture, {0, 0}, escena, 1280 * 4, 800, {1280, 800});
        break;
      case Pass::Blur:
        blur.blur(hal->device, hal->queue, encoder, a.view, 1280, 800, {100, 100, 400, 300}, 8);
        break;
      case Pass::Filter:
        filtro.apply(hal->device, hal->queue, encoder, a.view, 1280, 800, {600, 100, 300, 300}, kGris);
        break;
      case Pass::Overlay:
        overlay.composite(hal->device, hal->queue, encoder, a.view, capa.view);
        break;
      case Pass::Blit:
        blitter.copy(hal->device, encoder, a.view, surface_like.create_view());
        break;
    }
    hal->queue.submit({encoder.finish()});
    drain(*hal);
  }
}
BENCHMARK(BM_pass)
    ->DenseRange(0, 4)
    ->ArgName("upload_blur_filter_overlay_blit")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
}  // namespace
