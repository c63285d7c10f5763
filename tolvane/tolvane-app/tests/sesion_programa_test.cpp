// Whiteboards sharing a board live: real programs side by side on one private X server, each with its
// own drawer and signing seed, joined through their join fields over loopback.

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "otro_peer.hpp"
#include "platform/window/testing/x_server.hpp"
#include "platform/window/testing/x_window.hpp"
#include "programa.hpp"
#include "tolvane_net/tolvane_node.hpp"

namespace tolvane_app::prueba {
namespace {
/// The canvas beside an open side panel.
constexpr Region kLienzo{.x1 = kPanel};
constexpr Region kLateral{.x0 = kPanel};
constexpr const char* kCampoUnion = "/ip4/…/tcp/…/p2p/…";
constexpr tolvane_core::Color kTintaPresencia{200, 200, 200, 255};

/// One whiteboard of the session and what the test knows it shows.
struct Lado {
  Lado(const char* nombre_, int columna_, fs::path dir) : nombre(nombre_), columna(columna_), programa(std::move(dir)) {}

  const char* nombre;
  int columna;  ///< where its window stands on the screen, in window widths
  Instancia programa;
  std::string direccion{};  ///< its session's address once open
  std::size_t pares = 0;
  std::vector<Mano> manos{};

  /// Its window for a board, with the session panel open.
  Modelo mostrando(const tolvane_core::Tolvane& tablero, std::string estado = "") const {
    Modelo m = modelo_en(".");
    m.replica = tablero;
    m.panel = Lateral::Sesion;
    m.presencias = manos;
    if (!direccion.empty()) {
      m.sesion.emplace(Sesion{
          .mandos = platform::channel::make_channel<Mando>().first, .direccion = direccion, .pares = pares});
    }
    if (!estado.empty()) m.estado = std::move(estado);
    return m;
  }
};

tolvane_net::Presencia mano(const char* nombre, int x, int y) {
  return {.nombre = nombre,
          .x = static_cast<float>(x),
          .y = static_cast<float>(y - kArriba),
          .color = {kTintaPresencia.r, kTintaPresencia.g, kTintaPresencia.b, kTintaPresencia.a},
          .dibujando = false};
}

/// The window pixels around a pointer marker at window point (x, y): the dot and the name beside it.
Region alrededor(int x, int y) { return {.x0 = x - 10, .y0 = y - 12, .x1 = x + 60, .y1 = y + 12}; }

class SesionEnVentanas : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("RED_AISLADA")) GTEST_SKIP() << "listens on every interface: runs in its own network namespace";
    if (const auto why = platform::window::testing::ensure_display(3 * kAncho, kAlto); !why.empty()) GTEST_SKIP() << why;
    for (const char* tool : {"xdotool", "import"}) {
      if (!platform::window::testing::have_tool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::istringstream pantalla(platform::window::testing::output_of("xdotool getdisplaygeometry"));
    int ancho = 0;
    pantalla >> ancho;
    if (ancho < 3 * kAncho) GTEST_SKIP() << "the display is too narrow for three windows side by side";
  }
  void TearDown() override {
    if (!HasFailure()) return;
    for (const Lado* l : {&a_, &b_, &c_}) std::cerr << l->nombre << "'s standard error:\n" << l->programa.errores() << '\n';
  }

  /// Starts a side with its own seed, author and name, and puts its window in its column.
  void iniciar(Lado& l, const char* semilla, const char* autor) {
    l.programa.iniciar({}, {{"TOLVANE_SEED", std::string(64 / 2, semilla[0]) + std::string(64 / 2, semilla[1])},
                                    {"TOLVANE_AUTHOR", autor},
                                    {"TOLVANE_NAME", l.nombre},
                                    {"PENDREL_NO_MDNS", "1"}});
    if (::testing::Test::HasFatalFailure()) return;
    const std::string x = std::to_string(l.columna * kAncho);
    l.programa.xdo("windowmove " + l.programa.ventana() + " " + x + " 0");
    const auto hasta = std::chrono::steady_clock::now() + 60s;
    while (platform::window::testing::output_of("xdotool getwindowgeometry " + l.programa.ventana())
               .find("Position: " + x + ",0") == std::string::npos) {
      ASSERT_LT(std::chrono::steady_clock::now(), hasta) << l.nombre << "'s window never moved";
      std::this_thread::sleep_for(50ms);
    }
    l.direccion.clear();
    l.pares = 0;
    l.manos.clear();
    // Input is sent only to a window that shows its first frame where it now stands.
    ASSERT_LE(l.programa.esperar(modelo_en("."), Region{.y0 = 0}), kTolerancia) << l.nombre << "'s first frame";
  }

  /// Opens the side's session from the toolbar and waits for its address in the panel of its
  /// window, still empty: the panel grows as the address comes, so a click sent before it shows
  /// may find the join field somewhere else.
  void compartir(Lado& l, std::size_t sesion = 0) {
    const auto boton = centro(modelo_en("."), [](const Nodo& n) { return etiquetada(n, "compartir"); });
    ASSERT_TRUE(boton);
    l.programa.clic(*boton);
    const auto direccion = l.programa.esperar_linea("tolvane: sesión abierta en ", sesion);
    ASSERT_TRUE(direccion) << l.nombre << " never opened its session";
    EXPECT_TRUE(direccion->starts_with("/ip4/127.0.0.1/tcp/")) << *direccion;
    l.direccion = *direccion;
    ASSERT_LE(l.programa.esperar(l.mostrando({}), kLateral), kTolerancia) << l.nombre << "'s address in its panel";
  }

  /// Types an address into the side's join field and presses Return.
  void unir(Lado& l, const std::string& direccion, const tolvane_core::Tolvane& tablero) {
    const auto campo = centro(l.mostrando(tablero), [](const Nodo& n) { return n.text && n.text->text == kCampoUnion; });
    ASSERT_TRUE(campo);
    l.programa.clic(*campo);
    l.programa.escribir(direccion);
    l.programa.teclas("Return");
    ++l.pares;
  }

  /// Copies the side's own address out of its window as a person does: a click on the address box,
  /// which selects all of it, and Ctrl+C; the clipboard then holds it exactly.
  void copiar_direccion(Lado& l) {
    const auto caja = centro(l.mostrando({}), [&](const Nodo& n) { return n.text && n.text->text == l.direccion; });
    ASSERT_TRUE(caja);
    l.programa.clic(*caja);
    l.programa.teclas("ctrl+c");
    const auto hasta = std::chrono::steady_clock::now() + 60s;
    std::string copiada;
    while (std::chrono::steady_clock::now() < hasta) {
      copiada = platform::window::testing::output_of("timeout 10 xclip -o -selection clipboard 2>/dev/null");
      if (copiada == l.direccion) return;
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << l.nombre << "'s address never reached the clipboard; it holds \"" << copiada << '"';
  }

  /// Pastes the clipboard into the side's join field with Ctrl+V and joins with Return: keys reach
  /// the field in order, so the join comes after the paste, however long the clipboard's owner takes.
  void pegar_y_unirme(Lado& l, const tolvane_core::Tolvane& tablero) {
    const auto campo = centro(l.mostrando(tablero), [](const Nodo& n) { return n.text && n.text->text == kCampoUnion; });
    ASSERT_TRUE(campo);
    l.programa.clic(*campo);
    l.programa.teclas("ctrl+v Return");
  }

  /// Saves the side's board from the toolbar button.
  void guardar(Lado& l) {
    const auto boton = centro(modelo_en("."), [](const Nodo& n) { return etiquetada(n, "guardar"); });
    ASSERT_TRUE(boton);
    l.programa.clic(*boton);
  }

  /// Saves both sides until their files are the same, with `elementos` elements; that board.
  std::optional<tolvane_store::Abierta> convergido(Lado& x, Lado& y, std::size_t elementos) {
    const auto hasta = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < hasta && x.programa.vivo() && y.programa.vivo()) {
      guardar(x);
      guardar(y);
      std::this_thread::sleep_for(200ms);
      // Each save replaces its file whole; a save between these reads only means another round.
      const std::string bytes = leer(x.programa.sin_titulo());
      if (bytes.empty() || leer(y.programa.sin_titulo()) != bytes) continue;
      auto tablero = tolvane_store::abrir(x.programa.sin_titulo(), 1);
      if (tablero && tablero->tolvane.doc.len() == elementos && leer(x.programa.sin_titulo()) == bytes) return std::move(*tablero);
    }
    for (const Lado* l : {&x, &y}) {
      const auto tablero = tolvane_store::abrir(l->programa.sin_titulo(), 1);
      std::cerr << l->nombre << "'s last save holds " << (tablero ? tablero->tolvane.doc.len() : 0) << " elements\n";
    }
    return std::nullopt;
  }

  Carpeta carpeta_;
  Lado a_{"ana", 0, carpeta_.dir() / "a"};
  Lado b_{"bea", 1, carpeta_.dir() / "b"};
  Lado c_{"ciro", 2, carpeta_.dir() / "c"};
};

/// Between strokes the pointers rest here on the canvases, away from every stroke: A's and B's.
constexpr std::pair<int, int> kReposo{850, 650};
constexpr std::pair<int, int> kPunteroB{900, 450};

/// A pen stroke from (x + 200, y) to (x, y). Pointer markers may stand at either end of it, to their
/// right: presences reach a peer in no fixed order, so the last one to arrive need not be the last sent.
void trazar(Lado& l, int x, int y) {
  // A person takes a moment to go from one window to another. Without it, a press could reach the
  // window before the other program has read the release of its last stroke, and the window
  // system still gives the pointer to the program that took it for that drag.
  std::this_thread::sleep_for(300ms);
  // Into the window first: a pointer that jumps in from another window and presses at once is not
  // yet known to be there when the press arrives.
  l.programa.mover({x + 210, y});
  l.programa.arrastrar({{x + 200, y}, {x + 100, y + 20}, {x, y}});
}

/// The strokes from x to x + 200 between rows y0 and y1, but for where a marker at an end may stand.
Region sin_marcas(int x, int y0, int y1) { return {.x0 = x + 50, .y0 = y0, .x1 = x + 198, .y1 = y1}; }

/// The columns of strokes at x = 100 and x = 450.
std::vector<Region> columnas(int y0, int y1) { return {sin_marcas(100, y0, y1), sin_marcas(450, y0, y1)}; }

TEST_F(SesionEnVentanas, two_whiteboards_share_strokes_and_pointers_survive_a_crash_and_leave_a_third_alone) {
  iniciar(a_, "12", "5");
  if (HasFatalFailure()) return;
  iniciar(b_, "34", "7");
  if (HasFatalFailure()) return;
  iniciar(c_, "56", "9");
  if (HasFatalFailure()) return;
  const tolvane_core::Tolvane vacia;

  // A opens a session and shows its address; B joins it, and A joins B back.
  compartir(a_);
  if (HasFatalFailure()) return;
  compartir(b_);
  if (HasFatalFailure()) return;
  compartir(c_);
  if (HasFatalFailure()) return;
  unir(b_, a_.direccion, vacia);
  ASSERT_LE(b_.programa.esperar(b_.mostrando(vacia, "compartiendo con " + a_.direccion), kEstado), kTolerancia);
  unir(a_, b_.direccion, vacia);
  if (HasFatalFailure()) return;

  // Strokes drawn in A appear in B's window and in B's saved board.
  trazar(a_, 100, 150);
  trazar(a_, 100, 250);
  a_.programa.mover(kReposo);
  guardar(a_);
  const auto de_a = esperar_archivo(a_.programa.sin_titulo());
  ASSERT_TRUE(de_a);
  ASSERT_EQ(de_a->tolvane.doc.len(), 2U);
  EXPECT_LE(b_.programa.esperar(b_.mostrando(de_a->tolvane), columnas(100, 330)), kTolerancia) << "A's strokes in B";
  guardar(b_);
  const auto de_b = esperar_archivo(b_.programa.sin_titulo(), [&](const auto& t) { return t.tolvane.doc == de_a->tolvane.doc; });
  EXPECT_TRUE(de_b) << "B saved A's strokes";

  // B's pointer marker appears in A.
  b_.programa.mover(kPunteroB);
  a_.manos = {Mano{.presencia = mano("bea", kPunteroB.first, kPunteroB.second)}};
  EXPECT_LE(a_.programa.esperar(a_.mostrando(de_a->tolvane), alrededor(kPunteroB.first, kPunteroB.second)), kTolerancia)
      << "B's pointer in A";

  // Strokes drawn on both sides before either has heard of the other's converge.
  trazar(a_, 100, 400);
  trazar(b_, 100, 500);
  trazar(a_, 450, 150);
  trazar(b_, 450, 250);
  a_.programa.mover(kReposo);
  b_.programa.mover(kPunteroB);
  const auto juntos = convergido(a_, b_, 6);
  ASSERT_TRUE(juntos) << "the saved boards never became the same";
  EXPECT_LE(a_.programa.esperar(a_.mostrando(juntos->tolvane), columnas(100, 560)), kTolerancia) << "the joint board in A";
  EXPECT_LE(b_.programa.esperar(b_.mostrando(juntos->tolvane), columnas(100, 560)), kTolerancia) << "the joint board in B";

  // With B killed, A goes on drawing and saving.
  b_.programa.matar();
  trazar(a_, 100, 600);
  a_.programa.mover(kReposo);
  guardar(a_);
  const auto sola = esperar_archivo(a_.programa.sin_titulo(), [](const auto& t) { return t.tolvane.doc.len() == 7; });
  ASSERT_TRUE(sola) << "A saved after B was gone";
  EXPECT_LE(a_.programa.esperar(a_.mostrando(sola->tolvane), columnas(560, 660)), kTolerancia);

  // Join addresses that do not parse or name nobody are reported, and the board keeps working.
  const auto invalida = tolvane_net::peer_de_addr("hola");
  ASSERT_FALSE(invalida);
  unir(a_, "hola", sola->tolvane);
  EXPECT_LE(a_.programa.esperar(a_.mostrando(sola->tolvane, fmt::format("dirección inválida: {}", invalida.error())),
                                kEstado),
            kTolerancia)
      << "the reason an address does not parse";
  const std::string nadie_id = otro_peer();
  const std::string nadie = fmt::format("/ip4/127.0.0.1/tcp/1/p2p/{}", nadie_id);
  unir(a_, nadie, sola->tolvane);
  const std::string sin_llegar =
      fmt::format("no se pudo llegar a {}: abrir stream: i/o error: connect {}: Connection refused", nadie, nadie);
  EXPECT_LE(a_.programa.esperar(a_.mostrando(sola->tolvane, sin_llegar), kEstado), kTolerancia)
      << "the reason a peer nobody runs cannot be reached";
  trazar(a_, 450, 600);
  a_.programa.mover(kReposo);
  guardar(a_);
  const auto despues = esperar_archivo(a_.programa.sin_titulo(), [](const auto& t) { return t.tolvane.doc.len() == 8; });
  ASSERT_TRUE(despues) << "A drew and saved after the bad addresses";

  // B started again on an empty board rejoins, catches up, and its next stroke takes nothing of A's.
  // Its old save goes, so that its first save takes the same name again.
  fs::remove(b_.programa.sin_titulo());
  iniciar(b_, "34", "7");
  if (HasFatalFailure()) return;
  compartir(b_, 1);
  if (HasFatalFailure()) return;
  unir(b_, a_.direccion, vacia);
  unir(a_, b_.direccion, despues->tolvane);
  EXPECT_LE(b_.programa.esperar(b_.mostrando(despues->tolvane), columnas(100, 660)), kTolerancia) << "B caught up";
  trazar(b_, 660, 150);
  b_.programa.mover(kPunteroB);
  const auto final_ = convergido(a_, b_, 9);
  ASSERT_TRUE(final_) << "the boards never converged after B rejoined";
  auto regiones = columnas(100, 660);
  regiones.push_back(sin_marcas(660, 100, 200));
  EXPECT_LE(a_.programa.esperar(a_.mostrando(final_->tolvane), regiones), kTolerancia) << "B's new stroke in A";

  // The third whiteboard, never joined, received nothing.
  EXPECT_LE(c_.programa.esperar(c_.mostrando(vacia), kLienzo), kTolerancia) << "C's canvas stayed empty";
  guardar(c_);
  const auto de_c = esperar_archivo(c_.programa.sin_titulo());
  ASSERT_TRUE(de_c);
  EXPECT_EQ(de_c->tolvane.doc.len(), 0U);

  for (Lado* l : {&a_, &b_, &c_}) {
    SCOPED_TRACE(l->nombre);
    ASSERT_TRUE(platform::window::testing::request_close(l->programa.ventana()));
    EXPECT_EQ(l->programa.fin(60s), 0);
  }
}

/// The address text of a side's window as laid out: the rectangle its view gets and the lines it
/// takes there.
struct DireccionMostrada {
  quorvel_layout::Rect caja{};
  platform::textlayout::Layout lineas{};
};
std::optional<DireccionMostrada> direccion_mostrada(const Modelo& m) {
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), kAncho, kAlto, typesetter());
  for (std::size_t i = 0; i < montada.mounted.nodes.size(); ++i) {
    const auto& t = montada.node(i).text;
    if (!t || t->text != m.sesion->direccion) continue;
    const auto r = montada.rect(i);
    quorvel_text::TextStyle estilo;
    estilo.size = t->size;
    estilo.align = t->align;
    estilo.line_height = t->line_height;
    estilo.weight = t->weight;
    estilo.overflow_anywhere = t->overflow_anywhere;
    return DireccionMostrada{r, typesetter().layout_inner(t->text, r.w, estilo)};
  }
  return std::nullopt;
}

