// The real whiteboard in a window of a private X server, driven by xdotool as a person would drive it,
// over generated boards of 1, 10,000 and 100,000 elements and one holding a plot of a 1 MB formula:
// start-up to the first frame (wall and CPU), the runtime's own frame figures (its performance report
// every two frames gives each frame's total back) while panning with the hand, zooming with the wheel
// and drawing, and the CPU each input costs. Then two programs share a 10,000-element board: the time
// from the Return that completes the join to the joiner's first frame showing the board. Arguments
// pick the boards ("vacia", "1", "10000", "100000", "formula") or the join ("union"); none runs
// them all.
//
// CPU is the program's run time from its process CPU clock, every thread's (those that have ended
// too), which keeps its meaning on a machine shared with other work; wall times there are noisy.

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/window/testing/program.hpp"
#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"
#include "tolvane_store/archivo.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The generated boards: per ten elements five strokes of 20 points, two texts, a rectangle, an
/// ellipse and an arrow, over 4000 × 3000 board units per 10,000 elements (the same density at
/// every size).
tolvane_core::Tolvane tablero(int elementos) {
  auto t = tolvane_core::Tolvane::nueva(3);
  const float lado = std::sqrt(static_cast<float>(std::max(elementos, 1)) / 10000.0F);
  std::mt19937 azar(7);
  std::uniform_real_distribution<float> x(0, 4000 * lado), y(0, 3000 * lado), d(-6, 6), largo(20, 140);
  for (int i = 0; i < elementos; ++i) {
    const tolvane_core::Punto p{x(azar), y(azar)};
    switch (i % 10) {
      case 5:
      case 6: t.agregar(tolvane_core::Texto{.pos = p, .texto = fmt::format("nota {}", i), .tamano = 18}); break;
      case 7:
        t.agregar(tolvane_core::Rectangulo{.origen = p, .tamano = {largo(azar), largo(azar)}, .grosor = 2.5F});
        break;
      case 8:
        t.agregar(tolvane_core::Elipse{.centro = p, .radios = {largo(azar) / 2, largo(azar) / 3}, .grosor = 2.5F});
        break;
      case 9:
        t.agregar(tolvane_core::Flecha{.desde = p, .hasta = {p.x + largo(azar), p.y - largo(azar)}, .grosor = 2.5F});
        break;
      default: {
        tolvane_core::Trazo trazo{.grosor = 2.5F};
        for (int k = 0; k < 20; ++k) trazo.puntos.push_back({p.x + 6.0F * static_cast<float>(k), p.y + d(azar)});
        t.agregar(std::move(trazo));
      }
    }
  }
  return t;
}

/// A board of one plot whose formula is a million bytes long, and a stroke.
tolvane_core::Tolvane tablero_formula() {
  auto t = tolvane_core::Tolvane::nueva(3);
  std::string formula = "x";
  while (formula.size() < 1'000'000) formula += "+0";
  t.agregar(tolvane_core::Funcion{.formula = std::move(formula), .desde = -3, .hasta = 3, .origen = {400, 300}, .escala = 40});
  t.agregar(tolvane_core::Trazo{.puntos = {{100, 100}, {600, 500}}, .grosor = 3});
  return t;
}

