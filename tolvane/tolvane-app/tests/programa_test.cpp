// The real program in a window of a private X server, driven by xdotool: what it shows is compared
// with the CPU rendering of the board it saved, and the saved file is read back.

#include <chrono>
#include <fstream>
#include <optional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"
#include "programa.hpp"

namespace tolvane_app::prueba {
namespace {
// Runs the program through programa_, waits until its window matches a Modelo built in the test,
// and only then sends the first input of that run. Boards the program saves are opened with
// tolvane_store, and in two tests their elements are checked against the dragged window
// coordinates, less kArriba in y. An opened board then becomes the expected model for a later
// start, which checks loading as well as drawing. A run is closed and its exit status taken before
// the next one begins.
class Programa : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the test body from running, so a machine with no display or
    // tools reports a skip with its reason and not a failure.
    if (const auto why = platform::window::testing::ensure_display(); !why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"xdotool", "import"}) {
      if (!platform::window::testing::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
  }
  void TearDown() override {
    if (HasFailure()) std::cerr << "program's standard error:\n" << programa_.errores() << '\n';
  }

  fs::path cajon() const { return programa_.cajon(); }

  // Declared before programa_, whose initializer calls carpeta_.dir(): members are built in
  // declaration order and destroyed in reverse, so the folder also outlives the program.
  Carpeta carpeta_;
  Instancia programa_{carpeta_.dir()};
};

// Allows 8 units either way on each axis. Sizes and radii are passed as a Punto too, width as x
// and height as y.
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

  programa_.iniciar({});
  // A fatal assertion returns only from the function it stands in, so one that fails inside
  // iniciar has to be noticed here to end the test.
  if (HasFatalFailure()) return;
  ASSERT_LE(programa_.esperar(modelo_en(".")), kTolerancia) << "the first frame";

  // Saved elements have the window's x, but their y is smaller by this much.
  const int a = kArriba;
  for (const int y : {150, 250, 350}) programa_.arrastrar({{100, y}, {200, y + 20}, {300, y}});
  programa_.xdo("key 3");
  // Dragged corner to corner: 650 - 450 by 300 - 150 gives the 200 by 150 checked below.
  programa_.arrastrar({{450, 150}, {650, 300}});
  programa_.xdo("key 4");
  programa_.arrastrar({{750, 150}, {950, 300}});
  programa_.xdo("key 2");
  programa_.arrastrar({{450, 400}, {650, 500}});
  programa_.xdo("key 5");
  programa_.clic({750, 420});
  programa_.xdo("type --delay 20 'hola tolvane'");
  programa_.xdo("key Return");
  // A stroke drawn and undone.
  programa_.xdo("key 1");
  programa_.arrastrar({{100, 600}, {300, 620}});
  programa_.xdo("key ctrl+z");
  // The rectangle taken by its left edge and moved, the move undone and redone.
  programa_.xdo("key 6");
  // Starts at x = 450, halfway between y = 150 and 300, and ends 40 right and 30 down, so the
  // origin goes from (450, 150) to (490, 180).
  programa_.arrastrar({{450, 225}, {470, 240}, {490, 255}});
  programa_.xdo("key ctrl+z key ctrl+y");
  programa_.xdo("key 1");
  // The click position comes from laying out the model, so it follows the button if the layout
  // changes.
  const auto guardar = centro(modelo_en("."), [](const Nodo& n) { return etiquetada(n, "guardar"); });
  ASSERT_TRUE(guardar);
  programa_.clic(*guardar);