TEST_F(SesionEnVentanas, an_address_copied_out_of_one_window_and_pasted_into_another_joins_them) {
  if (!platform::window::testing::have_tool("xclip")) GTEST_SKIP() << "xclip is not installed";
  iniciar(a_, "12", "5");
  if (HasFatalFailure()) return;
  iniciar(b_, "34", "7");
  if (HasFatalFailure()) return;
  const tolvane_core::Tolvane vacia;

  // A's panel shows every character of its address, wrapped inside the panel.
  compartir(a_);
  if (HasFatalFailure()) return;
  const auto mostrada = direccion_mostrada(a_.mostrando(vacia));
  ASSERT_TRUE(mostrada);
  EXPECT_GE(mostrada->caja.x, kPanel);
  EXPECT_LE(mostrada->caja.x + mostrada->caja.w, kAncho);
  EXPECT_GE(mostrada->lineas.lines().size(), 2U) << "a 300-pixel panel takes more than one line for it";
  // Within a pixel: the box's width is rounded to whole pixels, the lines' is not.
  EXPECT_LE(mostrada->lineas.width(), mostrada->caja.w + 1);
  EXPECT_LE(mostrada->lineas.height(), mostrada->caja.h + 1);

  // B pastes A's address into its join field; A pastes B's into its own.
  copiar_direccion(a_);
  compartir(b_);
  if (HasFatalFailure()) return;
  pegar_y_unirme(b_, vacia);
  if (HasFatalFailure()) return;
  ++b_.pares;
  EXPECT_LE(b_.programa.esperar(b_.mostrando(vacia, "compartiendo con " + a_.direccion), kEstado), kTolerancia)
      << "B joined A's address";
  copiar_direccion(b_);
  if (HasFatalFailure()) return;
  pegar_y_unirme(a_, vacia);
  if (HasFatalFailure()) return;
  ++a_.pares;
  EXPECT_LE(a_.programa.esperar(a_.mostrando(vacia, "compartiendo con " + b_.direccion), kEstado), kTolerancia)
      << "A joined B's address";

  // A stroke drawn in each shows in the other's window.
  trazar(a_, 100, 150);
  a_.programa.mover(kReposo);
  trazar(b_, 100, 300);
  b_.programa.mover(kPunteroB);
  const auto juntos = convergido(a_, b_, 2);
  ASSERT_TRUE(juntos) << "the saved boards never became the same";
  const std::vector<Region> trazos{sin_marcas(100, 130, 330)};
  EXPECT_LE(a_.programa.esperar(a_.mostrando(juntos->tolvane), trazos), kTolerancia) << "B's stroke in A";
  EXPECT_LE(b_.programa.esperar(b_.mostrando(juntos->tolvane), trazos), kTolerancia) << "A's stroke in B";

  // Far more than any address on the clipboard pastes as one bounded line, which the join refuses as
  // an address. (SDL gives up on a megabyte from another program, which then pastes nothing.)
  ASSERT_EQ(std::system("head -c 65536 /dev/zero | tr '\\0' a | xclip -selection clipboard"), 0);
  pegar_y_unirme(b_, juntos->tolvane);
  // A paste keeps at most 4096 bytes.
  const std::string pegada(4096, 'a');
  const auto invalida = tolvane_net::peer_de_addr(pegada);
  ASSERT_FALSE(invalida);
  EXPECT_LE(b_.programa.esperar(b_.mostrando(juntos->tolvane, fmt::format("dirección inválida: {}", invalida.error())),
                                kEstado),
            kTolerancia)
      << "the long paste refused as an address";
  EXPECT_TRUE(b_.programa.vivo());

  for (Lado* l : {&a_, &b_}) {
    SCOPED_TRACE(l->nombre);
    ASSERT_TRUE(platform::window::testing::request_close(l->programa.ventana()));
    EXPECT_EQ(l->programa.fin(60s), 0);
  }
}
}  // namespace
/// The soft and hard limits on open files of a running process, from its /proc entry.
std::pair<std::string, std::string> limite_de_archivos(int pid) {
  std::istringstream limites(leer(fs::path("/proc") / std::to_string(pid) / "limits"));
  for (std::string linea; std::getline(limites, linea);) {
    if (!linea.starts_with("Max open files")) continue;
    std::istringstream campos(linea.substr(std::string_view("Max open files").size()));
    std::pair<std::string, std::string> limite;
    campos >> limite.first >> limite.second;
    return limite;
  }
  return {};
}

