/*
 * Checks the drawer, which is a directory of boards, and the catalogue that spares it repeated
 * reading. The first tests cover where the drawer lies and how titles become file names; the next
 * ones save through Cajon and compare what listar returns. The Catalogo tests first let a
 * catalogue see some boards, then change the files behind its back, so that an old entry proves a
 * board was not read again and a missing one proves that it was. The last tests cover a full disk
 * and an old board with a broken title.
 */
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fsutil/testing/named_pipe.hpp"
#include "tolvane_store/archivo.hpp"
#include "tolvane_store/cajon.hpp"

namespace {
using namespace tolvane_store;
using tolvane_core::Tolvane;
namespace fs = std::filesystem;

// Keeps the drawer one level below the test's own directory, so that catalogue files can lie
// beside it without being listed. The directory name holds the test name and the process id, which
// keeps parallel runs apart.
class CajonEnDisco : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = fs::temp_directory_path() /
            ("tolvane-cajon-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             "-" + std::to_string(::getpid()));
    fs::remove_all(raiz_);
    fs::create_directories(raiz_);
    // The drawer is only named here, not created: the first save has to make it, and one test
    // lists it while it is missing.
    cajon_ = Cajon{.dir = raiz_ / "cajon"};
  }
  void TearDown() override { fs::remove_all(raiz_); }

  /// Boards "a", "b" and "c" of one ellipse each, in the drawer.
  std::array<fs::path, 3> a_b_c() {
    auto t = Tolvane::nueva(1);
    t.agregar(tolvane_core::Elipse{});
    const fs::path& dir = cajon_.dir;
    return {dir / guardar_nueva("a", t), dir / guardar_nueva("b", t), dir / guardar_nueva("c", t)};
  }
  /// What changes between two listings: other bytes in a that only a new reading finds, b a board
  /// of two elements now, c gone and d new, of two elements too.
  void cambiar_a_b_c(const fs::path& a, const fs::path& b, const fs::path& c);

  // Returns just the file name, which is what the naming tests compare. A failed save is recorded
  // as a test failure and gives an empty string, so the calling test carries on.
  std::string guardar_nueva(std::string_view titulo, const Tolvane& t = Tolvane::nueva(1)) {
    const auto ruta = cajon_.guardar_nueva(titulo, t);
    EXPECT_TRUE(ruta.has_value());
    return ruta ? ruta->filename().string() : "";
  }

  fs::path raiz_;
  Cajon cajon_;
};

// Every file of the directory with its content.
std::vector<std::pair<std::string, std::string>> listar_bytes(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream f(e.path(), std::ios::binary);
    out.emplace_back(e.path().filename().string(),
                     std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()));
  }
  std::ranges::sort(out);
  return out;
}

// A null pointer means the variable is not set, which is different from an empty string.
struct Entorno {
  const char* tolvane_dir;
  const char* xdg_data_home;
  const char* home;
};

void poner(const char* nombre, const char* valor) {
  // An empty string is not null, so it takes the first branch and leaves the variable set but
  // empty, as one of the cases needs.
  if (valor) {
    ::setenv(nombre, valor, 1);
  } else {
    ::unsetenv(nombre);
  }
}

