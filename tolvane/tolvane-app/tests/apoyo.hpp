#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/channel/channel.hpp"
#include "quorvel_ui/handle.hpp"
#include "tolvane_app/modelo.hpp"
#include "tolvane_app/update.hpp"

namespace tolvane_app::prueba {
namespace fs = std::filesystem;
using quorvel_compositor::DragPhase;

/// The bytes of a file; empty when it cannot be read.
inline std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

/// A fresh directory for one test, removed afterwards.
class Carpeta {
 public:
  Carpeta() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string nombre = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : nombre) {
      if (c == '/') c = '-';
    }
    dir_ = fs::temp_directory_path() / ("tolvane-app-" + nombre + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Carpeta() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  fs::path operator/(const char* nombre) const { return dir_ / nombre; }

 private:
  fs::path dir_;
};

/// Sets an environment variable (or unsets it for null) for the scope, restoring the old value.
class Entorno {
 public:
  Entorno(const char* nombre, const char* valor) : nombre_(nombre) {
    if (const char* antes = std::getenv(nombre)) antes_ = antes;
    poner(valor);
  }
  ~Entorno() { poner(antes_ ? antes_->c_str() : nullptr); }
  Entorno(const Entorno&) = delete;
  Entorno& operator=(const Entorno&) = delete;

 private:
  void poner(const char* valor) {
    if (valor) {
      ::setenv(nombre_, valor, 1);
    } else {
      ::unsetenv(nombre_);
    }
  }
  const char* nombre_;
  std::optional<std::string> antes_;
};

/// A model with a drawer in `cajon` and author 7, as modelo_inicial builds it.
inline Modelo modelo_en(const fs::path& cajon) {
  Modelo m;
  m.cajon = tolvane_store::Cajon{cajon};
  m.replica = tolvane_core::Tolvane::nueva(7);
  return m;
}

/// What the drawer's work sends back to update; everything else posted goes nowhere.
class Respuestas {
 public:
  quorvel_ui::Handle<Msg>& handle() { return handle_; }

  /// Waits for the drawer's work to end and runs what it sent back through update, and so on
  /// until no work is left.
  Modelo aplicar(Modelo m) {
    while (true) {
      static_cast<void>(m.archivero->esperar());
      std::vector<Msg> llegados;
      {
        const std::lock_guard lock(cola_->mutex);
        llegados.swap(cola_->mensajes);
      }
      if (llegados.empty()) return m;
      for (auto& llegado : llegados) m = actualizar(std::move(m), std::move(llegado), handle_);
    }
  }

 private:
  struct Cola {
    std::mutex mutex;
    std::vector<Msg> mensajes;
  };
  std::shared_ptr<Cola> cola_ = std::make_shared<Cola>();
  quorvel_ui::Handle<Msg> handle_ = quorvel_ui::Handle<Msg>::lifted([cola = cola_](Msg m) {
    if (!std::holds_alternative<msg::Listado>(m) && !std::holds_alternative<msg::Guardada>(m)) return;
    const std::lock_guard lock(cola->mutex);
    cola->mensajes.push_back(std::move(m));
  });
};

/// Runs messages through update, each followed by what the drawer's work it started sends back
/// once that work is done; other messages posted go nowhere.
inline Modelo con(Modelo m, std::vector<Msg> mensajes) {
  Respuestas respuestas;
  for (auto& mensaje : mensajes) {
    m = actualizar(std::move(m), std::move(mensaje), respuestas.handle());
    m = respuestas.aplicar(std::move(m));
  }
  return m;
}

/// The model with its drawer listed, as the program asks for at start.
inline Modelo listada(Modelo m) {
  Respuestas respuestas;
  listar_cajon(m, respuestas.handle());
  return respuestas.aplicar(std::move(m));
}

/// A pen drag from (x, y) by two steps of (dx, dy) canvas pixels, then the release.
inline std::vector<Msg> trazo(float x, float y, float dx, float dy) {
  return {msg::Drag{DragPhase::Move, dx, dy, x, y}, msg::Drag{DragPhase::Move, dx, dy, x, y},
          msg::Drag{DragPhase::End, 0, 0, x, y}};
}

/// A model in a session whose commands land in the returned receiver.
inline std::pair<Modelo, platform::channel::Receiver<Mando>> en_sesion(Modelo m) {
  auto [mandos, recibidos] = platform::channel::make_channel<Mando>();
  m.sesion.emplace(Sesion{.mandos = std::move(mandos)});
  return {std::move(m), std::move(recibidos)};
}

/// Every command queued so far.
inline std::vector<Mando> mandados(platform::channel::Receiver<Mando>& r) {
  std::vector<Mando> out;
  while (true) {
    auto [mando, error] = r.try_recv();
    if (!mando) return out;
    out.push_back(std::move(*mando));
  }
}

/// A copy of the first live element, of kind T.
template <class T>
T primero(const Modelo& m) {
  return std::get<T>(m.replica.elementos().at(0));
}

inline quorvel_entrada::KeyEvent caracter(std::string texto, bool ctrl = false, bool shift = false) {
  quorvel_entrada::KeyEvent k;
  k.key = quorvel_entrada::Character{texto};
  k.text = texto;
  k.modifiers.ctrl = ctrl;
  k.modifiers.shift = shift;
  return k;
}

inline quorvel_entrada::KeyEvent nombrada(quorvel_entrada::NamedKey key) {
  quorvel_entrada::KeyEvent k;
  k.key = key;
  return k;
}
}  // namespace tolvane_app::prueba
