#pragma once

// The real program in a window of a private X server, driven by xdotool: what a window shows is
// compared with the CPU rendering of a model of the same board, and saved files are read back.

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "platform/textlayout/system_fonts.hpp"
#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_window.hpp"
#include "quorvel_compositor/testing/pintar_vista.hpp"
#include "tolvane_app/vista.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app::prueba {
using namespace std::chrono_literals;

inline constexpr int kAncho = 1280;
inline constexpr int kAlto = 800;
/// The canvas of a window without a side panel: below the toolbar, above the status bar.
inline constexpr int kArriba = 52;
inline constexpr int kAbajo = kAlto - 30;
/// Where a side panel starts.
inline constexpr int kPanel = kAncho - 300;
/// Pixels a screenshot may differ from the CPU rendering by: stray edges of anti-aliasing.
inline constexpr int kTolerancia = 40;

/// A rectangle of window pixels, [x0, x1) by [y0, y1); by default the canvas of a window without a panel.
struct Region {
  int x0 = 0;
  int y0 = kArriba;
  int x1 = kAncho;
  int y1 = kAbajo;
};
/// The status bar, but for the title line at its left.
inline constexpr Region kEstado{.x0 = kAncho / 3, .y0 = kAbajo, .x1 = kAncho, .y1 = kAlto};

inline quorvel_text::Typesetter& typesetter() {
  static auto t = std::make_unique<quorvel_text::Typesetter>(
      platform::textlayout::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/base.conf"));
  return *t;
}

/// The window of a model laid out and rasterised on the CPU.
inline quorvel_compositor::testing::RenderedPixels pintada(const Modelo& m) {
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), kAncho, kAlto, typesetter());
  return quorvel_compositor::testing::render_pixels(quorvel_compositor::testing::paint_view(montada, typesetter()),
                                                    kAncho, kAlto, m.tema[0]);
}

/// Where to click the first view of the model's window that `es` picks.
using Nodo = quorvel_compositor::NodeFields<Msg>;
inline std::optional<std::pair<int, int>> centro(const Modelo& m, const std::function<bool(const Nodo&)>& es) {
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), kAncho, kAlto, typesetter());
  for (std::size_t i = 0; i < montada.mounted.nodes.size(); ++i) {
    if (!es(montada.node(i))) continue;
    const auto r = montada.rect(i);
    return std::pair{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
  }
  return std::nullopt;
}

inline bool etiquetada(const Nodo& n, std::string_view texto) {
  return n.semantics && n.semantics->label && *n.semantics->label == texto;
}

/// Pixels of the region that differ between two pictures by more than anti-aliasing.
template <class A, class B>
int diferencia(const A& vista, const B& cpu, Region r = {}) {
  int distintos = 0;
  for (int y = r.y0; y < r.y1; ++y) {
    for (int x = r.x0; x < r.x1; ++x) {
      const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
      // A window capture takes signed coordinates, a rendering unsigned ones.
      const auto p = [&] {
        if constexpr (std::is_same_v<A, platform::window::testing::Picture>) {
          return vista.at(x, y);
        } else {
          return vista.at(ux, uy);
        }
      }();
      const auto q = cpu.at(ux, uy);
      for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(static_cast<int>(p[c]) - static_cast<int>(q[c])) > 40) {
          ++distintos;
          break;
        }
      }
    }
  }
  return distintos;
}