// TOLVANE_DIR is the drawer itself, while the other two are bases to which a path is added. An
// empty XDG_DATA_HOME is not skipped: joining "" and "tolvane" gives the relative path "tolvane",
// even though HOME is set.
TEST(Cajon, del_usuario_follows_the_environment_in_order) {
  const struct {
    std::string_view name;
    Entorno env;
    std::optional<fs::path> want;
  } cases[] = {
      {"TOLVANE_DIR first, unchanged", {"/data/boards", "/xdg", "/home/u"}, fs::path("/data/boards")},
      {"XDG_DATA_HOME next", {nullptr, "/xdg", "/home/u"}, fs::path("/xdg/tolvane")},
      {"an empty XDG_DATA_HOME still counts", {nullptr, "", "/home/u"}, fs::path("tolvane")},
      {"HOME last", {nullptr, nullptr, "/home/usuario"}, fs::path("/home/usuario/.local/share/tolvane")},
      {"non-UTF-8 values are taken as they are", {"/tmp/\xFF", nullptr, nullptr}, fs::path("/tmp/\xFF")},
      {"nothing set", {nullptr, nullptr, nullptr}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    poner("TOLVANE_DIR", c.env.tolvane_dir);
    poner("XDG_DATA_HOME", c.env.xdg_data_home);
    poner("HOME", c.env.home);
    const auto cajon = Cajon::del_usuario();
    if (c.want) {
      ASSERT_TRUE(cajon.has_value());
      EXPECT_EQ(cajon->dir, *c.want);
    } else {
      ASSERT_FALSE(cajon.has_value());
      EXPECT_EQ(to_string(cajon.error()), "no se pudo ubicar el cajón: falta HOME/XDG_DATA_HOME");
    }
  }
}

// TOLVANE_DIR is left out even when it is set, as the first case shows. The current directory
// closes the list, so there is at least one fallback with no variable set.
TEST(Cajon, fallbacks_are_the_data_directories_that_are_set_then_the_current_one) {
  const struct {
    std::string_view name;
    Entorno env;
    std::vector<fs::path> want;
  } cases[] = {
      {"both", {"/data/boards", "/xdg", "/home/u"}, {"/xdg/tolvane", "/home/u/.local/share/tolvane", "."}},
      {"HOME only", {nullptr, nullptr, "/home/u"}, {"/home/u/.local/share/tolvane", "."}},
      {"nothing set", {nullptr, nullptr, nullptr}, {"."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    poner("TOLVANE_DIR", c.env.tolvane_dir);
    poner("XDG_DATA_HOME", c.env.xdg_data_home);
    poner("HOME", c.env.home);
    std::vector<fs::path> dirs;
    for (const auto& cajon : Cajon::respaldos()) dirs.push_back(cajon.dir);
    EXPECT_EQ(dirs, c.want);
  }
}

TEST(Cajon, slug_of_titles) {
  const struct {
    std::string_view titulo;
    std::string want;
  } cases[] = {
      {"  Física: ¿Qué es la energía?  ", "fisica-que-es-la-energia"},
      {"sin título", "sin-titulo"},
      {"???", "tolvane"},
      {" \t\u3000 ", "tolvane"},
      {"Ñandú 2024", "nandu-2024"},
      {"Über", "über"},
      {"a--b  c", "a-b-c"},
      {"-x-", "x"},
      {"x²_ç", "x²-ç"},
      {"ÁRBOL", "arbol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.titulo);
    EXPECT_EQ(slug(c.titulo), c.want);
  }
  // Shows what sanear leaves alone: the capital "Á" is neither lowercased nor folded, and the
  // space becomes a hyphen.
  EXPECT_EQ(sanear("Á-é ü"), "Á-e-ü");
}

// Each broken sequence is first repaired to U+FFFD, which is not alphanumeric and so becomes one
// hyphen. For "ab\xC3" sanear gives "ab-", and slug then drops the hyphen at the end.
TEST(Cajon, ill_formed_utf8_in_a_title_is_read_within_its_bounds) {
  const struct {
    std::string_view name;
    std::string_view bytes;
    std::string saneado;
    std::string slug;
  } cases[] = {
      {"truncated two-byte sequence", "ab\xC3", "ab-", "ab"},
      {"truncated four-byte sequence", "\xF0\x9F\x98", "-", "tolvane"},
      {"truncated before a letter", "\xE2\x82x y", "-x-y", "x-y"},
      {"lone continuation in the middle", "pla\x80no ", "pla-no-", "pla-no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact copy, so that any read past the end reaches memory the sanitizer watches.
    const std::vector<char> exacto(c.bytes.begin(), c.bytes.end());
    const std::string_view texto(exacto.data(), exacto.size());
    EXPECT_EQ(sanear(texto), c.saneado);
    EXPECT_EQ(slug(texto), c.slug);
  }
}

TEST_F(CajonEnDisco, fresh_names_count_up_and_reuse_freed_numbers) {
  EXPECT_EQ(guardar_nueva("x"), "x.tolvane");  // creates the missing drawer
  EXPECT_EQ(guardar_nueva("x"), "x-2.tolvane");
  // "X " and "x" share the slug "x", so they share one series of numbers. The number taken is the
  // lowest free one: once x-2 is removed, the next save gets it although x-3 exists.
  EXPECT_EQ(guardar_nueva("X "), "x-3.tolvane");
  fs::remove(cajon_.dir / "x-2.tolvane");
  EXPECT_EQ(guardar_nueva("x"), "x-2.tolvane");
  EXPECT_EQ(guardar_nueva("sin título"), "sin-titulo.tolvane");
}

// Saves that choose the same fresh name at once: each claims its name whole and none replaces
// another's file.
TEST_F(CajonEnDisco, saves_racing_for_a_fresh_name_never_replace_one_another) {
  constexpr std::size_t kHilos = 6;
  constexpr std::size_t kVueltas = 5;
  std::vector<std::thread> hilos;
  std::vector<std::vector<fs::path>> rutas(kHilos);
  for (std::size_t h = 0; h < kHilos; ++h) {
    hilos.emplace_back([&, h] {
      for (std::size_t v = 0; v < kVueltas; ++v) {
        Tolvane t = Tolvane::nueva(1);
        // Every save gets a board of a different size, so a file shows which save wrote it. Thread
        // h in round v stores h * 5 + v + 1 strokes: thread 2 in round 3 stores 14, and the sizes
        // run from 1 to 30.
        for (std::size_t i = 0; i <= h * kVueltas + v; ++i) t.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {1, 1}}});
        const auto ruta = cajon_.guardar_nueva("x", t);
        // Each thread appends only to its own vector, and the outer one has its full size before
        // the threads start, so no lock is needed. The checks wait until all threads have joined.
        if (ruta) rutas[h].push_back(*ruta);
      }
    });
  }
  for (auto& h : hilos) h.join();
  std::vector<std::size_t> cuentas;
  for (std::size_t h = 0; h < kHilos; ++h) {
    ASSERT_EQ(rutas[h].size(), kVueltas) << "every save succeeds";
    for (std::size_t v = 0; v < kVueltas; ++v) {
      const auto leida = abrir(rutas[h][v], 2);
      ASSERT_TRUE(leida) << rutas[h][v];
      EXPECT_EQ(leida->tolvane.doc.len(), h * kVueltas + v + 1) << rutas[h][v] << " holds the board saved there";
    }
  }
  // Six threads with five saves each must leave exactly 30 entries; fewer would mean an
  // overwritten board, more a forgotten temporary.
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(cajon_.dir), fs::directory_iterator{})),
            kHilos * kVueltas)
      << "one file per save, no temporary left";
}

