// A frame of the canvas over a board of 10,000 mixed elements at 1280 × 800 while panning: the
// view is rebuilt, mounted, laid out and painted into a scene (scene building), then the scene is
// rasterised on the CPU. Each is measured alone and the two together.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/vector/rasteriser.hpp"
#include "quorvel_compositor/testing/redraw.hpp"
#include "tolvane_quorvel/lienzo.hpp"

namespace {
using namespace tolvane_quorvel;

struct Msg {
  int id = 0;
};
using V = quorvel_compositor::View<Msg>;

constexpr std::uint32_t kAncho = 1280;
constexpr std::uint32_t kAlto = 800;
constexpr int kElementos = 10000;

constexpr Paleta kPaleta{
    .fondo = Color::rgba8(20, 19, 17),
    .tinta = Color::rgba8(232, 230, 224),
    .acento = Color::rgba8(43, 217, 166),
    .ejes = Color::rgba8(160, 154, 144),
    .texto = Color::rgba8(232, 230, 224),
};

/// Ten thousand elements over `lado_x` × `lado_y` board units: 70 % freehand strokes of 50 points,
/// then rectangles, ellipses, arrows and short texts, 7.5 % each.
tolvane_core::Tolvane tablero(float lado_x, float lado_y) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> x(0, lado_x), y(0, lado_y), paso(-6, 6), tam(20, 120);
  auto replica = tolvane_core::Tolvane::nueva(1);
  for (int i = 0; i < kElementos; ++i) {
    const tolvane_core::Punto p{x(rng), y(rng)};
    const int tipo = i % 40;
    if (tipo < 28) {
      tolvane_core::Trazo t{.grosor = 2.5F};
      tolvane_core::Punto q = p;
      for (int k = 0; k < 50; ++k) {
        t.puntos.push_back(q);
        q = {q.x + paso(rng) + 3, q.y + paso(rng)};
      }
      replica.agregar(std::move(t));
    } else if (tipo < 31) {
      replica.agregar(tolvane_core::Rectangulo{.origen = p, .tamano = {tam(rng), tam(rng)}, .grosor = 2.5F});
    } else if (tipo < 34) {
      replica.agregar(
          tolvane_core::Elipse{.centro = p, .radios = {tam(rng) / 2, tam(rng) / 2}, .grosor = 2.5F});
    } else if (tipo < 37) {
      replica.agregar(
          tolvane_core::Flecha{.desde = p, .hasta = {p.x + tam(rng), p.y + tam(rng) / 2}, .grosor = 2.5F});
    } else {
      replica.agregar(tolvane_core::Texto{.pos = p, .texto = "nota " + std::to_string(i), .tamano = 18});
    }
  }
  return replica;
}

/// The two boards: spread over nine screens seen at zoom 1, and fitted whole into the window.
struct Caso {
  tolvane_core::Tolvane replica;
  Vista vista;
};
Caso caso(int i) {
  if (i == 0)
    return {tablero(3 * kAncho, 3 * kAlto), Vista{.offset = {-1.0F * kAncho, -1.0F * kAlto}, .zoom = 1}};
  auto replica = tablero(3 * kAncho, 3 * kAlto);
  const Vista v = encuadre(replica, kAncho, kAlto);
  return {std::move(replica), v};
}
const char* nombre(int i) { return i == 0 ? "nueve_pantallas_zoom_1" : "encuadrado"; }

/// The toolkit's redraw of the canvas alone, with its layout nodes kept between frames.
struct Redibujo {
  quorvel_compositor::testing::RetainedRedraw<Msg> r;

  void escena(platform::vector::Scene& scene, const tolvane_core::Tolvane& replica,
              const TolvaneUiState& ui) {
    r.paint(scene, lienzo_view(replica.doc, ui, kPaleta, Cables<Msg>{}), kAncho, kAlto);
  }
};

/// The pan of frame n: back and forth by 7 pixels a frame, 60 frames each way.
Vista paneo(Vista base, std::int64_t n) {
  const auto k = static_cast<float>(n % 120 < 60 ? n % 120 : 120 - n % 120);
  base.offset = {base.offset.x + 7 * k, base.offset.y + 3 * k};
  return base;
}

/// What each benchmark sets up: the board of its case, the redraw and the gesture state.
struct Banco {
  Caso c;
  Redibujo r;
  TolvaneUiState ui;
  explicit Banco(benchmark::State& state) : c(caso(static_cast<int>(state.range(0)))) {
    state.SetLabel(nombre(static_cast<int>(state.range(0))));
  }
};

/// The CPU rasteriser; null, with the benchmark marked failed, when none can be made.
std::unique_ptr<platform::vector::Rasteriser> rasteriser(benchmark::State& state) {
  auto made = platform::vector::make_rasteriser();
  if (made) return std::move(*made);
  state.SkipWithError("no CPU rasteriser");
  return nullptr;
}

void BM_LienzoEscena(benchmark::State& state) {
  Banco b(state);
  platform::vector::Scene scene;
  std::int64_t n = 0;
  for (auto _ : state) {
    b.ui.vista = paneo(b.c.vista, n++);
    b.r.escena(scene, b.c.replica, b.ui);
    benchmark::DoNotOptimize(scene.encoding().path_tags.data());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LienzoRaster(benchmark::State& state) {
  Banco b(state);
  std::vector<platform::vector::Scene> escenas(8);
  for (std::size_t i = 0; i < escenas.size(); ++i) {
    b.ui.vista = paneo(b.c.vista, static_cast<std::int64_t>(i) * 4);
    b.r.escena(escenas[i], b.c.replica, b.ui);
  }
  const auto cpu = rasteriser(state);
  if (!cpu) return;
  std::size_t n = 0;
  for (auto _ : state) {
    auto px = cpu->render(escenas[n++ % escenas.size()], kAncho, kAlto, kPaleta.fondo);
    benchmark::DoNotOptimize(px);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LienzoFrame(benchmark::State& state) {
  Banco b(state);
  platform::vector::Scene scene;
  const auto cpu = rasteriser(state);
  if (!cpu) return;
  std::int64_t n = 0;
  for (auto _ : state) {
    b.ui.vista = paneo(b.c.vista, n++);
    b.r.escena(scene, b.c.replica, b.ui);
    auto px = cpu->render(scene, kAncho, kAlto, kPaleta.fondo);
    benchmark::DoNotOptimize(px);
  }
  state.SetItemsProcessed(state.iterations());
}

/// A wheel step a frame about the canvas's centre, in and out by turns: each frame draws the board
/// at a zoom it was not drawn at in the frame before.
void BM_LienzoZoom(benchmark::State& state) {
  Banco b(state);
  platform::vector::Scene scene;
  const auto cpu = rasteriser(state);
  if (!cpu) return;
  b.ui.vista = b.c.vista;
  std::int64_t n = 0;
  for (auto _ : state) {
    b.ui.vista.zoom_en(kAncho / 2.0F, kAlto / 2.0F, n++ % 2 == 0 ? 1.12F : 1 / 1.12F);
    b.r.escena(scene, b.c.replica, b.ui);
    auto px = cpu->render(scene, kAncho, kAlto, kPaleta.fondo);
    benchmark::DoNotOptimize(px);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LienzoEscena)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LienzoRaster)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LienzoFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LienzoZoom)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
}  // namespace
