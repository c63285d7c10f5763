// A changed board is kept before it is replaced or the program ends: at exit in its drawer or a
// fallback one, and on a full disk neither the board in memory nor the files already there are lost.

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "tolvane_app/app.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app::prueba {
namespace {
/// The boards under a directory, recursively, with their bytes.
std::vector<std::pair<fs::path, std::string>> tableros_bajo(const fs::path& dir) {
  std::vector<std::pair<fs::path, std::string>> hay;
  std::error_code error;
  // A missing or unreadable directory sets `error` and gives an empty list instead of throwing, so
  // a test can ask about a drawer that was never created.
  for (fs::recursive_directory_iterator it(dir, error), fin; !error && it != fin; it.increment(error)) {
    if (it->path().extension() == ".tolvane") hay.emplace_back(it->path(), leer(it->path()));
  }
  // Directory order is unspecified. Sorting by path lets two snapshots be compared with `==`, as
  // the full-drawer test does before and after.
  std::sort(hay.begin(), hay.end());
  return hay;
}

/// Runs `on_exit` on the model; its exit code and what it wrote on standard error.
std::pair<int, std::string> salir(Modelo m) {
  ::testing::internal::CaptureStderr();
  const int codigo = TolvaneApp{}.on_exit(std::move(m));
  return {codigo, ::testing::internal::GetCapturedStderr()};
}

/// A directory path no board can be written under: a regular file is in the way.
fs::path bajo_un_archivo(const Carpeta& carpeta) {
  // The temporary stream closes at the end of this statement, so the file exists before the path
  // is used. Creating anything below a regular file fails with "Not a directory" even for root,
  // whom permission bits would not stop.
  std::ofstream(carpeta / "archivo") << "no soy un directorio";
  return carpeta / "archivo" / "abajo";
}

/// For the scope, the working directory is one that no longer exists.
class DirectorioBorrado {
 public:
  // The old directory is read in the initialiser, before the change: once the current directory is
  // removed, `current_path()` can no longer name it. `dir` must be empty, since `fs::remove`
  // deletes no directory with content.
  explicit DirectorioBorrado(const fs::path& dir) : antes_(fs::current_path()) {
    fs::create_directories(dir);
    fs::current_path(dir);
    fs::remove(dir);
  }
  ~DirectorioBorrado() { fs::current_path(antes_); }
  DirectorioBorrado(const DirectorioBorrado&) = delete;
  DirectorioBorrado& operator=(const DirectorioBorrado&) = delete;

