// The real program in a window of a private X server, driven by xdotool: what it shows is compared
// with the CPU rendering of the board it saved, and the saved file is read back.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "platform/textlayout/system_fonts.hpp"
#include "platform/window/testing/x_window.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"
#include "quorvel_compositor/testing/pintar_vista.hpp"
#include "tolvane_app/vista.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app::prueba {
namespace {
using namespace std::chrono_literals;
using platform::window::testing::Picture;

constexpr int kAncho = 1280;
constexpr int kAlto = 800;
/// The canvas of a window without a side panel: below the toolbar, above the status bar.
constexpr int kArriba = 52;
constexpr int kAbajo = kAlto - 30;
/// Pixels a screenshot may differ from the CPU rendering by: stray edges of anti-aliasing.
constexpr int kTolerancia = 40;

quorvel_text::Typesetter& typesetter() {
  static auto t = std::make_unique<quorvel_text::Typesetter>(
      platform::textlayout::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/base.conf"));
  return *t;
}

/// The window of a model laid out and rasterised on the CPU.
quorvel_compositor::testing::RenderedPixels pintada(const Modelo& m) {
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), kAncho, kAlto, typesetter());
  return quorvel_compositor::testing::render_pixels(quorvel_compositor::testing::paint_view(montada, typesetter()),
                                                    kAncho, kAlto, m.tema[0]);
}

/// Where to click the first view of the model's window that `es` picks.
using Nodo = quorvel_compositor::NodeFields<Msg>;
std::optional<std::pair<int, int>> centro(const Modelo& m, const std::function<bool(const Nodo&)>& es) {
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), kAncho, kAlto, typesetter());
  for (std::size_t i = 0; i < montada.mounted.nodes.size(); ++i) {
    if (!es(montada.node(i))) continue;
    const auto r = montada.rect(i);
    return std::pair{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
  }
  return std::nullopt;
}

bool etiquetada(const Nodo& n, std::string_view texto) {
  return n.semantics && n.semantics->label && *n.semantics->label == texto;
}

/// Pixels of the window rows [y0, y1) that differ from the rendering by more than anti-aliasing.
template <class A, class B>
int diferencia(const A& vista, const B& cpu, int y0, int y1) {
  int distintos = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 0; x < kAncho; ++x) {
      const auto p = vista.at(x, y);
      const auto q = cpu.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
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

class Programa : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"xdotool", "import"}) {
      if (!platform::window::testing::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    fs::create_directories(cajon());
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (HasFailure()) std::cerr << "program's standard error:\n" << leer(carpeta_ / "stderr") << '\n';
  }

  fs::path cajon() const { return carpeta_.dir() / "home" / ".local" / "share" / "tolvane"; }

