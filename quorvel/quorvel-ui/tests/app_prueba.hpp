#pragma once

// A small application for the runtime's tests: its model is one number shown as the colour of a
// band across the window; every call is counted in a shared probe.

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/noop.hpp"
#include "platform/window/event_loop.hpp"
#include "platform/window/fake_backend.hpp"
#include "platform/window/testing/drivers.hpp"
#include "quorvel_hal/hal.hpp"
#include "quorvel_ui/app.hpp"
#include "quorvel_ui/detail/runtime.hpp"

namespace prueba {
struct Msg {
  int valor = 0;
  /// Which thread sent it, and its sequence there.
  int hilo = -1;
  int secuencia = 0;
};

struct Modelo {
  int valor = 0;
};

struct Sonda {
  int inits = 0;
  int views = 0;
  int updates = 0;
  std::vector<Msg> recibidos;
  std::vector<quorvel_entrada::KeyEvent> teclas;
  std::function<void(const Msg&, quorvel_ui::Handle<Msg>&)> on_update;
  std::function<quorvel_ui::View<Msg>(const Modelo&)> view;
  std::function<std::optional<Msg>(const Modelo&, std::string)> on_file_drop;
  /// Answers each key the application sees, after it is recorded in `teclas`.
  std::function<std::optional<Msg>(const quorvel_entrada::KeyEvent&)> on_key;
  std::function<quorvel_ui::View<Msg>(const Modelo&)> view_secundaria;
  /// The exit code for the last model; 0 when unset.
  std::function<int(const Modelo&)> on_exit;
};

inline platform::vector::Color color_de(int valor) {
  static constexpr platform::vector::Color kColores[] = {
      platform::vector::Color::rgba8(20, 20, 20), platform::vector::Color::rgba8(200, 40, 40),
      platform::vector::Color::rgba8(40, 180, 60), platform::vector::Color::rgba8(30, 60, 220)};
  return kColores[static_cast<std::size_t>(valor) % std::size(kColores)];
}

/// The scene of a model: a light background with a band 200 px high whose colour and width
/// follow the number.
inline quorvel_ui::View<Msg> vista_de(const Modelo& modelo) {
  using platform::boxlayout::Dimension;
  quorvel_compositor::Style raiz;
  raiz.size = {Dimension::percent(100), Dimension::percent(100)};
  raiz.flex_direction = platform::boxlayout::FlexDirection::Column;
  quorvel_compositor::Style banda;
  banda.size = {Dimension::length(400.0f + 100.0f * static_cast<float>(modelo.valor % 4)), Dimension::length(200)};
  std::vector<quorvel_ui::View<Msg>> hijos;
  hijos.push_back(quorvel_ui::View<Msg>(banda).background(color_de(modelo.valor)));
  return quorvel_ui::View<Msg>(raiz).background(platform::vector::Color::rgba8(240, 240, 240)).children(std::move(hijos));
}

/// A button named "Sumar" that adds one, a label with the count, and a switch on while the count
/// is odd, in a row from the window's corner.
inline quorvel_ui::View<Msg> vista_contador(const Modelo& modelo) {
  using platform::boxlayout::Dimension;
  using quorvel_compositor::Role;
  const auto caja = [](float w, float h) {
    quorvel_compositor::Style s;
    s.size = {Dimension::length(w), Dimension::length(h)};
    return s;
  };
  using View = quorvel_ui::View<Msg>;
  std::vector<View> hijos;
  hijos.push_back(View(caja(100, 40)).role(Role::Button).on_click(Msg{modelo.valor + 1}).aria_label("Sumar").focus_key(5));
  hijos.push_back(View(caja(200, 30)).role(Role::Label).text("valor " + std::to_string(modelo.valor), 14, {}));
  hijos.push_back(View(caja(60, 30)).role(Role::Switch).aria_label("Impar").semantics_with([&](auto& s) {
    s.checked = modelo.valor % 2 == 1;
  }));
  return View(caja(800, 600)).children(std::move(hijos));
}

struct AppPrueba : quorvel_ui::AppDefaults<Modelo, Msg> {
  std::shared_ptr<Sonda> sonda = std::make_shared<Sonda>();