/// Nanoseconds the process's threads have run, summed over them, those already ended too (the
/// threads listed in /proc leave their time out once they end); none once the process is gone.
std::uint64_t cpu_ns(pid_t pid) {
  clockid_t reloj{};
  timespec t{};
  if (clock_getcpuclockid(pid, &reloj) != 0 || clock_gettime(reloj, &t) != 0) return 0;
  return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(t.tv_nsec);
}

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string leer(const fs::path& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

/// A value of a report line: the number after `clave` (then '/' and its p95, when `p95`).
std::optional<double> campo(std::string_view linea, std::string_view clave, bool p95 = false) {
  const std::size_t at = linea.find(clave);
  if (at == std::string_view::npos) return std::nullopt;
  const char* s = linea.data() + at + clave.size();
  char* fin = nullptr;
  double v = std::strtod(s, &fin);
  if (fin == s) return std::nullopt;
  if (p95) {
    if (*fin != '/') return std::nullopt;
    s = fin + 1;
    v = std::strtod(s, &fin);
    if (fin == s) return std::nullopt;
  }
  return v;
}

double mediana(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double p95(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(static_cast<std::size_t>(0.95 * static_cast<double>(v.size())), v.size() - 1)];
}

/// The frames of some report lines: each frame's total, and the mean of each phase over them.
struct Cuadros {
  std::vector<double> totales;  ///< µs
  double view = 0, mount = 0, layout = 0, paint = 0, raster = 0;

  static Cuadros de(std::string_view texto) {
    Cuadros c;
    double lineas = 0;
    for (std::size_t i = 0; i < texto.size();) {
      const std::size_t fin = std::min(texto.find('\n', i), texto.size());
      const std::string_view linea = texto.substr(i, fin - i);
      i = fin + 1;
      if (!linea.starts_with("[quorvel-perf] n=2 ")) continue;
      const auto media = campo(linea, "| total ");
      const auto mayor = campo(linea, "| total ", true);
      if (!media || !mayor) continue;
      // Of two frames the 95th percentile is the larger; the mean gives the other back.
      c.totales.push_back(std::max(0.0, 2 * *media - *mayor));
      c.totales.push_back(*mayor);
      c.view += campo(linea, "| view ").value_or(0);
      c.mount += campo(linea, " mount ").value_or(0);
      c.layout += campo(linea, " layout ").value_or(0);
      c.paint += campo(linea, " paint ").value_or(0);
      c.raster += campo(linea, " raster ").value_or(0);
      lineas += 1;
    }
    if (lineas > 0) {
      for (double* v : {&c.view, &c.mount, &c.layout, &c.paint, &c.raster}) *v /= lineas;
    }
    return c;
  }

  std::string resumen() const {
    if (totales.empty()) return "sin cuadros";
    return fmt::format("{:3} cuadros  mediana {:6.2f} ms  p95 {:6.2f} ms  [view {:.2f} mount {:.2f} layout {:.2f} "
                       "paint {:.2f} raster {:.2f} ms]",
                       totales.size(), mediana(totales) / 1000, p95(totales) / 1000, view / 1000, mount / 1000,
                       layout / 1000, paint / 1000, raster / 1000);
  }
};

/// One run of the program over one board.
class Sesion {
 public:
  /// `autor` signs its writes.
  Sesion(const fs::path& dir, const std::optional<fs::path>& archivo, const char* autor = "5") : err_(dir / "stderr") {
    fs::create_directories(dir / "home");
    std::vector<std::string> argumentos;
    if (archivo) argumentos.push_back(archivo->string());
    desde_ms_ = epoch_ms();
    programa_.emplace(TOLVANE_PROGRAMA,
                      platform::window::testing::Launch{
                          .arguments = argumentos,
                          .environment = {{"HOME", (dir / "home").string()},
                                          {"TOLVANE_DIR", std::nullopt},
                                          {"XDG_DATA_HOME", std::nullopt},
                                          {"TOLVANE_AUTHOR", autor},
                                          {"PENDREL_NO_MDNS", "1"},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"},
                                          {"FONTCONFIG_FILE", std::string(BENCH_FONTS_DIR) + "/base.conf"},
                                          {"QUORVEL_PERF", "2"},
                                          {"QUORVEL_TIMING", ""}},
                          .stderr_file = err_.string()});
  }

  pid_t pid() const { return programa_->pid(); }
  bool vivo() { return programa_->running(); }

  /// Wall milliseconds from the start to the first presented frame, and the CPU spent by then; none
  /// when it never shows one.
  std::optional<std::pair<double, double>> primer_cuadro() {
    const auto hasta = Clock::now() + 120s;
    while (Clock::now() < hasta && vivo()) {
      const std::string texto = leer(err_);
      const std::size_t at = texto.find("[quorvel-timing] primer-present epoch_ms=");
      if (at != std::string::npos && texto.find('\n', at) != std::string::npos) {
        const double cpu = static_cast<double>(cpu_ns(pid())) / 1e6;
        const auto ms = campo(texto.substr(at), "epoch_ms=");
        if (!ms) return std::nullopt;
        return std::pair{*ms - static_cast<double>(desde_ms_), cpu};
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  /// Waits until the program's threads have gone a while without running: every input handled and
  /// every frame drawn.
  void quieto() {
    std::uint64_t antes = cpu_ns(pid());
    int quietos = 0;
    const auto hasta = Clock::now() + 60s;
    while (quietos < 4 && Clock::now() < hasta && vivo()) {
      std::this_thread::sleep_for(25ms);
      const std::uint64_t ahora = cpu_ns(pid());
      quietos = ahora - antes < 500'000 ? quietos + 1 : 0;
      antes = ahora;
    }
  }

  /// The text after the session-opened line on standard error, once it is there.
  std::optional<std::string> direccion() {
    constexpr std::string_view kAbierta = "tolvane: sesión abierta en ";
    const auto hasta = Clock::now() + 60s;
    while (Clock::now() < hasta && vivo()) {
      const std::string texto = leer(err_);
      const std::size_t at = texto.find(kAbierta);
      const std::size_t fin = at == std::string::npos ? at : texto.find('\n', at);
      if (fin != std::string::npos) return texto.substr(at + kAbierta.size(), fin - at - kAbierta.size());
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }

  /// Standard error written since the previous call.
  std::string nuevo() {
    std::string texto = leer(err_);
    std::string out = texto.substr(std::min(visto_, texto.size()));
    visto_ = texto.size();
    return out;
  }

  /// Runs xdotool with these commands, returns the CPU milliseconds the program spent on them up to
  /// the point it is quiet again, and what it wrote meanwhile (its report lines).
  std::pair<double, std::string> medir(const std::string& ordenes) {
    quieto();
    nuevo();
    const std::uint64_t antes = cpu_ns(pid());
    xdo(ordenes);
    quieto();
    const std::uint64_t despues = cpu_ns(pid());
    return {static_cast<double>(despues - antes) / 1e6, nuevo()};
  }

  void xdo(const std::string& ordenes) {
    if (std::system(("xdotool " + ordenes).c_str()) != 0) std::fprintf(stderr, "xdotool failed: %s\n", ordenes.c_str());
  }

  std::string mover(int x, int y) const { return fmt::format(" mousemove --window {} {} {}", ventana_, x, y); }
  void buscar_ventana() { ventana_ = platform::window::testing::find_window(pid(), 120s); }
  const std::string& ventana() const { return ventana_; }

 private:
  fs::path err_;
  std::optional<platform::window::testing::Program> programa_;
  std::string ventana_;
  std::int64_t desde_ms_ = 0;
  std::size_t visto_ = 0;
};

/// Moves along a straight line in `pasos` steps of one event each, one every 8 ms, as a mouse
/// reporting at 125 Hz.
std::string recorrido(const Sesion& s, int x0, int y0, int x1, int y1, int pasos) {
  std::string o;
  for (int k = 1; k <= pasos; ++k) o += s.mover(x0 + (x1 - x0) * k / pasos, y0 + (y1 - y0) * k / pasos) + " sleep 0.008";
  return o;
}

/// Window points of the toolbar's session button and of the session panel's join field, in a window
/// of the default size with the panel open (the field's place moves by a line as the panel's texts
/// wrap).
constexpr std::pair<int, int> kCompartir{1215, 26};
constexpr std::pair<int, int> kCampoUnion{1130, 250};

/// Whether more than a few hundred pixels of the canvas (left of the side panel, below the toolbar)
/// differ from its top-left one.
bool dibujado(const platform::window::testing::Picture& p) {
  const auto fondo = p.at(2, 60);
  int distintos = 0;
  for (int y = 60; y < std::min(p.height, 760); y += 2) {
    for (int x = 2; x < std::min(p.width, 970); x += 2) {
      const auto c = p.at(x, y);
      distintos += std::abs(c[0] - fondo[0]) + std::abs(c[1] - fondo[1]) + std::abs(c[2] - fondo[2]) > 60 ? 1 : 0;
    }
  }
  return distintos > 500;
}

/// Opens a side's session from its toolbar: its address.
std::optional<std::string> compartir(Sesion& s) {
  s.xdo(s.mover(kCompartir.first, kCompartir.second) + " click 1");
  return s.direccion();
}

/// Types an address into a side's join field; `enter` presses Return after it. (xdotool's `type`
/// takes every argument after it as text.)
void escribir_union(Sesion& s, const std::string& direccion, bool enter) {
  s.xdo("windowfocus --sync " + s.ventana() + s.mover(kCampoUnion.first, kCampoUnion.second) +
        " click 1 type --delay 1 '" + direccion + "'");
  if (enter) s.xdo("key Return");
}

/// A holds a 10,000-element board and B an empty one. B joins A, which only holds what B sends, and
/// then A joins B and sends its whole board: from A's Return to B's first frame with the board.
void medir_union(const fs::path& dir) {
  std::printf("== two programs join over a 10,000-element board\n");
  std::fflush(stdout);
  const fs::path archivo = dir / "tablero.tolvane";
  if (!tolvane_store::guardar(archivo, "union", tablero(10'000))) {
    std::printf("   could not write the board\n");
    return;
  }
  Sesion a(dir / "a", archivo, "5");
  Sesion b(dir / "b", std::nullopt, "7");
  for (Sesion* s : {&a, &b}) {
    if (!s->primer_cuadro()) {
      std::printf("   no first frame\n");
      return;
    }
    s->buscar_ventana();
    if (s->ventana().empty()) {
      std::printf("   no window\n");
      return;
    }
  }
  // Side by side, so that each one's clicks reach it.
  a.xdo("windowmove --sync " + a.ventana() + " 0 0");
  b.xdo("windowmove --sync " + b.ventana() + " 1280 0");
  for (Sesion* s : {&a, &b}) s->quieto();
  const auto de_a = compartir(a);
  const auto de_b = compartir(b);
  if (!de_a || !de_b) {
    std::printf("   a session did not open\n");
    return;
  }
  escribir_union(b, *de_a, true);
  b.quieto();
  escribir_union(a, *de_b, false);
  a.quieto();
  b.quieto();
  b.nuevo();
  const std::uint64_t cpu_a = cpu_ns(a.pid());
  const std::uint64_t cpu_b = cpu_ns(b.pid());
  const auto desde = Clock::now();
  a.xdo("windowfocus --sync " + a.ventana() + " key Return");
  // B's canvas is one flat colour until the board is drawn on it. The time counts xdotool's start
  // and ends within one capture of the frame.
  std::optional<double> ms;
  while (Clock::now() - desde < 30s && b.vivo()) {
    if (const auto captura = platform::window::testing::capture_window(b.ventana()); captura && dibujado(*captura)) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - desde).count();
      break;
    }
  }
  if (!ms) {
    std::printf("   B never showed the board\n");
    return;
  }
  a.quieto();
  b.quieto();
  std::printf("   Return to the joiner's first frame with the board  %7.1f ms wall   CPU until both are idle: A %.1f ms, B %.1f ms\n",
              *ms, static_cast<double>(cpu_ns(a.pid()) - cpu_a) / 1e6, static_cast<double>(cpu_ns(b.pid()) - cpu_b) / 1e6);
  // Two pointer moves give the runtime's report the frames it waits for.
  b.xdo(b.mover(500, 400) + " sleep 0.1" + b.mover(520, 420));
  b.quieto();
  std::printf("   the joiner's frames with the board: %s\n", Cuadros::de(b.nuevo()).resumen().c_str());
}

void medir_tablero(const std::string& nombre, const fs::path& dir, const std::optional<fs::path>& archivo) {
  std::printf("== %s\n", nombre.c_str());
  std::fflush(stdout);
  Sesion s(dir, archivo);
  const auto primero = s.primer_cuadro();
  if (!primero) {
    std::printf("   no first frame\n");
    return;
  }
  std::printf("   start-up to the first frame     %7.1f ms wall  %7.1f ms CPU\n", primero->first, primero->second);
  s.buscar_ventana();
  if (s.ventana().empty()) {
    std::printf("   no window\n");
    return;
  }
  s.quieto();

  // Pan with the hand: two drags of 60 moves there and back.
  s.xdo("windowfocus --sync " + s.ventana() + " key 7");
  std::string paneo = s.mover(640, 400) + " mousedown 1" + recorrido(s, 640, 400, 940, 520, 60) + " mouseup 1";
  paneo += " sleep 0.05" + s.mover(940, 520) + " mousedown 1" + recorrido(s, 940, 520, 640, 400, 60) + " mouseup 1";
  const auto [cpu_paneo, informe_paneo] = s.medir(paneo);
  std::printf("   pan (120 moves)    %7.2f ms CPU/move   %s\n", cpu_paneo / 120, Cuadros::de(informe_paneo).resumen().c_str());

  // Ten wheel steps, in and then out again.
  std::string rueda = s.mover(640, 400);
  for (int i = 0; i < 10; ++i) rueda += fmt::format(" click {} sleep 0.05", i < 5 ? 4 : 5);
  const auto [cpu_rueda, informe_rueda] = s.medir(rueda);
  std::printf("   zoom (10 steps)    %7.2f ms CPU/step   %s\n", cpu_rueda / 10, Cuadros::de(informe_rueda).resumen().c_str());

  // The pointer wanders over the canvas with no button pressed.
  const auto [cpu_puntero, informe_puntero] = s.medir(recorrido(s, 200, 200, 1000, 600, 200));
  std::printf("   hover (200 moves)  %7.3f ms CPU/move   %s\n", cpu_puntero / 200, Cuadros::de(informe_puntero).resumen().c_str());

  // Five pen strokes of 30 moves: drawing, and then what letting go (the commit) costs.
  s.xdo("windowfocus --sync " + s.ventana() + " key 1");
  std::vector<double> trazos, sueltas;
  std::string informe_trazos;
  for (int i = 0; i < 5; ++i) {
    const int y = 150 + 100 * i;
    const auto [cpu, informe] = s.medir(s.mover(200, y) + " mousedown 1" + recorrido(s, 200, y, 800, y + 40, 30));
    trazos.push_back(cpu / 30);
    informe_trazos += informe;
    sueltas.push_back(s.medir("mouseup 1").first);
  }
  std::printf("   pen stroke         %7.2f ms CPU/move   %s\n", mediana(trazos), Cuadros::de(informe_trazos).resumen().c_str());
  std::printf("   stroke commit      %7.2f ms CPU (median of 5)\n", mediana(sueltas));
  if (!s.vivo()) std::printf("   the program ended early\n");
}
}  // namespace

int main(int argc, char** argv) {
  // Always a private server, two windows wide: the figures do not depend on a desktop's.
  unsetenv("DISPLAY");
  if (const auto why = platform::window::testing::ensure_display(2 * 1280, 1000); !why.empty()) {
    std::printf("skipped: %s\n", why.c_str());
    return 0;
  }
  if (!platform::window::testing::have_tool("xdotool")) {
    std::printf("skipped: xdotool is not installed\n");
    return 0;
  }
  std::vector<std::string> pedidos(argv + 1, argv + argc);
  if (pedidos.empty()) pedidos = {"vacia", "1", "10000", "100000", "formula", "union"};

  char plantilla[] = "/tmp/tolvane-programa-bench-XXXXXX";
  if (mkdtemp(plantilla) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path raiz = plantilla;
  for (const std::string& pedido : pedidos) {
    const fs::path dir = raiz / pedido;
    fs::create_directories(dir);
    if (pedido == "union") {
      medir_union(dir);
      continue;
    }
    std::optional<fs::path> archivo;
    if (pedido != "vacia") {
      archivo = dir / "tablero.tolvane";
      const auto t = pedido == "formula" ? tablero_formula() : tablero(std::atoi(pedido.c_str()));
      if (!tolvane_store::guardar(*archivo, pedido, t)) {
        std::printf("could not write the board %s\n", pedido.c_str());
        continue;
      }
    }
    medir_tablero(pedido == "vacia" ? std::string("empty board")
                  : pedido == "formula" ? std::string("a plot of a 1 MB formula")
                                        : pedido + " elements",
                  dir, archivo);
  }
  std::error_code error;
  fs::remove_all(raiz, error);
  return 0;
}
