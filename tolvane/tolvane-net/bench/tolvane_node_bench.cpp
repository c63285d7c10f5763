#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include "tolvane_net/ed25519.hpp"
#include "tolvane_net/tolvane_node.hpp"

namespace {
// However this binary is started, its nodes never announce themselves on the LAN. Set before main,
// while there is still only one thread.
const bool kLanOff = [] {
  ::setenv("PENDREL_NO_MDNS", "1", 1);
  return true;
}();

using namespace tolvane_net;

/// Two nodes on loopback, B receiving and counting what arrives.
class Par {
 public:
  Par() : work_(asio::make_work_guard(io_)) {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    a_.emplace(nodo(1));
    b_.emplace(nodo(2));
    (void)b_->run_recibir(ed25519::confianza(), std::make_shared<const Recibir>([this](Recibido) {
                            {
                              const std::lock_guard lock(mutex_);
                              ++llegados_;
                            }
                            cv_.notify_all();
                          }));
    auto addr = asio::co_spawn(io_, b_->listen_str("/ip4/127.0.0.1/tcp/0"), asio::use_future).get();
    if (!addr || !a_->dial_str(*addr)) std::abort();
  }
  ~Par() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
    a_.reset();
    b_.reset();
  }

  /// Sends one envelope from A to B and waits until it is on its way.
  bool enviar(const Sobre& sobre) {
    return asio::co_spawn(io_, a_->enviar(b_->peer_id(), sobre), asio::use_future).get().has_value();
  }
  /// Waits until B has received `n` envelopes in all.
  void esperar(std::uint64_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return llegados_ >= n; });
  }

 private:
  TolvaneNode nodo(std::uint8_t n) {
    format::Bytes32 semilla{};
    semilla[0] = n;
    auto node = TolvaneNode::standalone(io_.get_executor(), ed25519::identidad(semilla));
    if (!node) std::abort();
    return std::move(*node);
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
  std::optional<TolvaneNode> a_, b_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t llegados_ = 0;
};

Sobre presencia() { return Presencia{.nombre = "ana", .x = 10, .y = 20, .color = {200, 30, 30, 255}}; }

Sobre cambio_de_1000() {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<float> f(0, 1100);
  tolvane_core::Documento doc;
  for (std::uint64_t i = 0; i < 1000; ++i) {
    tolvane_core::Trazo t{.color = tolvane_core::Color{20, 20, 20, 255}, .grosor = 3};
    for (int p = 0; p < 16; ++p) t.puntos.push_back({f(rng), f(rng)});
    doc.set(tolvane_core::ElementoId{7, i + 1}, std::move(t), i + 1, 7);
  }
  return Delta{std::move(doc)};
}

// Sends as the session loop does, each awaited before the next; counts envelopes delivered.
void enviar_en_serie(benchmark::State& state, const Sobre& sobre) {
  Par par;
  std::uint64_t enviados = 0;
  for (auto _ : state) {
    if (!par.enviar(sobre)) state.SkipWithError("send failed");
    ++enviados;
  }
  par.esperar(enviados);
  state.SetItemsProcessed(static_cast<std::int64_t>(enviados));
}

void BM_envelopes_presence(benchmark::State& state) { enviar_en_serie(state, presencia()); }
BENCHMARK(BM_envelopes_presence)->UseRealTime();

void BM_envelopes_change_1000(benchmark::State& state) { enviar_en_serie(state, cambio_de_1000()); }
BENCHMARK(BM_envelopes_change_1000)->UseRealTime();

// From the start of the send to the receiver's callback.
void BM_presence_latency(benchmark::State& state) {
  Par par;
  const Sobre sobre = presencia();
  std::uint64_t enviados = 0;
  for (auto _ : state) {
    if (!par.enviar(sobre)) state.SkipWithError("send failed");
    par.esperar(++enviados);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(enviados));
}
BENCHMARK(BM_presence_latency)->UseRealTime();
}  // namespace