  static std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }

  /// Starts the program with its own HOME and author, and finds its window.
  void iniciar(const std::vector<std::string>& argumentos) {
    const std::string home = (carpeta_.dir() / "home").string();
    const std::string err = (carpeta_ / "stderr").string();
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("HOME", home.c_str(), 1);
      unsetenv("TOLVANE_DIR");
      unsetenv("XDG_DATA_HOME");
      setenv("TOLVANE_AUTHOR", "5", 1);
      // The GPU driver is unloaded before exit with allocations of its own that no report can name;
      // the libraries' own tests check for leaks.
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
      const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      dup2(fd, STDERR_FILENO);
      std::vector<char*> argv{const_cast<char*>(TOLVANE_PROGRAMA)};
      for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(TOLVANE_PROGRAMA, argv.data());
      _exit(127);
    }
    ventana_ = platform::window::testing::find_window(pid_, 120s);
    ASSERT_FALSE(ventana_.empty()) << "the window never showed";
  }

  /// The program's exit status once it has ended.
  std::optional<int> fin(std::chrono::seconds limite) {
    const auto status = platform::window::testing::exit_status_within(pid_, limite);
    if (status) pid_ = -1;
    return status;
  }

  bool vivo() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

  /// Screenshots until one shows the model's window rows [y0, y1) (by default the canvas), or a
  /// generous time has passed; the last one's difference.
  int esperar(const Modelo& m, int y0 = kArriba, int y1 = kAbajo) {
    const auto cpu = pintada(m);
    const auto hasta = std::chrono::steady_clock::now() + 120s;
    int ultima = kAncho * kAlto;
    while (std::chrono::steady_clock::now() < hasta && vivo()) {
      const auto captura = platform::window::testing::capture_window(ventana_);
      if (captura && captura->width == kAncho && captura->height == kAlto) {
        ultima = diferencia(*captura, cpu, y0, y1);
        if (ultima <= kTolerancia) return ultima;
      }
      std::this_thread::sleep_for(100ms);
    }
    return ultima;
  }

  void xdo(const std::string& ordenes) {
    ASSERT_EQ(std::system(("xdotool " + ordenes).c_str()), 0) << ordenes;
  }
  /// A left-button drag through window points, with steps in between.
  void arrastrar(std::vector<std::pair<int, int>> puntos) {
    std::string o = "mousemove --window " + ventana_ + " " + std::to_string(puntos[0].first) + " " +
                    std::to_string(puntos[0].second) + " mousedown 1";
    for (std::size_t i = 1; i < puntos.size(); ++i) {
      const auto [x0, y0] = puntos[i - 1];
      const auto [x1, y1] = puntos[i];
      for (int k = 1; k <= 4; ++k) {
        o += " mousemove --window " + ventana_ + " " + std::to_string(x0 + (x1 - x0) * k / 4) + " " +
             std::to_string(y0 + (y1 - y0) * k / 4);
      }
    }
    xdo(o + " mouseup 1");
  }
  void clic(std::pair<int, int> p) {
    xdo("mousemove --window " + ventana_ + " " + std::to_string(p.first) + " " + std::to_string(p.second) +
        " click 1");
  }

  /// The board file once it exists and reads whole.
  std::optional<tolvane_store::Abierta> esperar_archivo(const fs::path& ruta) {
    const auto hasta = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < hasta) {
      if (auto a = tolvane_store::abrir(ruta, 1)) return std::move(*a);
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  Carpeta carpeta_;
  pid_t pid_ = -1;
  std::string ventana_;
};

/// The model the program shows for a board of the drawer opened at zoom 1 or fitted.
Modelo mostrando(const tolvane_store::Abierta& a, bool encuadrada) {
  Modelo m = modelo_en(".");
  m.titulo = a.titulo;
  m.replica = a.tolvane;
  if (encuadrada) m.ui.vista = encuadre(m.replica);
  return m;
}

void cerca(tolvane_core::Punto p, float x, float y, const char* que) {
  EXPECT_NEAR(p.x, x, 8) << que;
  EXPECT_NEAR(p.y, y, 8) << que;
}