/// The board file once it reads whole and `listo` takes it, waiting a generous time.
inline std::optional<tolvane_store::Abierta> esperar_archivo(
    const fs::path& ruta, const std::function<bool(const tolvane_store::Abierta&)>& listo = nullptr) {
  const auto hasta = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < hasta) {
    if (auto a = tolvane_store::abrir(ruta, 1); a && (!listo || listo(*a))) return std::move(*a);
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

/// The model the program shows for a board of the drawer opened at zoom 1 or fitted.
inline Modelo mostrando(const tolvane_store::Abierta& a, bool encuadrada) {
  Modelo m = modelo_en(".");
  m.titulo = a.titulo;
  m.replica = a.tolvane;
  if (encuadrada) m.ui.vista = encuadre(m.replica);
  return m;
}

/// One run of the program with its own HOME (and so its own drawer) in `dir`, found by its window.
class Instancia {
 public:
  using Entorno = std::vector<std::pair<std::string, std::optional<std::string>>>;

  explicit Instancia(fs::path dir) : dir_(std::move(dir)) { fs::create_directories(cajon()); }

  /// A command the program is started through, as `prlimit` with its options; empty for none.
  std::vector<std::string> envoltura{};

  fs::path cajon() const { return dir_ / "home" / ".local" / "share" / "tolvane"; }
  /// The board the first save of an untitled board writes.
  fs::path sin_titulo() const { return cajon() / "sin-titulo.tolvane"; }
  const std::string& ventana() const { return ventana_; }
  /// Everything it wrote on standard error, in all its runs.
  std::string errores() const { return leer(dir_ / "stderr"); }

  /// Starts it with author 5 unless `entorno` says otherwise, and waits for its window.
  void iniciar(const std::vector<std::string>& argumentos, const Entorno& entorno = {}) {
    Entorno variables{{"HOME", (dir_ / "home").string()},
                      {"TOLVANE_DIR", std::nullopt},
                      {"XDG_DATA_HOME", std::nullopt},
                      {"TOLVANE_AUTHOR", "5"},
                      // No session bus: one started on demand for the window system can hang its start.
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                      // The GPU driver is unloaded before exit with allocations of its own that no report
                      // can name; the libraries' own tests check for leaks.
                      {"ASAN_OPTIONS", "detect_leaks=0"}};
    for (const auto& cambio : entorno) {
      std::erase_if(variables, [&](const auto& v) { return v.first == cambio.first; });
      variables.push_back(cambio);
    }
    ventana_.clear();
    std::string ruta = TOLVANE_PROGRAMA;
    std::vector<std::string> todos = argumentos;
    if (!envoltura.empty()) {
      todos.insert(todos.begin(), ruta);
      todos.insert(todos.begin(), envoltura.begin() + 1, envoltura.end());
      ruta = envoltura.front();
    }
    programa_.emplace(ruta, platform::window::testing::Launch{.arguments = std::move(todos),
                                                                          .environment = std::move(variables),
                                                                          .stderr_file = (dir_ / "stderr").string()});
    ASSERT_GT(programa_->pid(), 0) << "the program did not start";
    ventana_ = platform::window::testing::find_window(programa_->pid(), 120s);
    ASSERT_FALSE(ventana_.empty()) << "the window never showed";
  }

  bool vivo() { return programa_ && programa_->running(); }
  int pid() const { return programa_ ? programa_->pid() : -1; }
  /// Ends it at once, as a crash would.
  void matar() { programa_.reset(); }
  /// Its exit status once it has ended.
  std::optional<int> fin(std::chrono::seconds limite) {
    return programa_ ? programa_->wait_exit(limite) : std::nullopt;
  }

  /// The text after `prefijo` on the first standard error line that starts with it, at most `desde`
  /// such lines skipped; waits a generous time, or while it runs.
  std::optional<std::string> esperar_linea(std::string_view prefijo, std::size_t desde = 0) {
    const auto hasta = std::chrono::steady_clock::now() + 120s;
    while (true) {
      const bool corria = vivo();
      const std::string texto = errores();
      std::size_t vistas = 0;
      for (std::size_t i = 0; i < texto.size();) {
        const std::size_t fin = texto.find('\n', i);
        if (fin == std::string::npos) break;  // a line still being written
        const std::string_view linea(texto.data() + i, fin - i);
        if (linea.starts_with(prefijo) && vistas++ >= desde) return std::string(linea.substr(prefijo.size()));
        i = fin + 1;
      }
      if (!corria || std::chrono::steady_clock::now() > hasta) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
  }

  /// Screenshots until one shows the model's window in every region, or a generous time has passed;
  /// the last one's difference over them.
  int esperar(const Modelo& m, const std::vector<Region>& regiones) {
    const auto cpu = pintada(m);
    const auto hasta = std::chrono::steady_clock::now() + 120s;
    int ultima = kAncho * kAlto;
    while (std::chrono::steady_clock::now() < hasta && vivo()) {
      const auto captura = platform::window::testing::capture_window(ventana_);
      if (captura && captura->width == kAncho && captura->height == kAlto) {
        ultima = 0;
        for (const Region& r : regiones) ultima += diferencia(*captura, cpu, r);
        if (ultima <= kTolerancia) return ultima;
      }
      std::this_thread::sleep_for(100ms);
    }
    guardar_captura();
    return ultima;
  }
  int esperar(const Modelo& m, Region r = {}) { return esperar(m, std::vector{r}); }

  void xdo(const std::string& ordenes) {
    ASSERT_EQ(std::system(("xdotool " + ordenes).c_str()), 0) << ordenes;
  }
  void mover(std::pair<int, int> p) { xdo(mover_a(p)); }
  void clic(std::pair<int, int> p) { xdo(mover_a(p) + " click 1"); }
  /// A left-button drag through window points, with steps in between.
  void arrastrar(const std::vector<std::pair<int, int>>& puntos) {
    std::string o = mover_a(puntos[0]) + " mousedown 1";
    for (std::size_t i = 1; i < puntos.size(); ++i) {
      const auto [x0, y0] = puntos[i - 1];
      const auto [x1, y1] = puntos[i];
      for (int k = 1; k <= 4; ++k) o += " " + mover_a({x0 + (x1 - x0) * k / 4, y0 + (y1 - y0) * k / 4});
    }
    xdo(o + " mouseup 1");
  }
  /// Types into this window, given the keyboard focus first: with several windows and no window
  /// manager, the last one shown may hold it.
  void escribir(const std::string& texto) { xdo("windowfocus --sync " + ventana_ + " type --delay 20 '" + texto + "'"); }
  /// Presses keys (xdotool names, separated by spaces) in this window.
  void teclas(const std::string& nombres) { xdo("windowfocus --sync " + ventana_ + " key " + nombres); }

 private:
  // What the window showed when a wait failed, beside the test's log, for a person to look at.
  void guardar_captura() const {
    const auto captura = platform::window::testing::capture_window(ventana_);
    if (!captura) return;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string nombre = fmt::format("{}-{}-{}.ppm", info->name(), ventana_, capturas_++);
    std::ofstream f(nombre, std::ios::binary);
    f << "P6 " << captura->width << ' ' << captura->height << " 255\n";
    f.write(reinterpret_cast<const char*>(captura->rgb.data()), static_cast<std::streamsize>(captura->rgb.size()));
    std::cerr << "the window at the failed wait: " << fs::absolute(nombre).string() << '\n';
  }

  std::string mover_a(std::pair<int, int> p) const {
    return "mousemove --window " + ventana_ + " " + std::to_string(p.first) + " " + std::to_string(p.second);
  }

  fs::path dir_;
  std::optional<platform::window::testing::Program> programa_;
  std::string ventana_;
  mutable int capturas_ = 0;
};
}  // namespace tolvane_app::prueba
