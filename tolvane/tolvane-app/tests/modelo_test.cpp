/*
 * Builds start-up models from arguments, board files and environment variables, and checks the
 * title, replica, path, view and status line each one begins with. Some models are then carried on
 * through a drawn stroke and a save, to see which file receives the bytes and which must stay
 * untouched. The fixture fixes the drawer and the author, so a fresh replica can be compared whole
 * with one made for author 42. The later tests cover the values a start falls back on, the demo
 * board and the colour theme.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "platform/fsutil/testing/named_pipe.hpp"
#include "tolvane_app/tema.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app::prueba {
namespace {
// Replaces whatever the file held. Binary mode and an explicit length keep every byte as given,
// including zeros and bytes that are not UTF-8.
void escribir(const fs::path& ruta, std::string_view bytes) {
  std::ofstream f(ruta, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

/// A start-up in its own drawer, with a fixed author.
class Arranque : public ::testing::Test {
 protected:
  // Declared before dir_, whose initializer reads this folder's path; members are built in this
  // order.
  Carpeta carpeta_;
  // The subfolder is only named here, not created, so a test can tell from its existence whether a
  // save touched the drawer.
  Entorno dir_{"TOLVANE_DIR", (carpeta_.dir() / "cajon").c_str()};
  Entorno autor_{"TOLVANE_AUTHOR", "42"};
};

TEST_F(Arranque, without_a_board_argument_the_model_is_the_empty_one) {
  // A first argument that starts with a dash names no board, and neither does the "x" that follows
  // "-v".
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"tolvane"}, {"tolvane", "-v", "x"}, {"tolvane", "--"}}) {
    const Modelo m = modelo_de_argumentos(args);
    EXPECT_EQ(m.estado, "1-7 herramientas · Ctrl+Z deshacer · F encuadra");
    EXPECT_EQ(m.replica, tolvane_core::Tolvane::nueva(42));
    EXPECT_EQ(m.titulo, "sin título");
    EXPECT_EQ(m.cajon.dir, carpeta_.dir() / "cajon");
    EXPECT_FALSE(m.ruta);
    EXPECT_EQ(m.ui, tolvane_quorvel::TolvaneUiState{});
    EXPECT_EQ(m.tema.nombre, "Ivra");
  }
}

TEST_F(Arranque, a_board_named_first_opens_fitted_and_further_arguments_are_ignored) {
  tolvane_core::Tolvane t = tolvane_core::Tolvane::nueva(1);
  t.agregar(tolvane_core::Rectangulo{.origen = {0, 0}, .tamano = {2000, 100}, .grosor = 2});
  const fs::path ruta = carpeta_ / "tablero.tolvane";
  ASSERT_TRUE(tolvane_store::guardar(ruta, "el tablero", t));
  const Modelo m = modelo_de_argumentos({"tolvane", ruta.string(), "otra"});
  EXPECT_EQ(m.titulo, "el tablero");
  EXPECT_EQ(m.replica.doc, t.doc);
  // The file was saved from a replica of author 1, yet the opened one draws as 42: the elements
  // come from the file, the author from this start.
  EXPECT_EQ(m.replica.autor, 42U);
  EXPECT_EQ(m.ruta, ruta);
  EXPECT_FALSE(m.sucio);
  EXPECT_EQ(m.estado, "1-7 herramientas · Ctrl+Z deshacer · F encuadra");
  // The board is 2000 wide and only 100 high, so the width decides the zoom: 1020 / 2000 = 0.51.
  // The rectangle's line thickness of 2 does not enter into it.
  EXPECT_FLOAT_EQ(m.ui.vista.zoom, (1100.0F - 80) / 2000);
}

TEST_F(Arranque, an_empty_board_opened_at_start_keeps_the_initial_view) {
  const fs::path ruta = carpeta_ / "vacio.tolvane";
  ASSERT_TRUE(tolvane_store::guardar(ruta, "vacío", tolvane_core::Tolvane::nueva(1)));
  // An empty board has no extent to fit, so the view must stay at its default instead of being
  // computed from nothing.
  EXPECT_EQ(modelo_con_archivo(ruta).ui.vista, tolvane_quorvel::Vista{});
}

TEST_F(Arranque, a_board_file_that_cannot_be_read_gives_the_empty_board_and_is_never_written) {
  tolvane_core::Tolvane t = tolvane_core::Tolvane::nueva(1);
  t.agregar(tolvane_core::Flecha{.desde = {0, 0}, .hasta = {100, 100}, .grosor = 2});
  // The file is put together by hand, mark first and then the encoded body, so that it can be cut
  // short or given another version below.
  std::string bueno(tolvane_store::kMarca.begin(), tolvane_store::kMarca.end());
  const auto cuerpo = tolvane_store::Archivo{.titulo = "t", .doc = t.doc}.a_bytes();
  bueno.append(cuerpo.begin(), cuerpo.end());
  // Only the version differs from a good file, so the version alone can be the reason for the
  // refusal.
  auto futuro = tolvane_store::Archivo{.version = 7, .titulo = "t", .doc = t.doc}.a_bytes();
  std::string de_otra_version(tolvane_store::kMarca.begin(), tolvane_store::kMarca.end());
  de_otra_version.append(futuro.begin(), futuro.end());

  const fs::path tubo = carpeta_ / "tubo";
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(tubo));
  fs::create_directories(carpeta_ / "carpeta");
  // The error is compared as a prefix, because what follows "io: " is left open. The rows without
  // bytes are already on disk as a directory and a pipe, and must not be written to.
  const struct {
    const char* caso;
    fs::path ruta;
    std::optional<std::string> bytes;
    std::string error;
  } casos[] = {
      {"a directory", carpeta_ / "carpeta", std::nullopt, "io: "},
      {"a named pipe", tubo, std::nullopt, "io: "},
      {"truncated", carpeta_ / "corto.tolvane", bueno.substr(0, bueno.size() - 3),
       "el archivo no es una tolvane (o está corrupto)"},
      {"a future version", carpeta_ / "futuro.tolvane", de_otra_version,
       "formato versión 7, esta build entiende hasta la 1"},
      {"not a board", carpeta_ / "notas.txt", std::string("\xff\xfe hola, no soy un tablero"),
       "el archivo no es una tolvane (o está corrupto)"},
      {"empty", carpeta_ / "vacio.tolvane", std::string(), "el archivo no es una tolvane (o está corrupto)"},
  };
  for (const auto& c : casos) {
    if (c.bytes) escribir(c.ruta, *c.bytes);
    bool volvio = true;
    Modelo m;
    if (c.ruta == tubo) {
      // Opening a pipe for reading normally blocks until someone opens the other end to write. The
      // helper reports whether the call came back by itself, so a blocking open fails the test
      // instead of hanging it.
      volvio = platform::fsutil::testing::returns_unblocked(tubo, O_WRONLY, [&] { m = modelo_con_archivo(c.ruta); });
    } else {
      m = modelo_con_archivo(c.ruta);
    }
    ASSERT_TRUE(volvio) << c.caso;
    const std::string esperado = "no se pudo abrir " + c.ruta.string() + ": " + c.error;
    EXPECT_TRUE(m.estado.starts_with(esperado)) << c.caso << ": " << m.estado;
    EXPECT_EQ(m.replica, tolvane_core::Tolvane::nueva(42)) << c.caso;
    EXPECT_EQ(m.titulo, "sin título");
    EXPECT_FALSE(m.ruta);

    // Drawing and saving goes to the drawer, never over the file that failed.
    m = con(std::move(m), trazo(100, 100, 10, 0));
    m = con(std::move(m), {msg::Guardar{}});
    ASSERT_TRUE(m.ruta) << m.estado;
    EXPECT_EQ(m.ruta->parent_path(), carpeta_.dir() / "cajon");
    // The directory and the pipe have no contents to compare.
    if (c.bytes) {
      EXPECT_EQ(leer(c.ruta), *c.bytes) << c.caso;
    }
  }
}

TEST_F(Arranque, a_board_named_first_that_does_not_exist_is_a_new_one_that_saving_writes_there) {
  const fs::path ruta = carpeta_ / "plan nuevo.tolvane";
  Modelo m = modelo_de_argumentos({"tolvane", ruta.string()});
  EXPECT_EQ(m.estado, ruta.string() + " es nueva: «guardar» la escribe ahí");
  EXPECT_EQ(m.titulo, "plan nuevo");
  EXPECT_EQ(m.ruta, ruta);
  EXPECT_EQ(m.replica, tolvane_core::Tolvane::nueva(42));
  EXPECT_FALSE(m.sucio);
  EXPECT_FALSE(fs::exists(ruta)) << "nothing is written before a save";

  m = con(std::move(m), trazo(100, 100, 10, 0));
  m = con(std::move(m), {msg::Guardar{}});
  EXPECT_EQ(m.estado, "guardada en " + ruta.string());
  // Read back from disk, so the title taken from the file name and the drawn stroke are checked as
  // stored, not just as held in the model.
  const auto guardada = tolvane_store::abrir(ruta, 1);
  ASSERT_TRUE(guardada);
  EXPECT_EQ(guardada->titulo, "plan nuevo");
  EXPECT_EQ(guardada->tolvane.doc, m.replica.doc);
  // The save went to the named path, so the drawer was not even created.
  EXPECT_FALSE(fs::exists(carpeta_ / "cajon"));
}

// A save lists the drawer again, and only the board it wrote is read: another board whose file
// keeps its size and time is listed as it was, even after its bytes turned to ones that do not open.
TEST_F(Arranque, a_save_lists_the_drawer_again_reading_only_what_changed) {
  const fs::path otro = carpeta_.dir() / "cajon" / "otro.tolvane";
  fs::create_directories(otro.parent_path());
  ASSERT_TRUE(tolvane_store::guardar(otro, "el otro", tolvane_core::Tolvane::nueva(1)));
  Modelo m = modelo_de_argumentos({"tolvane"});
  EXPECT_TRUE(m.fichas.empty()) << "the drawer is listed off the UI thread";
  m = listada(std::move(m));
  ASSERT_EQ(m.fichas.size(), 1U);
  EXPECT_EQ(m.fichas[0].titulo, "el otro");

  struct stat antes {};
  ASSERT_EQ(::stat(otro.c_str(), &antes), 0);
  // The same number of bytes, all 0xff: the size stays and the board is gone.
  escribir(otro, std::string(static_cast<std::size_t>(antes.st_size), '\xff'));
  const std::array<timespec, 2> tiempos{antes.st_atim, antes.st_mtim};
  // Writing moved the modification time, so both times are put back to the nanosecond. Without
  // this the file would count as changed and be read again.
  ASSERT_EQ(::utimensat(AT_FDCWD, otro.c_str(), tiempos.data(), 0), 0);
  // Proves that the new bytes do not open as a board, so "el otro" in the list after the save can
  // only come from the earlier listing.
  ASSERT_TRUE(m.cajon.listar().empty()) << "read afresh, the file is no board";

  m = con(std::move(m), trazo(100, 100, 10, 0));
  m = con(std::move(m), {msg::Guardar{}});
  ASSERT_TRUE(m.ruta) << m.estado;
  std::vector<std::string> titulos;
  for (const auto& f : m.fichas) titulos.push_back(f.titulo);
  // The order of the list is not what is tested here, so the titles are sorted before comparing.
  std::ranges::sort(titulos);
  EXPECT_EQ(titulos, (std::vector<std::string>{"el otro", "sin título"}));
}

TEST_F(Arranque, an_empty_first_argument_is_opened_as_an_empty_path) {
  // An empty argument still counts as a named board, unlike a missing one. It is reported as a
  // failure and not taken for a new board, so no path is kept for saving.
  const Modelo m = modelo_de_argumentos({"tolvane", ""});
  EXPECT_TRUE(m.estado.starts_with("no se pudo abrir : io: ")) << m.estado;
  EXPECT_FALSE(m.ruta);
}

TEST_F(Arranque, an_undecodable_path_is_shown_with_replacement_characters) {
  // The byte 0xff never occurs in UTF-8, yet a Linux file name may hold it. The directory exists
  // and fails to open; the second path does not exist and becomes a new board, whose title needs
  // the same replacement.
  fs::create_directories(carpeta_ / "mal\xff");
  const Modelo m = modelo_con_archivo(carpeta_ / "mal\xff");
  EXPECT_NE(m.estado.find("mal\uFFFD: io: "), std::string::npos) << m.estado;
  const Modelo nueva = modelo_con_archivo(carpeta_ / "mal\xff.tolvane");
  EXPECT_NE(nueva.estado.find("mal\uFFFD.tolvane es nueva"), std::string::npos) << nueva.estado;
  EXPECT_EQ(nueva.titulo, "mal\uFFFD");
}

TEST(Autor, from_the_environment) {
  // One leading plus sign is accepted and nothing is trimmed: a space on either side refuses the
  // whole text. 18446744073709551615 is the largest 64-bit value, and one more is refused instead
  // of wrapping round to 0.
  const struct {
    std::string_view texto;
    std::optional<std::uint64_t> autor;
  } casos[] = {
      {"+42", 42}, {"42", 42}, {"0", 0}, {"18446744073709551615", 18446744073709551615ULL},
      {"42 ", std::nullopt}, {" 42", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"++1", std::nullopt}, {"-1", std::nullopt}, {"18446744073709551616", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(detail::autor_de_texto(c.texto), c.autor) << c.texto;
}

TEST(Autor, without_a_usable_variable_every_start_draws_a_different_odd_author) {
  // The cast gives the list one element type; a bare nullptr beside string literals would not
  // compile.
  for (const char* valor : {static_cast<const char*>(nullptr), "", "42 "}) {
    Entorno dir("TOLVANE_DIR", "/nonexistent/tolvane");
    Entorno autor("TOLVANE_AUTHOR", valor);
    const auto a = modelo_inicial().replica.autor;
    const auto b = modelo_inicial().replica.autor;
    // Both draws must be odd as well as different, so an author drawn at random can never equal an
    // even one set by hand, such as 42.
    EXPECT_EQ(a % 2, 1U);
    EXPECT_EQ(b % 2, 1U);
    EXPECT_NE(a, b);
  }
}

TEST(Cajon, a_drawer_that_cannot_be_located_is_the_current_directory) {
  // With all three variables gone there is no base folder left to build a drawer path from. The
  // start goes on with "." and the usual status line, without an error.
  Entorno dir("TOLVANE_DIR", nullptr);
  Entorno xdg("XDG_DATA_HOME", nullptr);
  Entorno home("HOME", nullptr);
  const Modelo m = modelo_inicial();
  EXPECT_EQ(m.cajon.dir, fs::path("."));
  EXPECT_EQ(m.estado, "1-7 herramientas · Ctrl+Z deshacer · F encuadra");
}

TEST(NombreLocal, prefers_tolvane_name_then_user) {
  // The rows below keep pointers into this string, so it has to outlive them.
  const std::string largo(100, 'a');
  const struct {
    const char* nombre;
    const char* usuario;
    std::string esperado;
  } casos[] = {{"ana", "root", "ana"}, {"", "root", ""}, {nullptr, "root", "root"}, {nullptr, nullptr, "alguien"},
               {"\xff", "root", "root"}, {nullptr, "\xff", "alguien"},
               // A pointer label shows no more than 64 characters; the name sent is no longer.
               {largo.c_str(), "root", std::string(64, 'a')}, {nullptr, largo.c_str(), std::string(64, 'a')}};
  // An empty TOLVANE_NAME is a choice and is kept, while an unset or undecodable one falls through
  // to USER, and from there to "alguien". The cut to 64 characters applies to whichever variable
  // supplied the name.
  for (const auto& c : casos) {
    Entorno n("TOLVANE_NAME", c.nombre);
    Entorno u("USER", c.usuario);
    EXPECT_EQ(nombre_local(), c.esperado);
  }
}

TEST(Demo, holds_the_parabola_its_tangent_and_a_stroke) {
  Entorno dir("TOLVANE_DIR", "/nonexistent/tolvane");
  const Modelo m = modelo_demo();
  EXPECT_EQ(m.titulo, "la parábola y su tangente");
  // The demo has a drawer of its own, whatever TOLVANE_DIR says.
  EXPECT_EQ(m.cajon.dir.filename(), "tolvane-demo");
  EXPECT_TRUE(m.fichas.empty());
  const auto elementos = m.replica.elementos();
  ASSERT_EQ(elementos.size(), 7U);
  // The order of the elements matters here: the title is the first and the stroke the last of the
  // seven. std::get throws if the element is of another kind, which fails the test too.
  EXPECT_EQ(std::get<tolvane_core::Texto>(elementos[0]).texto, "la parábola y su tangente");
  EXPECT_EQ(std::get<tolvane_core::Trazo>(elementos[6]).color, (tolvane_core::Color{214, 166, 66, 255}));
}

TEST(Tema, ivra_has_its_sixteen_colours) {
  const Tema t = tema_ivra();
  EXPECT_EQ(t.nombre, "Ivra");
  // The first, a middle and the last entry are sampled, so a table shifted by one place would
  // show.
  EXPECT_EQ(t[0], Color::rgba8(20, 19, 17));
  EXPECT_EQ(t[9], Color::rgba8(232, 230, 224));
  EXPECT_EQ(t[15], Color::rgba8(43, 217, 166));
}
}  // namespace
}  // namespace tolvane_app::prueba