TEST_F(Programa, draws_moves_undoes_saves_and_opens_again) {
  // A board with a plot waits in the drawer, to be opened from it later.
  tolvane_core::Tolvane parabola = tolvane_core::Tolvane::nueva(9);
  parabola.agregar(tolvane_core::Funcion{
      .formula = "x^2", .desde = -3, .hasta = 3, .origen = {300, 300}, .escala = 30, .color = std::nullopt});
  ASSERT_TRUE(tolvane_store::guardar(cajon() / "parabola.tolvane", "parábola", parabola));

  iniciar({});
  if (HasFatalFailure()) return;
  ASSERT_LE(esperar(modelo_en(".")), kTolerancia) << "the first frame";

  const int a = kArriba;
  for (const int y : {150, 250, 350}) arrastrar({{100, y}, {200, y + 20}, {300, y}});
  xdo("key 3");
  arrastrar({{450, 150}, {650, 300}});
  xdo("key 4");
  arrastrar({{750, 150}, {950, 300}});
  xdo("key 2");
  arrastrar({{450, 400}, {650, 500}});
  xdo("key 5");
  clic({750, 420});
  xdo("type --delay 20 'hola tolvane'");
  xdo("key Return");
  // A stroke drawn and undone.
  xdo("key 1");
  arrastrar({{100, 600}, {300, 620}});
  xdo("key ctrl+z");
  // The rectangle taken by its left edge and moved, the move undone and redone.
  xdo("key 6");
  arrastrar({{450, 225}, {470, 240}, {490, 255}});
  xdo("key ctrl+z key ctrl+y");
  xdo("key 1");
  const auto guardar = centro(modelo_en("."), [](const Nodo& n) { return etiquetada(n, "guardar"); });
  ASSERT_TRUE(guardar);
  clic(*guardar);

  const fs::path ruta = cajon() / "sin-titulo.tolvane";
  const auto guardada = esperar_archivo(ruta);
  ASSERT_TRUE(guardada) << "the board was never saved";
  EXPECT_EQ(guardada->titulo, "sin título");
  std::vector<tolvane_core::Elemento> elementos = guardada->tolvane.elementos();
  ASSERT_EQ(elementos.size(), 7U);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& t = std::get<tolvane_core::Trazo>(elementos[i]);
    cerca(t.puntos.front(), 100, 150 + 100 * i - a, "stroke start");
    cerca(t.puntos.back(), 300, 150 + 100 * i - a, "stroke end");
    EXPECT_GE(t.puntos.size(), 3U);
  }
  const auto& r = std::get<tolvane_core::Rectangulo>(elementos[3]);
  cerca(r.origen, 490, 150 + 30 - a, "moved rectangle");
  cerca({r.tamano.w, r.tamano.h}, 200, 150, "rectangle size");
  const auto& e = std::get<tolvane_core::Elipse>(elementos[4]);
  cerca(e.centro, 850, 225 - a, "ellipse centre");
  cerca(e.radios, 100, 75, "ellipse radii");
  const auto& f = std::get<tolvane_core::Flecha>(elementos[5]);
  cerca(f.desde, 450, 400 - a, "arrow tail");
  cerca(f.hasta, 650, 500 - a, "arrow head");
  const auto& t = std::get<tolvane_core::Texto>(elementos[6]);
  EXPECT_EQ(t.texto, "hola tolvane");
  cerca(t.pos, 750, 420 - a, "text");

  EXPECT_GT(diferencia(pintada(mostrando(*guardada, false)), pintada(modelo_en(".")), kArriba, kAbajo), 4000)
      << "the comparison tells the board from an empty one";
  EXPECT_LE(esperar(mostrando(*guardada, false)), kTolerancia) << "the canvas shows the saved board";

  ASSERT_TRUE(platform::window::testing::request_close(ventana_));
  EXPECT_EQ(fin(60s), 0);

  // Again, with the saved file named on the command line: fitted into the window.
  iniciar({ruta.string()});
  if (HasFatalFailure()) return;
  EXPECT_LE(esperar(mostrando(*guardada, true)), kTolerancia) << "the reopened board";

  // The drawer lists both boards; a click on the plot's entry opens it.
  xdo("key ctrl+o");
  Modelo con_cajon = mostrando(*guardada, true);
  con_cajon.cajon = tolvane_store::Cajon{cajon()};
  con_cajon.fichas = con_cajon.cajon.listar();
  con_cajon.panel = kPanelCajon;
  ASSERT_EQ(con_cajon.fichas.size(), 2U);
  const auto entrada = centro(con_cajon, [](const Nodo& n) { return n.text && n.text->text == "parábola"; });
  ASSERT_TRUE(entrada);
  clic(*entrada);
  const auto abierta = tolvane_store::abrir(cajon() / "parabola.tolvane", 1);
  ASSERT_TRUE(abierta);
  EXPECT_LE(esperar(mostrando(*abierta, true)), kTolerancia) << "the plot";

  ASSERT_TRUE(platform::window::testing::request_close(ventana_));
  EXPECT_EQ(fin(60s), 0);
}

TEST_F(Programa, a_bad_board_file_opens_an_empty_board_says_why_and_stays_unchanged) {
  const fs::path ruta = carpeta_ / "roto.tolvane";
  const std::string bytes = "TOLVANE\x01\x01";
  {
    std::ofstream f(ruta, std::ios::binary);
    f << bytes;
  }
  iniciar({ruta.string()});
  if (HasFatalFailure()) return;
  Modelo m = modelo_en(".");
  m.estado = "no se pudo abrir " + ruta.string() + ": el archivo no es una tolvane (o está corrupto)";
  EXPECT_LE(esperar(m, kArriba, kAlto), kTolerancia) << "the empty board and the reason in the status bar";
  arrastrar({{100, 150}, {300, 170}});
  xdo("key ctrl+s");
  EXPECT_TRUE(esperar_archivo(cajon() / "sin-titulo.tolvane")) << "saved into the drawer";
  ASSERT_TRUE(platform::window::testing::request_close(ventana_));
  EXPECT_EQ(fin(60s), 0);
  EXPECT_EQ(leer(ruta), bytes);
}
}  // namespace
}  // namespace tolvane_app::prueba
