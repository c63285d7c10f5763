// A frame of the whole window over a board of 10,000 elements at 1280 × 800: the hand tool's drag
// message goes through update, the window view is rebuilt, mounted, laid out and painted, and the
// scene is rasterised on the CPU, as the runtime's redraw does. A second case draws a pen stroke over
// the same board: one pointer movement through update to the pixels of its frame. A third pans with
// the pointers of a hostile crowd of peers kept, as many as the window keeps.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "platform/p2p/keys.hpp"
#include "platform/vector/rasteriser.hpp"
#include "quorvel_compositor/testing/redraw.hpp"
#include "tolvane_app/update.hpp"
#include "tolvane_app/vista.hpp"

namespace {
using namespace tolvane_app;
using quorvel_compositor::DragPhase;

constexpr std::uint32_t kAncho = 1280;
constexpr std::uint32_t kAlto = 800;

/// Ten thousand elements over three by three windows: per ten, seven strokes of 50 points, then a
/// rectangle, an ellipse or an arrow, and a text.
Modelo modelo_grande() {
  Modelo m;
  m.replica = tolvane_core::Tolvane::nueva(1);
  std::mt19937 azar(11);
  std::uniform_real_distribution<float> x(0, 3 * kAncho), y(0, 3 * kAlto), d(-5, 5), lado(20, 140);
  for (int i = 0; i < 10000; ++i) {
    const tolvane_core::Punto p{x(azar), y(azar)};
    switch (i % 10) {
      case 7:
        m.replica.agregar(tolvane_core::Rectangulo{.origen = p, .tamano = {lado(azar), lado(azar)}, .grosor = 2.5F});
        break;
      case 8:
        if (i % 20 == 8) {
          m.replica.agregar(tolvane_core::Elipse{.centro = p, .radios = {lado(azar) / 2, lado(azar) / 3}, .grosor = 2.5F});
        } else {
          m.replica.agregar(tolvane_core::Flecha{.desde = p, .hasta = {p.x + lado(azar), p.y - lado(azar)}, .grosor = 2.5F});
        }
        break;
      case 9: m.replica.agregar(tolvane_core::Texto{.pos = p, .texto = "idea " + std::to_string(i), .tamano = 18}); break;
      default: {
        tolvane_core::Trazo t{.grosor = 2.5F};
        for (int k = 0; k < 50; ++k) t.puntos.push_back({p.x + 4.0F * static_cast<float>(k), p.y + d(azar)});
        m.replica.agregar(std::move(t));
      }
    }
  }
  m.ui.vista.offset = {-1.0F * kAncho, -1.0F * kAlto};
  return m;
}

/// The runtime's redraw of the window, its layout nodes kept between frames, and the CPU rasteriser.
struct Ventana {
  quorvel_compositor::testing::RetainedRedraw<Msg> r;
  platform::vector::Scene scene;
  std::unique_ptr<platform::vector::Rasteriser> cpu;

  explicit Ventana(benchmark::State& state) {
    auto made = platform::vector::make_rasteriser();
    if (made) {
      cpu = std::move(*made);
    } else {
      state.SkipWithError("no CPU rasteriser");
    }
  }

  void frame(const Modelo& m) {
    r.paint(scene, vista::raiz(m), kAncho, kAlto);
    auto px = cpu->render(scene, kAncho, kAlto, m.tema[0]);
    benchmark::DoNotOptimize(px);
  }
};

/// The hand tool taken on the large board in the window, ready to pan.
struct Paneo {
  Modelo m = modelo_grande();
  Ventana v;
  quorvel_ui::Handle<Msg> handle = quorvel_ui::Handle<Msg>::inert();

  explicit Paneo(benchmark::State& state) : v(state) {
    m = actualizar(std::move(m), msg::Usar{tolvane_quorvel::Herramienta::Mano}, handle);
  }

  /// The hand pans back and forth, 7 by 3 pixels a frame, 60 frames each way.
  void correr(benchmark::State& state) {
    std::int64_t n = 0;
    for (auto _ : state) {
      const float s = n++ % 120 < 60 ? 1.0F : -1.0F;
      m = actualizar(std::move(m), msg::Drag{DragPhase::Move, 7 * s, 3 * s, 640, 400}, handle);
      v.frame(m);
    }
    state.SetItemsProcessed(state.iterations());
  }
};

void BM_VentanaPaneo(benchmark::State& state) {
  Paneo p(state);
  if (!p.v.cpu) return;
  p.correr(state);
}

/// A pen stroke grows by one pointer movement a frame; every 60 it is released and undone, so the
/// board stays at 10,000 elements.
void BM_VentanaTrazo(benchmark::State& state) {
  Modelo m = modelo_grande();
  Ventana v(state);
  if (!v.cpu) return;
  auto handle = quorvel_ui::Handle<Msg>::inert();
  std::int64_t n = 0;
  for (auto _ : state) {
    if (++n % 60 == 0) {
      state.PauseTiming();
      m = actualizar(std::move(m), msg::Drag{DragPhase::End, 0, 0, 300, 300}, handle);
      m = actualizar(std::move(m), msg::Deshacer{}, handle);
      state.ResumeTiming();
    }
    m = actualizar(std::move(m), msg::Drag{DragPhase::Move, 4, (n % 2 == 0) ? 3.0F : -3.0F, 300, 300}, handle);
    v.frame(m);
  }
  state.SetItemsProcessed(state.iterations());
}

/// As the pan, after 10,000 pointers from throwaway keys of 50 peers, each named with 1 KiB and one
/// with 1 MiB, have arrived the way the network delivers them (decoded from their envelopes).
void BM_VentanaPaneoConManosHostiles(benchmark::State& state) {
  Paneo p(state);
  if (!p.v.cpu) return;
  std::vector<platform::p2p::PeerId> pares;
  for (std::uint8_t i = 0; i < 50; ++i) {
    std::array<std::uint8_t, 32> semilla{};
    semilla[0] = i;
    pares.push_back(platform::p2p::PeerId::from_public_key(platform::p2p::Keypair::from_seed(semilla).public_key()));
  }
  for (int i = 0; i < 10'000; ++i) {
    const std::size_t largo = i == 0 ? std::size_t{1} << 20 : 1024;
    const tolvane_net::Presencia enviada{.nombre = std::string(largo, static_cast<char>('a' + i % 26)),
                                         .x = static_cast<float>(i % 1280),
                                         .y = static_cast<float>(i % 800),
                                         .color = {255, 0, 0, 255}};
    auto llegada = tolvane_net::decode_sobre(tolvane_net::a_bytes(enviada));
    format::Bytes32 autor{};
    autor[0] = static_cast<std::uint8_t>(i);
    autor[1] = static_cast<std::uint8_t>(i >> 8);
    p.m = actualizar(std::move(p.m),
                     msg::Presencia{autor, std::get<tolvane_net::Presencia>(*llegada), pares[static_cast<std::size_t>(i) % 50]},
                     p.handle);
  }
  state.counters["manos"] = static_cast<double>(p.m.presencias.size());
  p.correr(state);
}

BENCHMARK(BM_VentanaPaneo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VentanaPaneoConManosHostiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VentanaTrazo)->Unit(benchmark::kMillisecond);
}  // namespace