// A directory holds the first name and a dangling link the second, so "y-3" is the answer. A check
// that follows links would see nothing at "y-2" and wrongly offer it.
TEST_F(CajonEnDisco, anything_at_a_name_takes_it) {
  fs::create_directories(cajon_.dir / "y.tolvane");
  fs::create_symlink(raiz_ / "no-existe", cajon_.dir / "y-2.tolvane");
  EXPECT_EQ(cajon_.ruta_para("y"), cajon_.dir / "y-3.tolvane");
}

TEST_F(CajonEnDisco, a_missing_drawer_lists_empty) { EXPECT_TRUE(cajon_.listar().empty()); }

// Eight entries end up in the drawer and four are listed. Left out are the two files that do not
// open as boards, the directory, and a readable board whose extension is in capitals, since the
// extension is matched exactly.
TEST_F(CajonEnDisco, listing_keeps_only_readable_boards_newest_first) {
  auto t = Tolvane::nueva(1);
  t.agregar(tolvane_core::Elipse{});
  t.agregar(tolvane_core::Elipse{});
  // Adds a third ellipse and deletes it again. The listing is expected to count 2 elements, so
  // deleted ones do not count.
  t.borrar(t.agregar(tolvane_core::Elipse{}));
  const auto vieja = cajon_.guardar_nueva("vieja", t);
  const auto nueva = cajon_.guardar_nueva("nueva", Tolvane::nueva(1));
  const auto empate_a = cajon_.guardar_nueva("empate a", Tolvane::nueva(1));
  const auto empate_b = cajon_.guardar_nueva("empate b", Tolvane::nueva(1));
  ASSERT_TRUE(vieja && nueva && empate_a && empate_b);

  std::ofstream(cajon_.dir / "notas.tolvane") << "no soy una tolvane";
  std::ofstream(cajon_.dir / "futura.tolvane") << "TOLVANE\x01\x02\x00\x00";
  ASSERT_TRUE(guardar(cajon_.dir / "plano.TOLVANE", "mayúsculas", Tolvane::nueva(1)).has_value());
  fs::create_directories(cajon_.dir / "carpeta.tolvane");

  // Rounded down to a whole second, so that adding 300 ms below cannot cross into the next one.
  // The two tied boards therefore differ on disk but have the same modificado, which counts whole
  // seconds.
  const auto base = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  fs::last_write_time(*vieja, base - std::chrono::hours(2));
  fs::last_write_time(*empate_a, base - std::chrono::hours(1));
  fs::last_write_time(*empate_b, base - std::chrono::hours(1) + std::chrono::milliseconds(300));
  fs::last_write_time(*nueva, base);

  // The two boards of the same second keep the order the directory lists them in.
  std::vector<fs::path> orden_directorio;
  // Iteration order is up to the file system, so the expected order of the tie is read from the
  // directory instead of being written down.
  for (const auto& e : fs::directory_iterator(cajon_.dir)) {
    if (e.path() == *empate_a || e.path() == *empate_b) orden_directorio.push_back(e.path());
  }
  const auto fichas = cajon_.listar();
  ASSERT_EQ(fichas.size(), 4u);
  EXPECT_EQ(fichas[0].ruta, *nueva);
  EXPECT_EQ(fichas[1].ruta, orden_directorio[0]);
  EXPECT_EQ(fichas[2].ruta, orden_directorio[1]);
  EXPECT_EQ(fichas[1].modificado, fichas[2].modificado);
  EXPECT_EQ(fichas[3].ruta, *vieja);
  EXPECT_EQ(fichas[3].titulo, "vieja");
  EXPECT_EQ(fichas[3].elementos, 2u);
  const auto ahora =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Shows that modificado counts seconds since the Unix epoch, which is not necessarily the epoch
  // of the file clock. The minute of tolerance allows for a slow run.
  EXPECT_NEAR(static_cast<double>(fichas[0].modificado), static_cast<double>(ahora), 60);
}

