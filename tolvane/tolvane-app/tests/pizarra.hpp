#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "apoyo.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "tolvane_app/bucle_sesion.hpp"
#include "tolvane_app/update.hpp"
#include "tolvane_net/ed25519.hpp"

namespace tolvane_app::prueba {
using namespace std::chrono_literals;

/// One whiteboard as the program runs it, without its window: a model that its own thread changes
/// through update, one message at a time, and a session loop on loopback that posts into it.
/// Everything the test does to the board goes through that thread as well. The runtime must stop
/// before a whiteboard goes away: until then its receive tasks may post into it.
class Pizarra {
 public:
  Pizarra(p2p_test::Runtime& rt, std::uint8_t semilla, tolvane_core::Tolvane replica) {
    modelo_ = modelo_en(".");
    modelo_.replica = std::move(replica);
    format::Bytes32 s{};
    s[0] = semilla;
    auto [mandos, recibidos] = platform::channel::make_channel<Mando>();
    modelo_.sesion.emplace(Sesion{.mandos = std::move(mandos)});
    handle_ = quorvel_ui::Handle<Msg>::lifted([this](Msg m) { poner([m = std::move(m)](Pizarra& p) mutable {
                                                  p.modelo_ = actualizar(std::move(p.modelo_), std::move(m), p.handle_);
                                                }); });
    fin_ = asio::co_spawn(asio::make_strand(rt.executor()),
                          bucle_sesion(rt.executor(), std::move(recibidos), handle_, tolvane_net::ed25519::identidad(s),
                                       "/ip4/127.0.0.1/tcp/0"),
                          asio::use_future);
    hilo_ = std::thread([this] { servir(); });
  }
  Pizarra(const Pizarra&) = delete;
  Pizarra& operator=(const Pizarra&) = delete;
  /// Drops the session (the loop ends) and stops this side's thread.
  ~Pizarra() {
    hacer([](Modelo& m) { m.sesion.reset(); });
    fin_.wait_for(20s);
    {
      const std::lock_guard lock(mutex_);
      parar_ = true;
    }
    cambio_.notify_all();
    hilo_.join();
  }

  /// The shareable address, once the loop reports it.
  std::string direccion() {
    if (!esperar([](const Modelo& m) { return m.sesion && m.sesion->direccion.starts_with("/ip4/"); }, 20s)) return {};
    std::string direccion;
    hacer([&](Modelo& m) { direccion = m.sesion->direccion; });
    return direccion;
  }
  /// Types `direccion` into the join field and presses the join button.
  void unirse(const std::string& direccion) {
    hacer([direccion](Modelo& m) {
      m.entrada_union.push_str(direccion);
      auto nadie = quorvel_ui::Handle<Msg>::inert();
      m = actualizar(std::move(m), msg::Unirse{}, nadie);
    });
  }
  /// Draws a new element as the canvas does at the end of a gesture.
  void dibujar(tolvane_core::Elemento e) {
    hacer([e = std::move(e)](Modelo& m) mutable {
      m = aplicar_gesto(std::move(m), tolvane_quorvel::gesto::Nuevo{std::move(e)});
    });
  }
  /// Runs `f` on this side's thread, after everything queued before it, and waits for it.
  void hacer(std::function<void(Modelo&)> f) {
    std::promise<void> hecho;
    auto listo = hecho.get_future();
    poner([&](Pizarra& p) {
      f(p.modelo_);
      hecho.set_value();
    });
    listo.wait();
  }
  template <class F>
  auto leer(F f) {
    std::optional<decltype(f(std::declval<const Modelo&>()))> out;
    hacer([&](Modelo& m) { out.emplace(f(std::as_const(m))); });
    return std::move(*out);
  }
  tolvane_core::Documento tablero() {
    return leer([](const Modelo& m) { return m.replica.doc; });
  }
  /// Waits, bounded, until `acepta` takes the model; whether it did.
  bool esperar(std::function<bool(const Modelo&)> acepta, std::chrono::milliseconds limite) {
    const auto hasta = std::chrono::steady_clock::now() + limite;
    while (!leer([&](const Modelo& m) { return acepta(m); })) {
      if (std::chrono::steady_clock::now() > hasta) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

 private:
  void poner(std::function<void(Pizarra&)> f) {
    {
      const std::lock_guard lock(mutex_);
      cola_.push_back(std::move(f));
    }
    cambio_.notify_all();
  }
  void servir() {
    std::unique_lock lock(mutex_);
    while (true) {
      cambio_.wait(lock, [&] { return parar_ || !cola_.empty(); });
      if (cola_.empty()) return;
      auto f = std::move(cola_.front());
      cola_.pop_front();
      lock.unlock();
      f(*this);
      lock.lock();
    }
  }

  Modelo modelo_;
  quorvel_ui::Handle<Msg> handle_ = quorvel_ui::Handle<Msg>::inert();
  std::future<void> fin_;
  std::mutex mutex_;
  std::condition_variable cambio_;
  std::deque<std::function<void(Pizarra&)>> cola_;
  bool parar_ = false;
  std::thread hilo_;
};
}  // namespace tolvane_app::prueba
