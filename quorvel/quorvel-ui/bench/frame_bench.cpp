#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "activo.hpp"
#include "platform/window/event_loop.hpp"
#include "platform/window/testing/x_server.hpp"
#include "quorvel_ui/detail/eventloop/redraw.hpp"
#include "quorvel_ui/detail/runtime.hpp"
#include "rejilla.hpp"

namespace {
namespace wnd = platform::window;
using platform::boxlayout::Dimension;

struct Msg {
  int n = 0;
};

// A grid of 40 rows of 49 cells under one root: 2,001 views, a quarter of the cells with a label.
// The model's number recolours one cell, so every frame has something new to draw.
struct Rejilla : quorvel_ui::AppDefaults<int, Msg> {
  int init() { return 0; }
  int update(int, Msg msg, quorvel_ui::Handle<Msg>&) { return msg.n; }
  std::optional<Msg> on_key(const int&, const quorvel_entrada::KeyEvent&) { return std::nullopt; }
  View view(const int& n) {
    quorvel_compositor::Style raiz;
    raiz.size = {Dimension::percent(100), Dimension::percent(100)};
    return bench::rejilla<Msg>(40, 49, raiz, [&](int i, int r, int c, const quorvel_compositor::Style& celda) {
             const bool marcada = i == n % 1960;
             auto cell = View(celda)
                             .background(marcada ? platform::vector::Color::rgba8(220, 40, 40)
                                                 : platform::vector::Color::rgba8(static_cast<unsigned char>(40 + c * 4),
                                                                                  static_cast<unsigned char>(60 + r * 4), 140))
                             .radius(3);
             if (i % 4 == 0) cell = std::move(cell).text(std::to_string(i), 9, platform::vector::Color::rgba8(255, 255, 255));
             return cell;
           })
        .background(platform::vector::Color::rgba8(250, 250, 250));
  }
};

using Loop = wnd::EventLoop<quorvel_ui::UserEvent<Msg>>;
using Runtime = quorvel_ui::Runtime<Rejilla>;

/// A runtime with its window and GPU stack up, one full frame drawn. The process keeps one for all
/// its benchmarks and drives it by hand: the loop that gave the runtime its handle is dropped once
/// the window is up, since a process holds one live loop and other benchmarks make theirs.
struct Banco {
  std::shared_ptr<wnd::Backend> backend;
  std::unique_ptr<Runtime> rt;

  /// The process's set-up, made on first use; null, with the benchmark skipped, when there is no
  /// display.
  static Banco* get(benchmark::State& state) {
    static std::string why;
    static const std::unique_ptr<Banco> banco = make(why);
    if (!banco) state.SkipWithError(why.c_str());
    return banco.get();
  }

  void frame() {
    quorvel_ui::eventloop::redraw::handle_redraw(*rt);
    // Keep the window system's queue drained, as the loop would.
    static_cast<void>(backend->next_batch(wnd::ControlFlow::poll(), true));
  }

 private:
  static std::unique_ptr<Banco> make(std::string& why) {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    why = platform::window::testing::ensure_display();
    if (!why.empty()) return nullptr;
    auto backend = wnd::sdl_backend();
    if (!backend) {
      why = "no display: " + backend.error();
      return nullptr;
    }
    auto b = std::make_unique<Banco>();
    b->backend = std::move(*backend);
    {
      const auto loop = Loop::create(b->backend);
      b->rt = std::make_unique<Runtime>(Rejilla{}, quorvel_ui::Handle<Msg>::proxy(loop->proxy()), b->backend->clock());
      bench::Activo active(*b->backend);
      b->rt->resumed(active);
    }
    b->frame();
    return b;
  }
};

// A message changed the model: view, mount, layout, paint, rasterise and present.
void BM_full_frame_2000_views(benchmark::State& state) {
  auto* b = Banco::get(state);
  if (b == nullptr) return;
  int n = 0;
  for (auto _ : state) {
    b->rt->dispatch_model(Msg{++n});
    b->frame();
  }
  state.counters["nodes"] = static_cast<double>(b->rt->state->render_cache->mounted.nodes.size());
}
BENCHMARK(BM_full_frame_2000_views)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nothing changed: the last scene rasterised and presented again.
void BM_retained_frame_2000_views(benchmark::State& state) {
  auto* b = Banco::get(state);
  if (b == nullptr) return;
  b->rt->dispatch_model(Msg{0});
  b->frame();  // a full frame; the ones timed below have nothing new
  const auto before = quorvel_ui::eventloop::perf::RETENIDOS.load();
  for (auto _ : state) b->frame();
  state.counters["retained"] =
      static_cast<double>(quorvel_ui::eventloop::perf::RETENIDOS.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_retained_frame_2000_views)->Unit(benchmark::kMillisecond)->UseRealTime();

// A retained frame as the loop meets it: one redraw request every 1/60 s, each frame timed from the
// request until the runtime returns. Back to back, each frame waits for the window system to take the
// one before; here the window system has the rest of the 16.7 ms for that.
void BM_retained_frame_2000_views_at_60hz(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  auto* b = Banco::get(state);
  if (b == nullptr) return;
  b->rt->dispatch_model(Msg{0});
  b->frame();
  constexpr auto kPeriod = std::chrono::microseconds(16'667);
  auto tick = Clock::now();
  double late = 0;
  for (auto _ : state) {
    // A frame that ran late is followed at once, as the loop would.
    const auto now = Clock::now();
    if (tick + kPeriod < now) ++late;
    tick = std::max(tick + kPeriod, now);
    std::this_thread::sleep_until(tick);
    const auto start = Clock::now();
    b->frame();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["late"] = late / static_cast<double>(state.iterations());
}
// A fixed count: the frames' own time is far below the period, so timing by it would run for minutes.
BENCHMARK(BM_retained_frame_2000_views_at_60hz)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(180);
}  // namespace