// Whatever cannot be read as a board is passed over without failing the listing, so the one real
// board still appears. The oversized file begins with the mark and is one byte over the limit, so
// its size alone is reason enough to skip it.
TEST_F(CajonEnDisco, listing_passes_over_pipes_devices_and_oversized_files_without_blocking) {
  const auto tablero = cajon_.guardar_nueva("tablero", Tolvane::nueva(1));
  ASSERT_TRUE(tablero.has_value());
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(cajon_.dir / "tuberia.tolvane"));
  fs::create_symlink("/dev/zero", cajon_.dir / "ceros.tolvane");
  std::ofstream(cajon_.dir / "enorme.tolvane") << "TOLVANE\x01";
  fs::resize_file(cajon_.dir / "enorme.tolvane", kMaxArchivo + 1);
  std::vector<Ficha> fichas;
  EXPECT_TRUE(platform::fsutil::testing::returns_without_a_writer(cajon_.dir / "tuberia.tolvane",
                                                                  [&] { fichas = cajon_.listar(); }));
  ASSERT_EQ(fichas.size(), 1u);
  EXPECT_EQ(fichas[0].ruta, *tablero);
}

// What a save through the catalogue wrote is listed without reading the file: after its bytes
// turn to ones that do not open, keeping their size and time, the listing still shows the board.
// Other bytes of the same size and time in a board file: only a new reading finds them.
void cambiar_sin_que_se_note(const fs::path& ruta) {
  // Time and size are taken first, because opening the stream empties the file. The time is put
  // back last, because writing changes it.
  const auto hora = fs::last_write_time(ruta);
  const auto tamano = fs::file_size(ruta);
  std::ofstream(ruta, std::ios::binary) << std::string(tamano, 'x');
  fs::last_write_time(ruta, hora);
}

