#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "activo.hpp"
#include "platform/gpu/noop.hpp"
#include "platform/window/event_loop.hpp"
#include "platform/window/fake_backend.hpp"
#include "quorvel_ui/detail/eventloop/input/puntero.hpp"
#include "quorvel_ui/detail/eventloop/redraw.hpp"
#include "quorvel_ui/detail/runtime.hpp"
#include "rejilla.hpp"

namespace {
namespace wnd = platform::window;
using platform::boxlayout::Dimension;

struct Msg {
  int n = 0;
};

/// Pointer-move handler calls, so the compiler keeps them.
long long g_movidas = 0;

// 100 rows of 99 cells under one root: 10,001 views. Every cell is a hover target (a hover
// background with enter and leave messages) with a cursor and a pointer-move handler.
struct Celdas : quorvel_ui::AppDefaults<int, Msg> {
  int init() { return 0; }
  int update(int, Msg msg, quorvel_ui::Handle<Msg>&) { return msg.n; }
  std::optional<Msg> on_key(const int&, const quorvel_entrada::KeyEvent&) { return std::nullopt; }
  View view(const int&) {
    quorvel_compositor::Style raiz;
    raiz.size = {Dimension::percent(100), Dimension::percent(100)};
    return bench::rejilla<Msg>(100, 99, raiz, [](int i, int r, int c, const quorvel_compositor::Style& celda) {
      return View(celda)
          .background(platform::vector::Color::rgba8(static_cast<unsigned char>(c * 2), static_cast<unsigned char>(r * 2), 140))
          .hover_background(platform::vector::Color::rgba8(250, 250, 250))
          .cursor(quorvel_compositor::Cursor::Pointer)
          .on_pointer_move_at([](float, float, float, float) -> std::optional<Msg> {
            ++g_movidas;
            return std::nullopt;
          })
          .rare_with([i](auto& rare) {
            rare.on_pointer_enter = Msg{i};
            rare.on_pointer_leave = Msg{-1};
          });
    });
  }
};

using Loop = wnd::EventLoop<quorvel_ui::UserEvent<Msg>>;
using Runtime = quorvel_ui::Runtime<Celdas>;

// Moves within one cell on the tree the last frame cached: the hover hit test finds the same
// target, the cursor is looked up and the cell's pointer-move handler runs.
void BM_pointer_move_10000_views(benchmark::State& state) {
  platform::gpu::noop::control().enabled = true;
  platform::gpu::noop::control().vulkan_hidden = true;
  auto backend = wnd::FakeBackend::create({});
  auto loop = Loop::create(backend);
  Runtime rt(Celdas{}, quorvel_ui::Handle<Msg>::proxy(loop->proxy()), loop->clock());
  bench::Activo active(*backend);
  rt.resumed(active);
  rt.state->window->request_inner_size({1280, 800});
  rt.state->surface.resize(1280, 800);
  // The first move enters a cell in the middle; its frame caches the tree again.
  quorvel_ui::eventloop::redraw::handle_redraw(rt);
  quorvel_ui::eventloop::input::on_cursor_moved(rt, active, wnd::event::CursorMoved{0, 640, 400});
  quorvel_ui::eventloop::redraw::handle_redraw(rt);
  if (!rt.state->render_cache || !rt.state->puntero.hovered) {
    state.SkipWithError("no cached tree under the pointer");
    return;
  }
  const double xs[] = {640.5, 641, 641.5, 640};
  std::size_t i = 0;
  g_movidas = 0;
  for (auto _ : state) {
    quorvel_ui::eventloop::input::on_cursor_moved(rt, active, wnd::event::CursorMoved{0, xs[i++ % 4], 400.5});
  }
  if (!rt.state->render_cache) state.SkipWithError("a move dropped the cached tree");
  state.counters["nodes"] = static_cast<double>(rt.state->render_cache->hit_mounted().nodes.size());
  state.counters["handler_calls"] = static_cast<double>(g_movidas) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_pointer_move_10000_views)->Unit(benchmark::kMicrosecond);
}  // namespace