 private:
  fs::path antes_;
};

// `carpeta_` comes first because both variables are set from it. Destruction runs in reverse, so
// the environment is restored before the directory goes.
class AlSalir : public ::testing::Test {
 protected:
  Carpeta carpeta_;
  Entorno datos_{"XDG_DATA_HOME", (carpeta_ / "datos").c_str()};
  Entorno home_{"HOME", (carpeta_ / "home").c_str()};
};

TEST_F(AlSalir, an_unchanged_board_is_not_written_and_a_changed_one_is_kept_in_its_drawer) {
  // A title set directly on the model does not count as a change: the exit is silent, with code 0
  // and no file.
  Modelo m = modelo_en(carpeta_ / "cajon");
  m.titulo = "la mía";
  EXPECT_EQ(salir(std::move(m)), (std::pair<int, std::string>{0, ""}));
  EXPECT_TRUE(tableros_bajo(carpeta_.dir()).empty());

  m = con(modelo_en(carpeta_ / "cajon"), trazo(100, 100, 10, 0));
  m.titulo = "la mía";
  // Copied now because `salir` consumes the model.
  const auto dibujada = m.replica.doc;
  const auto [codigo, errores] = salir(std::move(m));
  EXPECT_EQ(codigo, 0);
  const auto hay = tableros_bajo(carpeta_.dir());
  ASSERT_EQ(hay.size(), 1U);
  EXPECT_EQ(hay[0].first.parent_path(), carpeta_ / "cajon");
  EXPECT_EQ(errores, "tolvane: guardada aparte en «" + hay[0].first.string() + "»\n");
  const auto abierta = tolvane_store::abrir(hay[0].first, 1);
  ASSERT_TRUE(abierta);
  EXPECT_EQ(abierta->titulo, "la mía");
  EXPECT_EQ(abierta->tolvane.doc, dibujada);
}

TEST_F(AlSalir, a_drawer_that_refuses_the_board_hands_it_to_the_fallback_drawers_in_order) {
  const fs::path roto = bajo_un_archivo(carpeta_);
  // The model's own drawer is unusable in both rows. With a usable data directory the board lands
  // in its `tolvane` folder; when that path is blocked too, it goes under `.local/share/tolvane`
  // of the home.
  const struct {
    const char* caso;
    fs::path datos;
    fs::path donde;
  } casos[] = {
      {"the data directory's drawer", carpeta_ / "datos", carpeta_ / "datos" / "tolvane"},
      {"then the home's", roto, carpeta_ / "home" / ".local" / "share" / "tolvane"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    // Overrides the fixture's value for this row only; the destructor puts the fixture's value
    // back before the next one.
    const Entorno datos{"XDG_DATA_HOME", c.datos.c_str()};
    Modelo m = con(modelo_en(roto / "cajon"), trazo(100, 100, 10, 0));
    const auto dibujada = m.replica.doc;
    const auto [codigo, errores] = salir(std::move(m));
    EXPECT_EQ(codigo, 0) << errores;
    const auto hay = tableros_bajo(c.donde);
    ASSERT_EQ(hay.size(), 1U) << errores;
    EXPECT_EQ(errores, "tolvane: guardada aparte en «" + hay[0].first.string() + "»\n");
    EXPECT_EQ(tolvane_store::abrir(hay[0].first, 1)->tolvane.doc, dibujada);
    fs::remove(hay[0].first);
  }
}

TEST_F(AlSalir, when_no_drawer_takes_the_board_the_exit_code_is_1_with_the_first_reason) {
  const fs::path roto = bajo_un_archivo(carpeta_);
  const Entorno datos{"XDG_DATA_HOME", roto.c_str()};
  const Entorno home{"HOME", roto.c_str()};
  // With the drawer, data and home paths all blocked, a relative path is closed off too: nothing
  // can be created in a deleted working directory.
  const DirectorioBorrado aqui(carpeta_ / "borrado");
  const auto [codigo, errores] = salir(con(modelo_en(roto / "cajon"), trazo(100, 100, 10, 0)));
  EXPECT_EQ(codigo, 1);
  // This is the error of the drawer itself. A write in the deleted directory would give "No such
  // file or directory", so reporting the last failure instead of the first would show here.
  EXPECT_EQ(errores, "tolvane: no se pudo guardar aparte: io: Not a directory\n");
  EXPECT_TRUE(tableros_bajo(carpeta_.dir()).empty());
}

/// A drawer on a small file system that one large board fills.
class CajonLleno : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(cajon_);
    // Mounting needs privileges many environments lack, so the tests are skipped there. `montado_`
    // then stays false and `TearDown` unmounts nothing.
    if (::mount("tmpfs", cajon_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    }
    montado_ = true;
  }
  void TearDown() override {
    // Must happen before `carpeta_` is destroyed, because a mount point cannot be removed.
    // `MNT_DETACH` detaches it even if something still holds it busy.
    if (montado_) ::umount2(cajon_.c_str(), MNT_DETACH);
  }

  /// A board too large for the drawer.
  static Modelo grande(const fs::path& cajon) {
    Modelo m = con(modelo_en(cajon), trazo(100, 100, 10, 0));
    // Each text is 17 bytes, so the texts alone come to 4000 × 17 = 68,000 bytes against the
    // 65,536 of the mount. They go straight into the replica; the stroke before them goes through
    // update, as a user's would.
    for (int i = 0; i < 4000; ++i) m.replica.agregar(tolvane_core::Texto{.pos = {1, 1}, .texto = "una tolvane llena"});
    return m;
  }

  Carpeta carpeta_;
  fs::path cajon_ = carpeta_ / "cajon";
  bool montado_ = false;
};

TEST_F(CajonLleno, a_new_board_or_another_one_does_not_replace_a_board_the_full_drawer_cannot_keep) {
  ASSERT_TRUE(tolvane_store::Cajon{cajon_}.guardar_nueva("pequeña", tolvane_core::Tolvane::nueva(1)));
  const fs::path otra = carpeta_ / "otra.tolvane";
  // A valid board outside the drawer, so that a refused `Abrir` comes from failing to keep the
  // current board and not from the file being opened.
  ASSERT_TRUE(tolvane_store::guardar(otra, "otra", tolvane_core::Tolvane::nueva(3)));
  const auto antes = tableros_bajo(cajon_);
  for (const Msg& reemplazo : {Msg{msg::Nueva{}}, Msg{msg::Abrir{otra}}}) {
    Modelo m = grande(cajon_);
    const auto replica = m.replica;
    m = con(std::move(m), {reemplazo});
    EXPECT_EQ(m.estado, "no se pudo guardar aparte: io: No space left on device");
    EXPECT_EQ(m.replica, replica);
    EXPECT_TRUE(m.sucio);
    // Compares paths and bytes, so a truncated old board or a partly written new one would fail
    // here.
    EXPECT_EQ(tableros_bajo(cajon_), antes) << "the board already there is whole and nothing else is left";
  }
}

TEST_F(CajonLleno, at_exit_a_board_the_full_drawer_cannot_keep_goes_to_a_fallback_drawer) {
  // This fixture sets no variables. Without this line the fallback would be looked for in the
  // environment of whoever runs the test.
  const Entorno datos{"XDG_DATA_HOME", (carpeta_ / "datos").c_str()};
  Modelo m = grande(cajon_);
  const auto dibujada = m.replica.doc;
  const auto [codigo, errores] = salir(std::move(m));
  EXPECT_EQ(codigo, 0) << errores;
  const auto hay = tableros_bajo(carpeta_ / "datos");
  ASSERT_EQ(hay.size(), 1U);
  EXPECT_EQ(tolvane_store::abrir(hay[0].first, 1)->tolvane.doc, dibujada);
  EXPECT_TRUE(tableros_bajo(cajon_).empty());
}
}  // namespace
}  // namespace tolvane_app::prueba