// Drops paths and times and sorts by title, as boards saved within the same second have no order a
// test could rely on.
std::vector<std::pair<std::string, std::size_t>> por_titulo(const std::vector<Ficha>& fichas) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (const auto& f : fichas) out.emplace_back(f.titulo, f.elementos);
  std::ranges::sort(out);
  return out;
}

// After this, a catalogue that knew the boards should list a with its old count of 1, b and d with
// 2, and no c. A fresh listing loses a as well, since its bytes no longer open. The second ellipse
// makes b larger, so the change shows in its size even if the time were the same. A failed
// assertion here leaves only this helper, not the calling test.
void CajonEnDisco::cambiar_a_b_c(const fs::path& a, const fs::path& b, const fs::path& c) {
  cambiar_sin_que_se_note(a);
  auto t = Tolvane::nueva(1);
  t.agregar(tolvane_core::Elipse{});
  t.agregar(tolvane_core::Elipse{});
  ASSERT_TRUE(guardar(b, "b", t));
  fs::remove(c);
  guardar_nueva("d", t);
}

TEST_F(CajonEnDisco, a_catalogue_lists_what_it_saved_without_reading_it_back) {
  auto t = Tolvane::nueva(1);
  t.agregar(tolvane_core::Elipse{});
  t.agregar(tolvane_core::Elipse{});
  Catalogo catalogo;
  const auto nueva = catalogo.guardar_nueva(cajon_, "la nueva\xff", t);
  ASSERT_TRUE(nueva);
  ASSERT_TRUE(catalogo.guardar(cajon_.dir / "propia.tolvane", "la propia", Tolvane::nueva(1)));
  // Read from the files while they are still good. The catalogue has not listed anything yet, so
  // its later answer can come only from what it noted while saving.
  const auto leidas = cajon_.listar();
  for (const auto& ruta : {*nueva, cajon_.dir / "propia.tolvane"}) cambiar_sin_que_se_note(ruta);
  ASSERT_TRUE(cajon_.listar().empty()) << "read afresh, neither file is a board";
  EXPECT_EQ(catalogo.listar(cajon_), leidas) << "the entries reading the files gave before";
  ASSERT_EQ(leidas.size(), 2u);
  // The two saves may fall in the same second, so the entry is picked by its title and not by
  // position. The noted title must be the repaired one, as a reading of the file would give.
  EXPECT_EQ(leidas[0].titulo == "la propia" ? leidas[1].titulo : leidas[0].titulo, "la nueva\uFFFD");
}

TEST_F(CajonEnDisco, a_catalogue_reads_again_only_the_boards_whose_size_or_time_changed) {
  const auto [a, b, c] = a_b_c();
  Catalogo catalogo;
  // This first listing is what fills the catalogue; without it there would be no old entry for a
  // to be found in later.
  ASSERT_EQ(catalogo.listar(cajon_).size(), 3u);

  cambiar_a_b_c(a, b, c);

  EXPECT_EQ(por_titulo(catalogo.listar(cajon_)),
            (std::vector<std::pair<std::string, std::size_t>>{{"a", 1}, {"b", 2}, {"d", 2}}));
  EXPECT_EQ(por_titulo(cajon_.listar()), (std::vector<std::pair<std::string, std::size_t>>{{"b", 2}, {"d", 2}}))
      << "a fresh listing reads every file";
}