  const fs::path ruta = cajon() / "sin-titulo.tolvane";
  // The program saves in its own process, so the file may not exist yet when the click returns.
  const auto guardada = esperar_archivo(ruta);
  ASSERT_TRUE(guardada) << "the board was never saved";
  EXPECT_EQ(guardada->titulo, "sin título");
  std::vector<tolvane_core::Elemento> elementos = guardada->tolvane.elementos();
  std::string clases;
  for (const auto& el : elementos) clases += std::to_string(el.index()) + " ";
  // Three strokes, rectangle, ellipse, arrow and text. The undone stroke would make eight. This
  // must be fatal, since the code below indexes up to 6.
  ASSERT_EQ(elementos.size(), 7U) << "element kinds by index: " << clases;
  for (std::size_t i = 0; i < 3; ++i) {
    // Elements come in drawing order; std::get throws if the kind at this index is another one.
    const auto& t = std::get<tolvane_core::Trazo>(elementos[i]);
    cerca(t.puntos.front(), 100, static_cast<float>(150 + 100 * i) - a, "stroke start");
    cerca(t.puntos.back(), 300, static_cast<float>(150 + 100 * i) - a, "stroke end");
    EXPECT_GE(t.puntos.size(), 3U);
  }
  const auto& r = std::get<tolvane_core::Rectangulo>(elementos[3]);
  cerca(r.origen, 490, 150 + 30 - a, "moved rectangle");
  cerca({r.tamano.w, r.tamano.h}, 200, 150, "rectangle size");
  const auto& e = std::get<tolvane_core::Elipse>(elementos[4]);
  // The drag spans x 750 to 950 and y 150 to 300: centre (850, 225), radii 100 and 75.
  cerca(e.centro, 850, 225 - a, "ellipse centre");
  cerca(e.radios, 100, 75, "ellipse radii");
  const auto& f = std::get<tolvane_core::Flecha>(elementos[5]);
  cerca(f.desde, 450, 400 - a, "arrow tail");
  cerca(f.hasta, 650, 500 - a, "arrow head");
  const auto& t = std::get<tolvane_core::Texto>(elementos[6]);
  EXPECT_EQ(t.texto, "hola tolvane");
  cerca(t.pos, 750, 420 - a, "text");

  // Without this lower bound, the next check could pass on a blank canvas if both pictures were
  // nearly alike.
  EXPECT_GT(diferencia(pintada(mostrando(*guardada, false)), pintada(modelo_en("."))), 4000)
      << "the comparison tells the board from an empty one";
  EXPECT_LE(programa_.esperar(mostrando(*guardada, false)), kTolerancia) << "the canvas shows the saved board";

  ASSERT_TRUE(platform::window::testing::request_close(programa_.ventana()));
  EXPECT_EQ(programa_.fin(60s), 0);

  // Again, with the saved file named on the command line: fitted into the window.
  programa_.iniciar({ruta.string()});
  if (HasFatalFailure()) return;
  EXPECT_LE(programa_.esperar(mostrando(*guardada, true)), kTolerancia) << "the reopened board";

  // The drawer lists both boards; a click on the plot's entry opens it.
  programa_.xdo("key ctrl+o");
  Modelo con_cajon = mostrando(*guardada, true);
  con_cajon.cajon = tolvane_store::Cajon{cajon()};
  // Listed from the same directory the program reads, so the expected entries are the real files.
  con_cajon.fichas = con_cajon.cajon.listar();
  con_cajon.panel = Lateral::Cajon;
  con_cajon.ruta = ruta;
  // The plot and the saved board; an extra copy written when the first run closed would make
  // three.
  ASSERT_EQ(con_cajon.fichas.size(), 2U);
  // The listing is made off the window's thread: the entries are clicked once they are shown.
  ASSERT_LE(programa_.esperar(con_cajon), kTolerancia) << "the drawer lists both boards, the open one marked";
  // Entries are found by the board's title, which has an accent, not by the file name, which has
  // none.
  const auto entrada = centro(con_cajon, [](const Nodo& n) { return n.text && n.text->text == "parábola"; });
  ASSERT_TRUE(entrada);
  programa_.clic(*entrada);
  const auto abierta = tolvane_store::abrir(cajon() / "parabola.tolvane", 1);
  ASSERT_TRUE(abierta);
  EXPECT_LE(programa_.esperar(mostrando(*abierta, true)), kTolerancia) << "the plot";

  ASSERT_TRUE(platform::window::testing::request_close(programa_.ventana()));
  EXPECT_EQ(programa_.fin(60s), 0);
}