/// The port of a loopback address text "/ip4/127.0.0.1/tcp/<port>/p2p/<id>".
std::uint16_t puerto_de(const std::string& direccion) {
  const auto desde = direccion.find("/tcp/") + 5;
  return static_cast<std::uint16_t>(std::stoi(direccion.substr(desde, direccion.find('/', desde) - desde)));
}

// More silent connections than the program may hold descriptors, from one address: the program
// takes every descriptor it is allowed, saving still works, and another whiteboard still joins.
TEST_F(SesionEnVentanas, a_flood_of_silent_connections_leaves_saving_and_joining_working) {
  constexpr int kSilenciosas = 1010;
  rlimit propio{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &propio), 0);
  if (propio.rlim_max < kSilenciosas + 200) GTEST_SKIP() << "the flood needs more descriptors than this process may have";
  propio.rlim_cur = propio.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &propio), 0);

  a_.programa.envoltura = {"/usr/bin/prlimit", "--nofile=512:1024"};
  iniciar(a_, "12", "5");
  if (HasFatalFailure()) return;
  iniciar(b_, "34", "7");
  if (HasFatalFailure()) return;
  EXPECT_EQ(limite_de_archivos(a_.programa.pid()), (std::pair<std::string, std::string>{"1024", "1024"}));
  compartir(a_);
  if (HasFatalFailure()) return;
  compartir(b_);
  if (HasFatalFailure()) return;
  trazar(a_, 100, 150);
  a_.programa.mover(kReposo);

  asio::io_context io;
  std::vector<asio::ip::tcp::socket> silenciosas;
  const asio::ip::tcp::endpoint destino(asio::ip::address_v4::loopback(), puerto_de(a_.direccion));
  for (int i = 0; i < kSilenciosas; ++i) {
    asio::ip::tcp::socket s(io);
    std::error_code ec;
    s.open(asio::ip::tcp::v4(), ec);
    if (!ec) s.bind({asio::ip::make_address_v4("127.0.0.2"), 0}, ec);
    if (!ec) s.connect(destino, ec);
    ASSERT_FALSE(ec) << "connection " << i << ": " << ec.message();
    silenciosas.push_back(std::move(s));
  }

  guardar(a_);
  const auto guardada = esperar_archivo(a_.programa.sin_titulo(), [](const auto& t) { return t.tolvane.doc.len() == 1; });
  ASSERT_TRUE(guardada) << "A could not save under the flood";

  const auto desde = std::chrono::steady_clock::now();
  unir(b_, a_.direccion, tolvane_core::Tolvane{});
  // A side merges only what comes from peers it joined itself.
  unir(a_, b_.direccion, guardada->tolvane);
  trazar(b_, 100, 400);
  b_.programa.mover(kPunteroB);
  // A saves until its file holds B's stroke too.
  bool con_b = false;
  const auto hasta = desde + 60s;
  while (!con_b && std::chrono::steady_clock::now() < hasta && a_.programa.vivo()) {
    guardar(a_);
    std::this_thread::sleep_for(200ms);
    const auto t = tolvane_store::abrir(a_.programa.sin_titulo(), 1);
    con_b = t && t->tolvane.doc.len() == 2;
  }
  EXPECT_TRUE(con_b) << "B's stroke never reached A under the flood";
  std::cout << "join, stroke and save under " << kSilenciosas << " silent connections: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - desde).count()
            << " ms\n";
  for (Lado* l : {&a_, &b_}) {
    SCOPED_TRACE(l->nombre);
    ASSERT_TRUE(platform::window::testing::request_close(l->programa.ventana()));
    EXPECT_EQ(l->programa.fin(60s), 0);
  }
}
}  // namespace tolvane_app::prueba
