// Saves and listings made off the UI thread, and what update does with what comes back of them.

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "buzon.hpp"
#include "tolvane_app/app.hpp"
#include "tolvane_app/update.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app::prueba {
namespace {
/// The files of a directory, none when it does not exist.
std::vector<fs::path> archivos(const fs::path& dir) {
  std::vector<fs::path> hay;
  std::error_code error;
  // Takes files of every extension, unlike a search for boards alone, so a leftover temporary file
  // would also change the counts checked below.
  for (fs::directory_iterator it(dir, error), fin; !error && it != fin; it.increment(error)) hay.push_back(it->path());
  return hay;
}

/// Waits, when it goes, for the drawer's work still posting to a mailbox that outlives it.
struct Espera {
  // Declare it after the mailbox: it is then destroyed first, and the wait ends before the mailbox
  // does. The shared pointer is its own, since the model is moved around meanwhile.
  std::shared_ptr<Archivero> archivero;
  ~Espera() { static_cast<void>(archivero->esperar()); }
};

/// A board with one stroke, in a drawer of its own, whose work posts to a mailbox.
class ArchiveroConTrazo : public ::testing::Test {
 protected:
  // The mailbox's handle captures a plain `this`. A destructor body runs before the members are
  // destroyed, so no work can post to a dead `buzon`.
  ~ArchiveroConTrazo() override { static_cast<void>(archivero->esperar()); }
  Carpeta carpeta;
  testing::Buzon buzon;
  quorvel_ui::Handle<Msg> handle = buzon.handle();
  // `con` uses a queue of its own, so the mailbox is still empty when a test starts.
  Modelo m = con(modelo_en(carpeta / "cajon"), trazo(100, 100, 10, 0));
  std::shared_ptr<Archivero> archivero = m.archivero;  ///< waited for as the test ends
};

// A file that cannot be opened counts as 0, which none of the expected 1s and 2s can match.
std::size_t elementos_en(const fs::path& ruta) {
  const auto leida = tolvane_store::abrir(ruta, 9);
  return leida ? leida->tolvane.doc.len() : 0;
}

TEST_F(ArchiveroConTrazo, a_save_on_its_way_while_the_user_draws_writes_what_it_was_given_and_leaves_the_rest_unsaved) {
  // Calls `actualizar` directly, not through `con`, which would wait for the save and feed its
  // answer back at once. Here the answer stays in `buzon` until the test delivers it, so the model
  // goes on believing the save is on its way.
  m = actualizar(std::move(m), msg::Guardar{}, handle);
  EXPECT_TRUE(m.guardando);
  // `con` waits for the drawer's work, so the file may already be written by now. The model cannot
  // know, because the answer went to the other handle.
  m = con(std::move(m), trazo(300, 300, 0, 10));
  EXPECT_EQ(m.replica.doc.len(), 2U) << "the board stays editable";
  EXPECT_TRUE(m.sucio);

  const auto hecha = buzon.esperar<msg::Guardada>();
  ASSERT_TRUE(hecha && hecha->hecho);
  m = actualizar(std::move(m), *hecha, handle);
  EXPECT_EQ(m.estado, "guardada en " + hecha->hecho->string());
  EXPECT_EQ(m.ruta, *hecha->hecho);
  EXPECT_TRUE(m.sucio) << "the stroke drawn since was not saved";
  EXPECT_FALSE(m.guardando);
  EXPECT_EQ(elementos_en(*m.ruta), 1U) << "the board as it was when the save was asked for";

  // This save goes through `con`, so its answer is delivered too. It reuses the path learned from
  // the first save: one file, now with both strokes.
  m = con(std::move(m), {msg::Guardar{}});
  EXPECT_FALSE(m.sucio);
  EXPECT_EQ(elementos_en(*hecha->hecho), 2U);
  EXPECT_EQ(archivos(carpeta / "cajon").size(), 1U);
}

// One save at a time: a second one asked for meanwhile starts when the first comes back, so it goes
// to the file the first one chose and lands after it.
TEST_F(ArchiveroConTrazo, a_save_asked_for_while_one_is_on_its_way_follows_it_into_the_same_file) {
  m = actualizar(std::move(m), msg::Guardar{}, handle);
  m = con(std::move(m), trazo(300, 300, 0, 10));
  m = actualizar(std::move(m), msg::Guardar{}, handle);
  EXPECT_TRUE(m.guardar_otra);

  const auto primera = buzon.esperar<msg::Guardada>();
  ASSERT_TRUE(primera && primera->hecho);
  // Lets any work already started finish, so that a count of 1 means the second save was not
  // begun, not merely that it was slow.
  static_cast<void>(m.archivero->esperar());
  EXPECT_EQ(buzon.cuantos<msg::Guardada>(), 1U) << "the second save waits for the first to come back";
  m = actualizar(std::move(m), *primera, handle);
  EXPECT_TRUE(m.guardando) << "the second save is on its way";

  // The mailbox keeps what it has received, so waiting for any `Guardada` would find the first
  // again. The two `obra` values differ because a stroke was drawn between the saves.
  const auto segunda = buzon.esperar<msg::Guardada>([&](const msg::Guardada& g) { return g.obra != primera->obra; });
  ASSERT_TRUE(segunda && segunda->hecho);
  EXPECT_EQ(*segunda->hecho, *primera->hecho);
  m = actualizar(std::move(m), *segunda, handle);
  EXPECT_FALSE(m.sucio);
  EXPECT_FALSE(m.guardando);
  EXPECT_FALSE(m.guardar_otra);
  EXPECT_EQ(archivos(carpeta / "cajon"), std::vector{*primera->hecho});
  EXPECT_EQ(elementos_en(*primera->hecho), 2U);
}

TEST(Archivero, what_comes_back_of_a_save_marks_only_the_board_it_wrote_as_it_was) {
  // Nothing is written here: the answers are built by hand and handed to update.
  const fs::path escrita = "/cajon/mia.tolvane";
  const auto negada = std::unexpected(tolvane_store::ErrorStore{
      tolvane_store::ErrorStore::Io{std::make_error_code(std::errc::permission_denied)}});
  // The model below is board 4 at change 2. Only an answer with both numbers clears `sucio`. With
  // change 1 the path is still taken but the board stays unsaved; with board 3 the path and
  // `sucio` are left alone, though the status still reports the file. A failure changes neither,
  // even when both numbers match.
  const struct {
    const char* caso;
    Obra obra;
    std::expected<fs::path, tolvane_store::ErrorStore> hecho;
    std::optional<fs::path> ruta;
    bool sucio;
    std::string estado;
  } casos[] = {
      {"written as it is", {.tablero = 4, .cambios = 2}, escrita, escrita, false, "guardada en /cajon/mia.tolvane"},
      {"changed since", {.tablero = 4, .cambios = 1}, escrita, escrita, true, "guardada en /cajon/mia.tolvane"},
      {"of the board this one replaced", {.tablero = 3, .cambios = 2}, escrita, std::nullopt, true,
       "guardada en /cajon/mia.tolvane"},
      {"failed", {.tablero = 4, .cambios = 2}, negada, std::nullopt, true,
       "no se pudo guardar: io: " + std::make_error_code(std::errc::permission_denied).message()},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Modelo m = con(modelo_en("/cajon"), trazo(100, 100, 10, 0));
    // Set by hand after the stroke, so the table does not depend on how many changes a stroke
    // counts as.
    m.tablero = 4;
    m.cambios = 2;
    m.guardando = c.obra;
    const auto antes = m.replica;
    m = con(std::move(m), {msg::Guardada{c.obra, c.hecho}});
    EXPECT_EQ(m.ruta, c.ruta);
    EXPECT_EQ(m.sucio, c.sucio);
    EXPECT_EQ(m.estado, c.estado);
    EXPECT_FALSE(m.guardando);
    EXPECT_EQ(m.replica, antes);
  }
}

TEST_F(ArchiveroConTrazo, a_board_replaced_while_its_save_is_on_its_way_is_kept_and_the_new_one_is_left_alone) {
  m = actualizar(std::move(m), msg::Guardar{}, handle);
  // Asked for while the first is on its way, so it is only noted. It must not be carried over to
  // the board that replaces this one.
  m = actualizar(std::move(m), msg::Guardar{}, handle);
  m = con(std::move(m), {msg::Nueva{}});
  EXPECT_TRUE(m.estado.starts_with("tolvane nueva · guardada aparte en «")) << m.estado;

  const auto hecha = buzon.esperar<msg::Guardada>();
  ASSERT_TRUE(hecha && hecha->hecho);
  // The answer names the old board. Taking its path would make the next save of the new board
  // overwrite the old one's file.
  m = actualizar(std::move(m), *hecha, handle);
  EXPECT_FALSE(m.ruta) << "the new board has no file yet";
  EXPECT_FALSE(m.sucio);
  EXPECT_FALSE(m.guardando) << "the second save asked for the board before";
  const auto hay = archivos(carpeta / "cajon");
  // Each file holds the one stroke of the old board; the new empty board has written nothing.
  ASSERT_EQ(hay.size(), 2U) << "the save and the board kept apart, neither over the other";
  for (const auto& ruta : hay) EXPECT_EQ(elementos_en(ruta), 1U) << ruta;
}

TEST(Archivero, a_listing_that_comes_after_another_board_was_opened_fills_the_drawer_and_leaves_the_board) {
  Carpeta carpeta;
  const fs::path cajon = carpeta / "cajon";
  tolvane_core::Tolvane t = tolvane_core::Tolvane::nueva(3);
  t.agregar(tolvane_core::Rectangulo{.origen = {0, 0}, .tamano = {100, 50}, .grosor = 2});
  ASSERT_TRUE(tolvane_store::guardar(cajon / "a.tolvane", "a", t));
  ASSERT_TRUE(tolvane_store::guardar(cajon / "b.tolvane", "b", t));
  testing::Buzon buzon;
  auto handle = buzon.handle();
  Modelo m = modelo_en(cajon);
  const Espera espera{m.archivero};
  // The listing answers into the mailbox, so `fichas` stays empty however fast the work ends, and
  // the test can open a board before delivering it.
  m = actualizar(std::move(m), msg::Panel{Lateral::Cajon}, handle);
  EXPECT_TRUE(m.fichas.empty());
  m = con(std::move(m), {msg::Abrir{cajon / "b.tolvane"}});

  const auto listado = buzon.esperar<msg::Listado>();
  ASSERT_TRUE(listado);
  m = actualizar(std::move(m), *listado, handle);
  EXPECT_EQ(m.fichas.size(), 2U);
  EXPECT_EQ(m.titulo, "b");
  EXPECT_EQ(m.ruta, cajon / "b.tolvane");
  EXPECT_EQ(m.replica.doc, t.doc);
  EXPECT_FALSE(m.sucio);
  EXPECT_EQ(m.panel, Lateral::Ninguno);

  // A listing of a drawer the model no longer shows is dropped.
  m.cajon = tolvane_store::Cajon{carpeta / "otro"};
  m = actualizar(std::move(m), *listado, handle);
  EXPECT_EQ(m.fichas.size(), 2U);
  // The listing above has two files, the number already shown, so accepting it would not alter the
  // count. An empty one would bring it to 0 if it were taken.
  m = actualizar(std::move(m), msg::Listado{cajon, {}}, handle);
  EXPECT_EQ(m.fichas.size(), 2U);
}

// At exit, what a save still on its way wrote is not kept apart again; what it did not write is.
TEST(Archivero, closing_while_a_save_is_on_its_way_waits_for_it_and_keeps_apart_only_what_it_left_unsaved) {
  // Drawing after the save leaves two files: the saved board with one stroke and the one kept
  // apart with two. Without it, the save's own file is enough.
  const struct {
    const char* caso;
    bool dibuja_despues;
    std::size_t archivos;
  } casos[] = {{"saved as it is", false, 1}, {"drawn on since", true, 2}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    Carpeta carpeta;
    Modelo m = con(modelo_en(carpeta / "cajon"), trazo(100, 100, 10, 0));
    // The save's answer never reaches update, so the model arrives at `on_exit` with the save
    // still marked as on its way.
    auto nadie = quorvel_ui::Handle<Msg>::inert();
    m = actualizar(std::move(m), msg::Guardar{}, nadie);
    if (c.dibuja_despues) m = con(std::move(m), trazo(300, 300, 0, 10));
    EXPECT_EQ(TolvaneApp{}.on_exit(std::move(m)), 0);
    EXPECT_EQ(archivos(carpeta / "cajon").size(), c.archivos);
  }
}
}  // namespace
}  // namespace tolvane_app::prueba