TEST_F(Programa, a_bad_board_file_opens_an_empty_board_says_why_and_stays_unchanged) {
  const fs::path ruta = carpeta_ / "roto.tolvane";
  const std::string bytes = "TOLVANE\x01\x01";
  {
    // The inner scope closes the stream, so the bytes are written out before the program starts.
    std::ofstream f(ruta, std::ios::binary);
    f << bytes;
  }
  programa_.iniciar({ruta.string()});
  if (HasFatalFailure()) return;
  Modelo m = modelo_en(".");
  m.estado = "no se pudo abrir " + ruta.string() + ": el archivo no es una tolvane (o está corrupto)";
  // The region is extended down to kAlto so that the status bar takes part in the comparison.
  EXPECT_LE(programa_.esperar(m, Region{.y1 = kAlto}), kTolerancia) << "the empty board and the reason in the status bar";
  programa_.arrastrar({{100, 150}, {300, 170}});
  programa_.xdo("key ctrl+s");
  EXPECT_TRUE(esperar_archivo(cajon() / "sin-titulo.tolvane")) << "saved into the drawer";
  ASSERT_TRUE(platform::window::testing::request_close(programa_.ventana()));
  EXPECT_EQ(programa_.fin(60s), 0);
  // Read after the program has exited, so a write made while closing would show up too.
  EXPECT_EQ(leer(ruta), bytes);
}

TEST_F(Programa, closing_the_window_keeps_a_changed_board_in_the_drawer_and_the_next_start_opens_it) {
  programa_.iniciar({});
  if (HasFatalFailure()) return;
  ASSERT_LE(programa_.esperar(modelo_en(".")), kTolerancia) << "the first frame";
  programa_.arrastrar({{100, 150}, {200, 170}, {300, 150}});
  // Closed as a window manager closes it, with nothing saved.
  ASSERT_TRUE(platform::window::testing::request_close(programa_.ventana()));
  EXPECT_EQ(programa_.fin(60s), 0);
  const auto dicho = programa_.esperar_linea("tolvane: guardada aparte en «");
  ASSERT_TRUE(dicho && dicho->ends_with("»")) << "standard error says where the board went";
  // What esperar_linea returned is the path followed by the closing quote. That quote takes more
  // than one byte in UTF-8, so its size is measured and not assumed to be 1.
  const fs::path ruta = dicho->substr(0, dicho->size() - std::string_view("»").size());
  EXPECT_EQ(ruta.parent_path(), cajon());
  const auto guardada = tolvane_store::abrir(ruta, 1);
  ASSERT_TRUE(guardada);
  const auto elementos = guardada->tolvane.elementos();
  ASSERT_EQ(elementos.size(), 1U);
  const auto& t = std::get<tolvane_core::Trazo>(elementos[0]);
  cerca(t.puntos.front(), 100, 150 - kArriba, "stroke start");
  cerca(t.puntos.back(), 300, 150 - kArriba, "stroke end");

  // The next start lists it in the drawer; a click opens it.
  programa_.iniciar({});
  if (HasFatalFailure()) return;
  ASSERT_LE(programa_.esperar(modelo_en(".")), kTolerancia) << "an empty board at the next start";
  programa_.xdo("key ctrl+o");
  // ruta is left as modelo_en gives it, unlike in the first test, because no file is open yet.
  Modelo con_cajon = modelo_en(".");
  con_cajon.cajon = tolvane_store::Cajon{cajon()};
  con_cajon.fichas = con_cajon.cajon.listar();
  con_cajon.panel = Lateral::Cajon;
  ASSERT_EQ(con_cajon.fichas.size(), 1U);
  ASSERT_LE(programa_.esperar(con_cajon), kTolerancia) << "the drawer lists the kept board";
  const auto entrada = centro(con_cajon, [](const Nodo& n) { return n.text && n.text->text == "sin título"; });
  ASSERT_TRUE(entrada);
  programa_.clic(*entrada);
  EXPECT_LE(programa_.esperar(mostrando(*guardada, true)), kTolerancia) << "the kept board";

  // Unchanged since it was opened: closing writes nothing more.
  ASSERT_TRUE(platform::window::testing::request_close(programa_.ventana()));
  EXPECT_EQ(programa_.fin(60s), 0);
  // Counts directory entries: the one kept board. A second copy written on closing would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(cajon()), fs::directory_iterator{}), 1);
}
}  // namespace
}  // namespace tolvane_app::prueba
