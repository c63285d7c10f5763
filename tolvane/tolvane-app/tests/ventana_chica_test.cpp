// The whiteboard as hands and screen readers meet it in a real window: the wheel zooms the way every
// drawing program does, and in a small window every button stays inside it, named by a word.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/testing/tools.hpp"
#include "platform/window/testing/x_server.hpp"
#include "programa.hpp"

namespace tolvane_app::prueba {
namespace {
using platform::window::testing::have_tool;
using platform::window::testing::output_of;

class VentanaReal : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto why = platform::window::testing::ensure_display_and_tools({"xdotool", "import"});
    if (!why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "program's standard error:\n" << programa_.errores() << '\n';
  }

  Carpeta carpeta_;
  Instancia programa_{carpeta_.dir()};
};

TEST_F(VentanaReal, the_wheel_turned_away_from_the_user_zooms_in_about_the_pointer) {
  programa_.iniciar({});
  if (HasFatalFailure()) return;
  ASSERT_LE(programa_.esperar(modelo_en(".")), kTolerancia) << "the first frame";
  // Notches over the canvas, each once the window shows the last: steps that come before the next
  // frame reach the board together, as one.
  const std::pair<int, int> p{400, 300};
  programa_.mover(p);
  const Region titulo{.x0 = 0, .y0 = kAbajo, .x1 = kAncho / 3, .y1 = kAlto};
  Modelo m = con(modelo_en("."), {msg::Puntero{static_cast<float>(p.first), static_cast<float>(p.second - kArriba)}});
  const struct {
    int boton;  ///< X's button 4 turns the wheel away from the user, 5 towards
    float dy;   ///< the toolkit's vertical amount
    const char* muestra;
  } muescas[] = {{4, -1, "112%"}, {4, -1, "125%"}, {5, 1, "112%"}};
  for (const auto& n : muescas) {
    SCOPED_TRACE(n.muestra);
    programa_.xdo("click " + std::to_string(n.boton));
    m = con(std::move(m), {msg::Rueda{n.dy}});
    EXPECT_LE(programa_.esperar(m, titulo), kTolerancia) << "the title line reads " << n.muestra;
  }
}

/// The push buttons an assistive client lists: name and box in window pixels.
struct Boton {
  std::string nombre;
  int x = 0, y = 0, w = 0, h = 0;
};

/// The buttons of each listing of the client's output, in order.
std::vector<std::vector<Boton>> listados(const std::string& salida) {
  std::vector<std::vector<Boton>> out(1);
  std::istringstream lineas(salida);
  for (std::string linea; std::getline(lineas, linea);) {
    if (linea == "panel") out.emplace_back();
    if (!linea.starts_with("boton ")) continue;
    const std::size_t barra = linea.rfind('|');
    Boton b{.nombre = linea.substr(6, barra - 6)};
    std::istringstream caja(linea.substr(barra + 1));
    caja >> b.x >> b.y >> b.w >> b.h;
    out.back().push_back(std::move(b));
  }
  return out;
}

bool tiene_letra(const std::string& s) {
  for (const char c : s) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
  }
  return false;
}

TEST_F(VentanaReal, at_640_by_480_every_button_lies_inside_the_window_and_a_screen_reader_reads_a_word) {
#ifndef A11Y_BOTONES
  GTEST_SKIP() << "built without the accessibility bus";
#else
  if (!have_tool("dbus-run-session")) GTEST_SKIP() << "dbus-run-session is not installed";
  if (access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0) GTEST_SKIP() << "at-spi-bus-launcher is not installed";
  const std::string home = (carpeta_.dir() / "home").string();
  fs::create_directories(home);
  const std::string salida = output_of(
      "HOME=" + home + " TOLVANE_AUTHOR=5 ASAN_OPTIONS=detect_leaks=0 timeout 180 env -u AT_SPI_BUS_ADDRESS "
      "dbus-run-session -- " A11Y_BOTONES " 640 480 " TOLVANE_PROGRAMA " 2>/dev/null; echo fin $?");
  ASSERT_NE(salida.find("fin 0"), std::string::npos) << salida;
  const auto listas = listados(salida);
  ASSERT_EQ(listas.size(), 2U) << salida;
  // Seven tools, seven inks, four widths and the five buttons of the toolbar; the drawer adds "nueva".
  EXPECT_GE(listas[0].size(), 23U) << salida;
  for (const auto& lista : listas) {
    for (const Boton& b : lista) {
      SCOPED_TRACE(b.nombre);
      EXPECT_TRUE(tiene_letra(b.nombre)) << "a screen reader reads a word, not a glyph";
      EXPECT_GE(b.x, 0);
      EXPECT_GE(b.y, 0);
      EXPECT_GT(b.w, 0);
      EXPECT_GT(b.h, 0);
      EXPECT_LE(b.x + b.w, 640);
      EXPECT_LE(b.y + b.h, 480);
    }
  }
  const auto nombrado = [&](const std::vector<Boton>& lista, const char* nombre) {
    return std::any_of(lista.begin(), lista.end(), [&](const Boton& b) { return b.nombre == nombre; });
  };
  for (const char* nombre : {"deshacer", "rehacer", "lápiz", "mano", "rojo", "grosor 10", "encuadrar", "cajón",
                             "guardar", "compartir"}) {
    EXPECT_TRUE(nombrado(listas[0], nombre)) << nombre << '\n' << salida;
  }
  EXPECT_TRUE(nombrado(listas[1], "nueva")) << salida;
#endif
}
}  // namespace
}  // namespace tolvane_app::prueba
