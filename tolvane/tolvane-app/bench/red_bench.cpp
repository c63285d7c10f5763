#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include "platform/p2p/testing/runtime.hpp"
#include "tolvane_app/bucle_sesion.hpp"
#include "tolvane_net/ed25519.hpp"

namespace {
// However this binary is started, its nodes never announce themselves on the LAN. Set before main,
// while there is still only one thread.
const bool kLanOff = [] {
  ::setenv("PENDREL_NO_MDNS", "1", 1);
  return true;
}();

using namespace tolvane_app;
using Reloj = std::chrono::steady_clock;

/// The receiving window's side: its replica, merged from every board its session posts.
class Ventana {
 public:
  quorvel_ui::Handle<Msg> handle() {
    return quorvel_ui::Handle<Msg>::lifted([this](Msg m) {
      const std::lock_guard lock(mutex_);
      if (auto* abierta = std::get_if<msg::SesionAbierta>(&m)) direccion_ = abierta->direccion;
      if (auto* remoto = std::get_if<msg::Remoto>(&m)) replica_.fusionar(remoto->doc);
      if (auto* esperando = std::get_if<msg::Esperando>(&m)) esperando_ = esperando->pares;
      cambio_.notify_all();
    });
  }
  std::string direccion() {
    std::unique_lock lock(mutex_);
    if (!cambio_.wait_for(lock, std::chrono::seconds(20), [&] { return direccion_.has_value(); })) std::abort();
    return *direccion_;
  }
  /// Waits until some peer's envelopes are held for this side to join it back.
  void esperar_retenido() {
    std::unique_lock lock(mutex_);
    if (!cambio_.wait_for(lock, std::chrono::seconds(20), [&] { return esperando_ > 0; })) std::abort();
  }
  /// Waits until the replica holds `id`; when it did.
  Reloj::time_point esperar(tolvane_core::ElementoId id) {
    std::unique_lock lock(mutex_);
    if (!cambio_.wait_for(lock, std::chrono::seconds(20), [&] { return replica_.doc.get(id) != nullptr; })) std::abort();
    return Reloj::now();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::optional<std::string> direccion_;
  std::size_t esperando_ = 0;
  tolvane_core::Tolvane replica_ = tolvane_core::Tolvane::nueva(99);
};

/// A session loop on loopback and the UI's end of its command channel.
struct Lado {
  Ventana ventana;
  std::optional<platform::channel::Sender<Mando>> mandos;

  void mandar(Mando m) { mandos->send(std::move(m)); }
};

/// Session loops on one runtime, which stops before they go away.
class Sesiones {
 public:
  Lado& lado(std::uint8_t n) {
    auto& l = lados_.emplace_back();
    format::Bytes32 semilla{};
    semilla[0] = n;
    auto canal = platform::channel::make_channel<Mando>();
    l.mandos.emplace(std::move(canal.first));
    (void)asio::co_spawn(asio::make_strand(rt_.executor()),
                         bucle_sesion(rt_.executor(), std::move(canal.second), l.ventana.handle(),
                                      tolvane_net::ed25519::identidad(semilla), "/ip4/127.0.0.1/tcp/0"),
                         asio::use_future);
    return l;
  }

 private:
  std::list<Lado> lados_;
  p2p_test::Runtime rt_;
};

tolvane_core::Elemento trazo(float x) {
  tolvane_core::Trazo t{.color = tolvane_core::Color{200, 120, 40, 255}, .grosor = 2.5f};
  for (int i = 0; i < 12; ++i) t.puntos.push_back({x + static_cast<float>(i) * 3, static_cast<float>(i % 5) * 4});
  return t;
}

// One stroke drawn in A on a board of state.range(0) elements, from the local write (and the copy of
// the replica the window hands the network) to B's replica holding it. A and B joined each other.
void BM_TrazoDeAaB(benchmark::State& state) {
  Sesiones sesiones;
  auto& a = sesiones.lado(1);
  auto& b = sesiones.lado(2);
  const auto direccion_a = a.ventana.direccion();
  a.mandar(mando::Conectar{b.ventana.direccion()});
  b.mandar(mando::Conectar{direccion_a});
  auto replica = tolvane_core::Tolvane::nueva(3);
  for (std::int64_t i = 0; i < state.range(0); ++i) replica.agregar(trazo(static_cast<float>(i % 1000)));
  // The first publication carries the whole board; the timed ones only the new stroke.
  const auto primero = replica.agregar(trazo(-1));
  a.mandar(mando::Publicar{std::make_unique<tolvane_core::Tolvane>(replica)});
  (void)b.ventana.esperar(primero);
  float x = 0;
  for (auto _ : state) {
    const auto desde = Reloj::now();
    const auto id = replica.agregar(trazo(x += 1));
    a.mandar(mando::Publicar{std::make_unique<tolvane_core::Tolvane>(replica)});
    const auto hasta = b.ventana.esperar(id);
    state.SetIterationTime(std::chrono::duration<double>(hasta - desde).count());
  }
}
BENCHMARK(BM_TrazoDeAaB)->Arg(0)->Arg(10'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A board of 10,000 elements shared with a new peer B, to B's replica holding it all. With
// state.range(0) 0, B joined A first and A joins B back: from A's join with its whole board. With 1,
// A joined B first, so its whole board waits in B: from B's join, which hands it on.
void BM_UnirseDesdeCero(benchmark::State& state) {
  auto replica = tolvane_core::Tolvane::nueva(3);
  tolvane_core::ElementoId ultimo{};
  for (int i = 0; i < 10'000; ++i) ultimo = replica.agregar(trazo(static_cast<float>(i % 1000)));
  const bool retenido = state.range(0) == 1;
  std::uint8_t n = 0;
  for (auto _ : state) {
    Sesiones sesiones;
    auto& a = sesiones.lado(++n);
    auto& b = sesiones.lado(++n);
    const auto direccion_a = a.ventana.direccion();
    const auto direccion_b = b.ventana.direccion();
    Reloj::time_point desde;
    if (retenido) {
      a.mandar(mando::Conectar{direccion_b});
      a.mandar(mando::Publicar{std::make_unique<tolvane_core::Tolvane>(replica)});
      b.ventana.esperar_retenido();
      desde = Reloj::now();
      b.mandar(mando::Conectar{direccion_a});
    } else {
      b.mandar(mando::Conectar{direccion_a});
      desde = Reloj::now();
      a.mandar(mando::Conectar{direccion_b});
      a.mandar(mando::Publicar{std::make_unique<tolvane_core::Tolvane>(replica)});
    }
    const auto hasta = b.ventana.esperar(ultimo);
    state.SetIterationTime(std::chrono::duration<double>(hasta - desde).count());
  }
  state.counters["bytes"] = static_cast<double>(replica.doc_a_bytes().size());
}
BENCHMARK(BM_UnirseDesdeCero)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
}  // namespace