  Modelo init() {
    ++sonda->inits;
    return {};
  }
  Modelo update(Modelo modelo, Msg msg, quorvel_ui::Handle<Msg>& handle) {
    ++sonda->updates;
    sonda->recibidos.push_back(msg);
    modelo.valor = msg.valor;
    if (sonda->on_update) sonda->on_update(msg, handle);
    return modelo;
  }
  View view(const Modelo& modelo) {
    ++sonda->views;
    return sonda->view ? sonda->view(modelo) : vista_de(modelo);
  }
  std::optional<Msg> on_key(const Modelo&, const quorvel_entrada::KeyEvent& key) {
    sonda->teclas.push_back(key);
    return sonda->on_key ? sonda->on_key(key) : std::nullopt;
  }
  View view_secondary(const Modelo& modelo) {
    return sonda->view_secundaria ? sonda->view_secundaria(modelo) : View{};
  }
  std::optional<Msg> on_file_drop(const Modelo& modelo, std::string path) {
    if (sonda->on_file_drop) return sonda->on_file_drop(modelo, std::move(path));
    return Msg{std::atoi(path.c_str())};
  }
  int on_exit(Modelo modelo) { return sonda->on_exit ? sonda->on_exit(modelo) : 0; }
};
static_assert(quorvel_ui::App<AppPrueba>);

/// The GPU layer on its in-memory back end, as on a machine without Vulkan.
inline void gpu_en_memoria() {
  platform::window::testing::keep_gpu_drivers_loaded();
  for (const char* v : {"QUORVEL_WGPU_BACKEND", "QUORVEL_COLOR", "QUORVEL_PRESENT_MODE", "QUORVEL_SIMULATE_DEVICE_LOSS"}) {
    unsetenv(v);
  }
  platform::gpu::noop::reset();
  platform::gpu::noop::control().enabled = true;
  platform::gpu::noop::control().vulkan_hidden = true;
  quorvel_hal::DEVICE_PERDIDO_GLOBAL.store(false);
}

using Loop = platform::window::EventLoop<quorvel_ui::UserEvent<Msg>>;
using Runtime = quorvel_ui::Runtime<AppPrueba>;
}  // namespace prueba

// Built once, in app_prueba.cpp.
extern template class quorvel_ui::Runtime<prueba::AppPrueba>;

namespace prueba {

/// A runtime on a scripted loop, run by hand so tests can look inside it.
struct Banco {
  std::shared_ptr<platform::window::FakeBackend> backend;
  std::unique_ptr<Loop> loop;
  AppPrueba app;
  std::shared_ptr<Sonda> sonda = app.sonda;
  std::unique_ptr<Runtime> rt;

  explicit Banco(std::vector<platform::window::ScriptEntry> script, platform::window::FakeBackend::Options options = {}) {
    gpu_en_memoria();
    backend = platform::window::FakeBackend::create(std::move(script), std::move(options));
    loop = Loop::create(backend);
    rt = std::make_unique<Runtime>(app, quorvel_ui::Handle<Msg>::proxy(loop->proxy()), loop->clock());
  }
  platform::window::RunResult run() { return loop->run(*rt); }
  std::shared_ptr<platform::window::FakeWindow> ventana() const { return backend->window(0); }
};

/// The RGBA of the last presented frame at (x, y).
inline std::array<int, 4> pixel(std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const auto& bytes = platform::gpu::noop::control().last_presented;
  const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
  if (i + 3 >= bytes.size()) return {-1, -1, -1, -1};
  return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
}
inline std::array<int, 4> rgba(platform::vector::Color c) {
  return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
          static_cast<int>(c.b * 255 + 0.5f), 255};
}
}  // namespace prueba