TEST_F(CajonEnDisco, a_kept_catalogue_spares_a_later_run_the_boards_that_did_not_change) {
  const auto [a, b, c] = a_b_c();
  const fs::path archivo = raiz_ / "cache" / "tolvane" / "cajon.catalogo";  // its directory is made
  // The catalogue is a temporary and is gone after this line, so a second one can learn about
  // these boards only from the file.
  const auto primera = Catalogo(archivo).listar(cajon_);
  ASSERT_EQ(primera.size(), 3u);
  ASSERT_TRUE(fs::is_regular_file(archivo));
  // The catalogue file holds board titles and paths, so it is expected to be readable and writable
  // by its owner only, and the directories made for it are closed to others too.
  EXPECT_EQ(fs::status(archivo).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  for (const fs::path& dir : {raiz_ / "cache", raiz_ / "cache" / "tolvane"}) {
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir;
  }

  cambiar_a_b_c(a, b, c);
  Catalogo segunda(archivo);
  const auto fichas = segunda.listar(cajon_);
  EXPECT_EQ(por_titulo(fichas),
            (std::vector<std::pair<std::string, std::size_t>>{{"a", 1}, {"b", 2}, {"d", 2}}));
  const auto de_a = std::ranges::find(fichas, a, &Ficha::ruta);
  ASSERT_NE(de_a, fichas.end());
  // Compares the whole entry and not just title and count, so the path and time must also survive
  // being written and read back.
  EXPECT_EQ(*de_a, *std::ranges::find(primera, a, &Ficha::ruta)) << "the kept board as first listed";
  // What the second run listed is kept in turn, and an unchanged drawer leaves the file as it is.
  const auto escrito = fs::last_write_time(archivo);
  EXPECT_EQ(por_titulo(Catalogo(archivo).listar(cajon_)), por_titulo(fichas));
  // The equal write time shows that a run with nothing new to record does not write the file
  // again.
  EXPECT_EQ(fs::last_write_time(archivo), escrito);
}

// A board saved through the catalogue is listed without being read back, and a later run takes it
// from the kept file too, though the listing after the save found nothing new in the drawer.
TEST_F(CajonEnDisco, a_kept_catalogue_holds_what_was_saved_through_it) {
  const fs::path archivo = raiz_ / "cache" / "cajon.catalogo";
  Catalogo catalogo(archivo);
  // Listing the empty drawer first makes the save the only source of the new entry. The catalogue
  // has to remember that it has something to write, even though the next listing finds no
  // difference in the drawer.
  ASSERT_TRUE(catalogo.listar(cajon_).empty());
  auto t = Tolvane::nueva(1);
  t.agregar(tolvane_core::Elipse{});
  const auto nueva = catalogo.guardar_nueva(cajon_, "guardada", t);
  ASSERT_TRUE(nueva);
  ASSERT_EQ(por_titulo(catalogo.listar(cajon_)), (std::vector<std::pair<std::string, std::size_t>>{{"guardada", 1}}));
  cambiar_sin_que_se_note(*nueva);
  EXPECT_EQ(por_titulo(Catalogo(archivo).listar(cajon_)),
            (std::vector<std::pair<std::string, std::size_t>>{{"guardada", 1}}))
      << "the later run read the board again";
}

// Each case puts a different catalogue file in place and lists with a new Catalogo. Board a can no
// longer be read, so it appears only if the catalogue was accepted, and tomado says whether it
// should be. A rejected catalogue must not raise an error; the drawer is simply read afresh.
TEST_F(CajonEnDisco, a_kept_catalogue_that_does_not_check_out_is_passed_over) {
  const auto a = cajon_.guardar_nueva("a", Tolvane::nueva(1));
  ASSERT_TRUE(a);
  const fs::path archivo = raiz_ / "cajon.catalogo";
  Catalogo(archivo).listar(cajon_);
  std::ifstream f(archivo, std::ios::binary);
  const std::string bueno{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // Makes sure the file is long enough for the middle byte and the last byte, which are changed
  // separately below, to lie well apart.
  ASSERT_GT(bueno.size(), 40u);
  // Board a is unreadable now, but a catalogue taken would still list it.
  cambiar_sin_que_se_note(*a);
  const auto escribir = [&](const std::string& bytes) {
    // remove_all clears whatever the case before left at the path, be it a file or a directory.
    fs::remove_all(archivo);
    std::ofstream(archivo, std::ios::binary) << bytes;
  };
  std::string volteado = bueno;
  // Flips a single bit in the middle of the file, leaving its length the same, so only a check of
  // the content can notice it.
  volteado[bueno.size() / 2] ^= 0x20;
  std::string digest_volteado = bueno;
  digest_volteado.back() ^= 1;
  const struct {
    const char* caso;
    std::function<void()> preparar;
    bool tomado;
  } casos[] = {
      {"the file as written", [&] { escribir(bueno); }, true},
      {"missing", [&] { fs::remove_all(archivo); }, false},
      {"empty", [&] { escribir(""); }, false},
      {"cut short", [&] { escribir(bueno.substr(0, bueno.size() - 1)); }, false},
      {"a byte of its content changed", [&] { escribir(volteado); }, false},
      {"its digest changed", [&] { escribir(digest_volteado); }, false},
      {"other bytes after it", [&] { escribir(bueno + "x"); }, false},
      {"a directory",
       [&] {
         fs::remove_all(archivo);
         fs::create_directory(archivo);
       },
       false},
      {"oversized",
       [&] {
         // Starts with the valid bytes and is then extended to 64 MiB, so a reader that looked
         // only at the beginning would accept it.
         escribir(bueno);
         fs::resize_file(archivo, std::uintmax_t{64} << 20);
       },
       false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    c.preparar();
    const auto fichas = Catalogo(archivo).listar(cajon_);
    const bool con_a = std::ranges::find(fichas, *a, &Ficha::ruta) != fichas.end();
    EXPECT_EQ(con_a, c.tomado);
  }
  fs::remove_all(archivo);
  ASSERT_TRUE(platform::fsutil::testing::make_named_pipe(archivo));
  // Starts with one placeholder entry, so that finding the list empty proves the listing finished
  // and assigned its result.
  std::vector<Ficha> fichas{Ficha{}};
  EXPECT_TRUE(platform::fsutil::testing::returns_without_a_writer(
      archivo, [&] { fichas = Catalogo(archivo).listar(cajon_); }));
  EXPECT_TRUE(fichas.empty()) << "a named pipe is passed over without blocking";
}

TEST_F(CajonEnDisco, a_full_disk_fails_the_save_and_loses_no_board_already_there) {
  fs::create_directories(cajon_.dir);
  // A 64 KiB file system mounted over the drawer gives a disk that really fills up. Mounting needs
  // privileges, so the test is skipped where they are missing.
  if (::mount("tmpfs", cajon_.dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  }
  // Unmounts on every way out of the test body, a failed assertion included, and so before
  // TearDown deletes the tree. MNT_DETACH lets the unmount go through even while something still
  // uses the directory.
  const struct Desmontar {
    const fs::path& dir;
    ~Desmontar() { ::umount2(dir.c_str(), MNT_DETACH); }
  } desmontar{cajon_.dir};
  const auto pequena = cajon_.guardar_nueva("pequeña", Tolvane::nueva(1));
  ASSERT_TRUE(pequena.has_value());
  const auto antes = listar_bytes(cajon_.dir);
  auto grande = Tolvane::nueva(2);
  // The texts alone come to 4000 times 17 bytes, which is 68000 and more than the 65536 available,
  // so this board cannot fit whatever else is stored with it.
  for (int i = 0; i < 4000; ++i) grande.agregar(tolvane_core::Texto{.pos = {1, 1}, .texto = "una tolvane llena"});
  const auto nueva = cajon_.guardar_nueva("grande", grande);
  // Saving over the small board must fail without harming it. Comparing names and bytes before and
  // after both failures also shows that no partial file stays on the disk.
  const auto encima = guardar(*pequena, "pequeña", grande);
  const auto despues = listar_bytes(cajon_.dir);
  ASSERT_FALSE(nueva.has_value());
  EXPECT_EQ(to_string(nueva.error()), "io: No space left on device");
  ASSERT_FALSE(encima.has_value());
  EXPECT_EQ(despues, antes) << "the board already there is whole and nothing else is left";
}

TEST_F(CajonEnDisco, a_board_an_earlier_build_saved_with_an_ill_formed_title_is_listed) {
  fs::create_directories(cajon_.dir);
  // The file is put together by hand because a normal save would repair the title. a_bytes gives
  // the record without the mark, so the mark goes in first.
  auto bytes = std::vector<std::uint8_t>(kMarca.begin(), kMarca.end());
  const auto registro = Archivo{.titulo = "ab\xC3"}.a_bytes();
  bytes.insert(bytes.end(), registro.begin(), registro.end());
  std::ofstream(cajon_.dir / "ab.tolvane", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const auto fichas = cajon_.listar();
  ASSERT_EQ(fichas.size(), 1u);
  EXPECT_EQ(fichas[0].titulo, "ab\uFFFD");
}
}  // namespace
