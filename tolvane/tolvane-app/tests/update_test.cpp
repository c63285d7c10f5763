/*
 * Drives the update function with messages and checks the model it returns, the files it writes
 * and the orders it sends to the network side. Most tests chain con calls, each taking the model
 * by move and handing back the next one, so state carries from step to step. Tests of sharing use
 * en_sesion, which pairs a model with the receiving end of its orders, and mandados to read what
 * has arrived there. Tests that replace or save a board use real files, because a changed board
 * must reach the drawer before another takes its place.
 */
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "buzon.hpp"
#include "tolvane_app/update.hpp"
#include "tolvane_store/archivo.hpp"

namespace tolvane_app::prueba {
namespace {
using tolvane_core::Elemento;
using tolvane_core::Punto;
using tolvane_quorvel::Herramienta;

// Differs from the starting ink of 200, 200, 200, so finding it in a result proves that the chosen
// ink was used.
constexpr tolvane_core::Color kRojo{214, 73, 73, 255};

Modelo con_un_trazo() { return con(modelo_en("."), trazo(100, 100, 10, 0)); }

TEST(Update, choosing_a_tool_resets_the_gesture_and_keeps_the_selection_only_for_the_selection_tool) {
  for (const auto& [herramienta, conserva] : std::vector<std::pair<Herramienta, bool>>{
           {Herramienta::Seleccion, true}, {Herramienta::Lapiz, false}, {Herramienta::Mano, false}}) {
    Modelo m = con_un_trazo();
    m.ui.seleccion = m.replica.doc.slots().begin()->first;
    // A move without an end leaves the gesture half done. The check on ui.actual makes sure there
    // is something for the tool change to clear; without it the later expectations could pass on
    // an idle model.
    m = con(std::move(m), {msg::Drag{DragPhase::Move, 4, 4, 300, 300}});
    ASSERT_TRUE(m.ui.actual.has_value());
    m = con(std::move(m), {msg::Usar{herramienta}});
    EXPECT_EQ(m.ui.herramienta, herramienta);
    EXPECT_FALSE(m.ui.inicio || m.ui.actual || m.ui.moviendo);
    EXPECT_TRUE(m.ui.puntos.empty());
    EXPECT_EQ(m.ui.seleccion.has_value(), conserva) << static_cast<int>(herramienta);
  }
}

TEST(Update, ink_width_focus_and_status_are_stored) {
  const Modelo m = con(modelo_en("."),
                       {msg::Tinta{kRojo}, msg::Grosor{5}, msg::Foco{Enfoque::Union}, msg::Estado{"hola"}});
  EXPECT_EQ(m.ui.tinta, kRojo);
  EXPECT_EQ(m.ui.grosor, 5);
  EXPECT_EQ(m.foco, Enfoque::Union);
  EXPECT_EQ(m.estado, "hola");
}

TEST(Update, a_pen_drag_adds_one_stroke_in_the_current_ink_and_marks_the_board_changed) {
  // The ink and the width have to come before the drag, because the finished stroke is compared
  // with them.
  const Modelo m = con(modelo_en("."), [] {
    auto v = std::vector<Msg>{msg::Tinta{kRojo}, msg::Grosor{5}};
    for (auto& d : trazo(100, 100, 10, 0)) v.push_back(d);
    return v;
  }());
  ASSERT_EQ(m.replica.doc.len(), 1U);
  const auto t = primero<tolvane_core::Trazo>(m);
  // The press point is the first point and each step of 10 adds one: x runs 100, 110, 120 while y
  // stays at 100.
  EXPECT_EQ(t.puntos, (std::vector<Punto>{{100, 100}, {110, 100}, {120, 100}}));
  EXPECT_EQ(t.color, kRojo);
  EXPECT_EQ(t.grosor, 5);
  EXPECT_TRUE(m.sucio);
}

TEST(Update, edits_that_find_nothing_to_do_change_nothing_and_publish_nothing) {
  for (const Msg& mensaje : {Msg{msg::Borrar{}}, Msg{msg::Deshacer{}}, Msg{msg::Rehacer{}}}) {
    // A fresh board has no selection and nothing to undo or redo, so each of the three messages
    // finds nothing to act on.
    auto [m, recibidos] = en_sesion(modelo_en("."));
    // The whole replica is compared, not just its document, so a change to the undo or redo stack
    // would show up too.
    const auto antes = m.replica;
    m = con(std::move(m), {mensaje});
    EXPECT_EQ(m.replica, antes) << mensaje.index();
    EXPECT_FALSE(m.sucio);
    EXPECT_TRUE(mandados(recibidos).empty());
  }
}

TEST(Update, delete_takes_the_selection_and_undo_and_redo_bring_it_back_and_forth) {
  Modelo m = con_un_trazo();
  // Drawing the stroke already marked the board as changed; clearing the mark lets the later check
  // see the one set by the delete itself.
  m.sucio = false;
  m.ui.seleccion = m.replica.doc.slots().begin()->first;
  m = con(std::move(m), {msg::Borrar{}});
  EXPECT_FALSE(m.ui.seleccion);
  EXPECT_EQ(m.replica.doc.len(), 0U);
  EXPECT_TRUE(m.sucio);
  m = con(std::move(m), {msg::Deshacer{}});
  // Undoing a delete brings the stroke back, and the redo below deletes it again.
  EXPECT_EQ(m.replica.doc.len(), 1U);
  m = con(std::move(m), {msg::Rehacer{}});
  EXPECT_EQ(m.replica.doc.len(), 0U);
}

TEST(Update, every_local_edit_publishes_a_whole_copy_of_the_replica) {
  auto [m, recibidos] = en_sesion(modelo_en("."));
  m = con(std::move(m), trazo(100, 100, 10, 0));
  m = con(std::move(m), {msg::Deshacer{}});
  // The drag's pointer goes out as presences beside the publications.
  auto publicados = mandados(recibidos);
  std::erase_if(publicados, [](const Mando& mando) { return !std::holds_alternative<mando::Publicar>(mando); });
  // One publication comes from the finished stroke and one from the undo. The drag's intermediate
  // moves publish no board.
  ASSERT_EQ(publicados.size(), 2U);
  const auto& ultimo = std::get<mando::Publicar>(publicados.back());
  ASSERT_TRUE(ultimo.replica);
  EXPECT_EQ(*ultimo.replica, m.replica);
  // The undone stroke waits on the redo stack of the published copy, so the copy holds the editing
  // history as well as the document.
  EXPECT_EQ(ultimo.replica->pila_rehacer.size(), 1U);
}

TEST(Update, a_send_to_an_ended_network_thread_is_ignored) {
  auto [m, recibidos] = en_sesion(modelo_en("."));
  { auto fin = std::move(recibidos); }
  // The receiving end was moved into a block and destroyed there, so these sends have nobody to
  // take them. The edit must still reach the local board and mark it changed.
  m = con(std::move(m), trazo(100, 100, 10, 0));
  EXPECT_EQ(m.replica.doc.len(), 1U);
  EXPECT_TRUE(m.sucio);
}

TEST(Update, the_wheel_zooms_about_the_last_pointer_position) {
  // One notch of -1 multiplies the zoom by 1.12. A window point maps to the board as (point -
  // offset) / zoom, so keeping (100, 50) under the pointer needs an offset of about (-12, -6):
  // (100 + 12) / 1.12 = 100 and (50 + 6) / 1.12 = 50.
  const Modelo m = con(modelo_en("."), {msg::Puntero{100, 50}, msg::Rueda{-1}});
  EXPECT_FLOAT_EQ(m.ui.vista.zoom, 1.12F);
  const Punto bajo = m.ui.vista.a_tablero(100, 50);
  EXPECT_NEAR(bajo.x, 100, 1e-3);
  EXPECT_NEAR(bajo.y, 50, 1e-3);
}

TEST(Update, pointer_moves_in_a_session_send_the_board_point_the_ink_and_the_drawing_flag) {
  Entorno nombre("TOLVANE_NAME", "ana");
  auto [m, recibidos] = en_sesion(modelo_en("."));
  // With this view a window point becomes ((x - 10) / 2, (y - 20) / 2) on the board, so the
  // pointer at (30, 60) is sent as (10, 20).
  m.ui.vista = {.offset = {10, 20}, .zoom = 2};
  // The drag is pressed where the pointer last moved to, then reports only its movements.
  m = con(std::move(m), {msg::Puntero{30, 60}, msg::Tinta{kRojo}, msg::Drag{DragPhase::Move, 2, 2, 30, 60},
                         msg::Drag{DragPhase::Move, 4, -2, 30, 60}, msg::Drag{DragPhase::End, 0, 0, 30, 60},
                         msg::Puntero{40, 60}});
  // The model keeps the pointer in window coordinates, while the presences carry board
  // coordinates: (40, 60) here goes out as (15, 20).
  EXPECT_EQ(m.puntero, (Punto{40, 60}));
  std::vector<tolvane_net::Presencia> presencias;
  for (const auto& enviado : mandados(recibidos)) {
    // The finished drag also publishes the board, so other orders are skipped here.
    if (const auto* p = std::get_if<mando::Presencia>(&enviado)) presencias.push_back(p->presencia);
  }
  // Drag movements add up from the press point (30, 60): first (32, 62), sent as (11, 21), then
  // (36, 60), sent as (13, 20). The end repeats the last point with the drawing flag off. Choosing
  // the ink sends nothing by itself; it shows in the next presence.
  const std::vector<tolvane_net::Presencia> esperadas{
      {"ana", 10, 20, {200, 200, 200, 255}, false},
      {"ana", 11, 21, {214, 73, 73, 255}, true},
      {"ana", 13, 20, {214, 73, 73, 255}, true},
      {"ana", 13, 20, {214, 73, 73, 255}, false},
      {"ana", 15, 20, {214, 73, 73, 255}, false},
  };
  EXPECT_EQ(presencias, esperadas);
}

TEST(Update, a_drag_away_from_the_last_pointer_move_starts_at_its_press_point) {
  Entorno nombre("TOLVANE_NAME", "ana");
  auto [m, recibidos] = en_sesion(modelo_en("."));
  // The second drag is pressed at (80, 90) and moves by (2, 0), so the pointer must be at (82,
  // 90). Had it gone on from where the first drag ended, at (51, 61), it would be at (53, 61).
  m = con(std::move(m), {msg::Puntero{5, 5}, msg::Drag{DragPhase::Move, 1, 1, 50, 60},
                         msg::Drag{DragPhase::End, 0, 0, 50, 60}, msg::Drag{DragPhase::Move, 2, 0, 80, 90}});
  EXPECT_EQ(m.puntero, (Punto{82, 90}));
  // The second drag has had no end yet, so it still counts as under way and the last presence says
  // the user is drawing.
  EXPECT_TRUE(m.arrastrando);
  const auto enviados = mandados(recibidos);
  ASSERT_FALSE(enviados.empty());
  const auto* ultima = std::get_if<mando::Presencia>(&enviados.back());
  ASSERT_NE(ultima, nullptr);
  EXPECT_EQ(ultima->presencia.x, 82);
  EXPECT_EQ(ultima->presencia.y, 90);
  EXPECT_TRUE(ultima->presencia.dibujando);
}

// The cases use a no-break space and an ideographic space, so trimming has to know Unicode white
// space and not just ASCII blanks.
TEST(Update, confirming_a_text_adds_it_trimmed_unless_only_white_space_was_typed) {
  const struct {
    const char* escrito;
    std::optional<std::string> agregado;
  } casos[] = {{"  hola\u00a0", "hola"}, {" \u3000 ", std::nullopt}, {"", std::nullopt}};
  for (const auto& c : casos) {
    Modelo m = con(modelo_en("."), {msg::Tinta{kRojo}, msg::Usar{Herramienta::Texto}, msg::Click{50, 40}});
    ASSERT_EQ(m.foco, Enfoque::Texto);
    // The text goes straight into the field, without key events; only the confirmation is under
    // test.
    m.entrada_texto.push_str(c.escrito);
    m = con(std::move(m), {msg::ConfirmarTexto{}});
    EXPECT_FALSE(m.texto_pendiente);
    EXPECT_TRUE(m.entrada_texto.is_empty());
    EXPECT_EQ(m.foco, Enfoque::Lienzo);
    // Closing the entry without adding anything must not mark the board as changed, or an
    // untouched board would be written to the drawer when it is replaced.
    EXPECT_EQ(m.sucio, c.agregado.has_value());
    if (!c.agregado) {
      EXPECT_EQ(m.replica.doc.len(), 0U) << c.escrito;
      continue;
    }
    ASSERT_EQ(m.replica.doc.len(), 1U);
    // The text sits at the point that was clicked to open the entry and takes the ink current at
    // that time.
    EXPECT_EQ(primero<tolvane_core::Texto>(m),
              (tolvane_core::Texto{.pos = {50, 40}, .texto = *c.agregado, .tamano = 18, .color = kRojo}));
  }
}

TEST(Update, a_second_text_click_moves_the_entry_and_empties_it_and_cancel_closes_it) {
  Modelo m = con(modelo_en("."), {msg::Usar{Herramienta::Texto}, msg::Click{50, 40}});
  m.entrada_texto.push_str("primero");
  // What was typed at the first point is dropped, not added: the document stays empty after the
  // second click.
  m = con(std::move(m), {msg::Click{200, 100}});
  EXPECT_EQ(m.texto_pendiente, (Punto{200, 100}));
  EXPECT_TRUE(m.entrada_texto.is_empty());
  EXPECT_EQ(m.replica.doc.len(), 0U);
  // The field needs some text again, otherwise finding it empty after the cancel would prove
  // nothing.
  m.entrada_texto.push_str("x");
  m = con(std::move(m), {msg::CancelarTexto{}});
  EXPECT_FALSE(m.texto_pendiente);
  EXPECT_TRUE(m.entrada_texto.is_empty());
  EXPECT_EQ(m.foco, Enfoque::Lienzo);
  EXPECT_EQ(m.replica.doc.len(), 0U);
}

TEST(Update, panels_toggle_and_the_drawer_is_listed_again_when_shown) {
  Carpeta carpeta;
  Modelo m = modelo_en(carpeta.dir());
  // The file is written after the model was built, so it can only appear in m.fichas if showing
  // the drawer reads the directory again.
  ASSERT_TRUE(tolvane_store::guardar(carpeta / "a.tolvane", "a", tolvane_core::Tolvane::nueva(1)));
  // Asking for the panel already on show closes it, and asking for the other one switches
  // directly, without passing through none.
  const struct {
    Lateral pedido;
    Lateral queda;
  } pasos[] = {{Lateral::Cajon, Lateral::Cajon},   {Lateral::Cajon, Lateral::Ninguno},
               {Lateral::Sesion, Lateral::Sesion}, {Lateral::Cajon, Lateral::Cajon},
               {Lateral::Sesion, Lateral::Sesion}, {Lateral::Sesion, Lateral::Ninguno}};
  for (const auto& p : pasos) {
    m = con(std::move(m), {msg::Panel{p.pedido}});
    EXPECT_EQ(m.panel, p.queda);
  }
  EXPECT_EQ(m.fichas.size(), 1U);
}

TEST(Update, a_new_board_keeps_author_tool_ink_width_session_and_panel) {
  Carpeta carpeta;
  // The stroke is drawn before the session is attached, so the orders start out empty. It also
  // leaves the board changed, which makes the replacement write a copy into the drawer.
  auto [m, recibidos] = en_sesion(con(modelo_en(carpeta / "cajon"), trazo(100, 100, 10, 0)));
  m.titulo = "algo";
  // This path only has to be forgotten: the old board is kept in the drawer, not written here.
  m.ruta = "/tmp/algo.tolvane";
  m.panel = Lateral::Sesion;
  m.ui.vista = {.offset = {5, 5}, .zoom = 3};
  m = con(std::move(m),
          {msg::Usar{Herramienta::Rectangulo}, msg::Tinta{kRojo}, msg::Grosor{10}, msg::Nueva{}});
  EXPECT_TRUE(m.replica.doc.slots().empty());
  // The author given by modelo_en stays, because elements are identified by author and sequence
  // number.
  EXPECT_EQ(m.replica.autor, 7U);
  EXPECT_TRUE(m.replica.pila_deshacer.empty());
  EXPECT_EQ(m.ui.vista, tolvane_quorvel::Vista{});
  EXPECT_EQ(m.titulo, "sin título");
  EXPECT_FALSE(m.ruta);
  EXPECT_FALSE(m.sucio);
  EXPECT_TRUE(m.estado.starts_with("tolvane nueva · guardada aparte en «")) << m.estado;
  EXPECT_EQ(m.ui.herramienta, Herramienta::Rectangulo);
  EXPECT_EQ(m.ui.tinta, kRojo);
  EXPECT_EQ(m.ui.grosor, 10);
  EXPECT_TRUE(m.sesion);
  EXPECT_EQ(m.panel, Lateral::Sesion);
  // Starting a new board is not published, although the session stays open.
  EXPECT_TRUE(mandados(recibidos).empty());
}

TEST(Update, saving_a_new_board_creates_a_drawer_file_and_a_second_save_overwrites_it) {
  Carpeta carpeta;
  Modelo m = modelo_en(carpeta / "cajon");
  m.titulo = "Mi pizarra";
  m = con(std::move(m), trazo(100, 100, 10, 0));
  m = con(std::move(m), {msg::Guardar{}});
  ASSERT_TRUE(m.ruta) << m.estado;
  const fs::path ruta = *m.ruta;
  EXPECT_EQ(ruta.parent_path(), carpeta / "cajon");
  EXPECT_EQ(m.estado, "guardada en " + ruta.string());
  EXPECT_FALSE(m.sucio);
  ASSERT_EQ(m.fichas.size(), 1U);
  // The save also refreshes the drawer's listing, so the new file is there without reopening the
  // panel.
  EXPECT_EQ(m.fichas[0].ruta, ruta);

  m = con(std::move(m), trazo(300, 300, 0, 10));
  m = con(std::move(m), {msg::Guardar{}});
  // The first save stored its path in the model, and the second one reuses it: the drawer still
  // holds a single file, now with both strokes.
  EXPECT_EQ(m.ruta, ruta);
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta / "cajon"), fs::directory_iterator{}), 1);
  const auto leida = tolvane_store::abrir(ruta, 9);
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->titulo, "Mi pizarra");
  EXPECT_EQ(leida->tolvane.doc.len(), 2U);
}

TEST(Update, saving_an_opened_board_writes_to_its_file) {
  Carpeta carpeta;
  const fs::path ruta = carpeta / "propia.tolvane";
  ASSERT_TRUE(tolvane_store::guardar(ruta, "propia", tolvane_core::Tolvane::nueva(1)));
  Modelo m = con(modelo_en(carpeta / "cajon"), {msg::Abrir{ruta}});
  m = con(std::move(m), trazo(100, 100, 10, 0));
  m = con(std::move(m), {msg::Guardar{}});
  EXPECT_EQ(m.ruta, ruta);
  // The drawer directory is not even created, since a board that has a file of its own is saved
  // there.
  EXPECT_FALSE(fs::exists(carpeta / "cajon"));
  EXPECT_EQ(tolvane_store::abrir(ruta, 9)->tolvane.doc.len(), 1U);
}

TEST(Update, a_drawer_that_cannot_be_created_fails_the_save_and_keeps_the_board) {
  Carpeta carpeta;
  {
    // The stream is closed at the end of this block, so a regular file exists where the drawer
    // would need a directory. Creating a directory below a file fails whatever the user's
    // permissions are.
    std::ofstream archivo(carpeta / "archivo");
    archivo << "no soy un directorio";
  }
  Modelo m = con(modelo_en(carpeta / "archivo" / "cajon"), trazo(100, 100, 10, 0));
  const auto antes = m.replica;
  m = con(std::move(m), {msg::Guardar{}});
  EXPECT_TRUE(m.estado.starts_with("no se pudo guardar: io: ")) << m.estado;
  EXPECT_FALSE(m.ruta);
  // The mark has to survive a failed save, because it is what makes a later replacement keep the
  // board apart.
  EXPECT_TRUE(m.sucio);
  EXPECT_EQ(m.replica, antes);
}

/// A board of one rectangle by author 3, saved at `ruta`.
tolvane_core::Tolvane guardada_ajena(const fs::path& ruta, const char* titulo) {
  tolvane_core::Tolvane t = tolvane_core::Tolvane::nueva(3);
  t.agregar(tolvane_core::Rectangulo{.origen = {0, 0}, .tamano = {100, 50}, .grosor = 2});
  // EXPECT is used because the ASSERT macros return without a value and cannot appear in a
  // function that returns one.
  EXPECT_TRUE(tolvane_store::guardar(ruta, titulo, t));
  return t;
}

TEST(Update, opening_a_board_replaces_it_fitted_and_a_failed_open_changes_nothing_but_the_status) {
  Carpeta carpeta;
  const fs::path ruta = carpeta / "otra.tolvane";
  const tolvane_core::Tolvane otra = guardada_ajena(ruta, "la otra");

  Modelo m = con(modelo_en(carpeta / "cajon"), trazo(100, 100, 10, 0));
  m.titulo = "mía";
  // No file is written at this path; it is set so the failed open can be seen to leave it alone.
  m.ruta = carpeta / "mia.tolvane";
  m.panel = Lateral::Cajon;
  m.ui.seleccion = m.replica.doc.slots().begin()->first;
  const auto replica = m.replica;
  // The failed open comes first, while the stroke, title, path and panel are still there to be
  // compared.
  m = con(std::move(m), {msg::Abrir{carpeta / "no-existe.tolvane"}});
  EXPECT_TRUE(m.estado.starts_with("no se pudo abrir: io: ")) << m.estado;
  EXPECT_EQ(m.replica, replica);
  EXPECT_EQ(m.titulo, "mía");
  EXPECT_EQ(m.ruta, carpeta / "mia.tolvane");
  EXPECT_FALSE(fs::exists(carpeta / "cajon")) << "a failed open keeps nothing apart";

  m = con(std::move(m), {msg::Abrir{ruta}});
  EXPECT_TRUE(m.estado.starts_with("abierta «la otra» · guardada aparte en «")) << m.estado;
  EXPECT_EQ(m.titulo, "la otra");
  EXPECT_EQ(m.replica.doc, otra.doc);
  // The elements keep the identity given by author 3, but the replica goes on under the local
  // author 7, so later edits are signed by this user.
  EXPECT_EQ(m.replica.autor, 7U);
  EXPECT_TRUE(m.replica.pila_deshacer.empty());
  EXPECT_FALSE(m.ui.seleccion);
  // The view is fitted to the opened board, where a new board gets the default view.
  EXPECT_EQ(m.ui.vista, encuadre(m.replica));
  EXPECT_EQ(m.ruta, ruta);
  EXPECT_FALSE(m.sucio);
  EXPECT_EQ(m.panel, Lateral::Ninguno);
}

/// The files of a directory, none when it does not exist.
std::vector<fs::path> archivos(const fs::path& dir) {
  std::vector<fs::path> hay;
  std::error_code error;
  // The error_code overloads keep a missing directory from throwing: opening it sets the error and
  // the loop ends at once with an empty list.
  for (fs::directory_iterator it(dir, error), fin; !error && it != fin; it.increment(error)) hay.push_back(it->path());
  return hay;
}

TEST(Update, a_changed_board_is_kept_as_a_new_drawer_board_before_it_is_replaced_and_an_unchanged_one_is_not) {
  Carpeta carpeta;
  const fs::path otra = carpeta / "otra.tolvane";
  guardada_ajena(otra, "la otra");
  const fs::path propia = carpeta / "propia.tolvane";
  guardada_ajena(propia, "mía");
  // Kept byte for byte, to show later that replacing a changed board does not write to the file it
  // was opened from.
  const std::string bytes_propia = leer(propia);
  const struct {
    const char* nombre;
    Msg reemplazo;
    const char* estado;
  } casos[] = {{"nueva", msg::Nueva{}, "tolvane nueva"}, {"abrir", msg::Abrir{otra}, "abierta «la otra»"}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Each case has its own drawer, so the file counts of one do not include those of the other.
    const fs::path cajon = carpeta.dir() / caso.nombre;
    Modelo limpia = con(modelo_en(cajon), {caso.reemplazo});
    EXPECT_EQ(limpia.estado, caso.estado);
    EXPECT_TRUE(archivos(cajon).empty()) << "an unchanged board is not written";

    // A board opened from a file and changed: kept in the drawer, its own file untouched.
    Modelo m = con(modelo_en(cajon), {msg::Abrir{propia}});
    m = con(std::move(m), trazo(100, 100, 10, 0));
    // Copied before the replacement, since m.replica holds another board afterwards.
    const auto dibujada = m.replica.doc;
    m = con(std::move(m), {caso.reemplazo});
    const auto hay = archivos(cajon);
    ASSERT_EQ(hay.size(), 1U) << m.estado;
    EXPECT_EQ(m.estado, fmt::format("{} · guardada aparte en «{}»", caso.estado, hay[0].string()));
    const auto aparte = tolvane_store::abrir(hay[0], 9);
    ASSERT_TRUE(aparte);
    EXPECT_EQ(aparte->titulo, "mía");
    EXPECT_EQ(aparte->tolvane.doc, dibujada);
    EXPECT_EQ(leer(propia), bytes_propia);
    EXPECT_FALSE(m.sucio);
    ASSERT_EQ(m.fichas.size(), 1U) << "the drawer is listed again";
    EXPECT_EQ(m.fichas[0].ruta, hay[0]);

    // A second one of the same title goes beside it, never over it.
    m = con(std::move(m), trazo(300, 300, 10, 0));
    // The replacement brought its own title, so the old one is set again to make both kept boards
    // ask for the same name.
    m.titulo = "mía";
    m = con(std::move(m), {caso.reemplazo});
    EXPECT_EQ(archivos(cajon).size(), 2U) << m.estado;
    // The count alone would miss two files with swapped or overwritten contents; the first file
    // must still hold the first drawing.
    EXPECT_EQ(tolvane_store::abrir(hay[0], 9)->tolvane.doc, dibujada);
  }
}

TEST(Update, a_changed_board_the_drawer_refuses_is_not_replaced_and_the_status_says_why) {
  Carpeta carpeta;
  {
    std::ofstream archivo(carpeta / "archivo");
    archivo << "no soy un directorio";
  }
  const fs::path otra = carpeta / "otra.tolvane";
  guardada_ajena(otra, "la otra");
  for (const Msg& reemplazo : {Msg{msg::Nueva{}}, Msg{msg::Abrir{otra}}}) {
    // The drawer's path runs through a regular file, so the copy cannot be written. The
    // replacement must then be refused, because this unsaved board exists nowhere else.
    Modelo m = con(modelo_en(carpeta / "archivo" / "cajon"), trazo(100, 100, 10, 0));
    m.titulo = "mía";
    const auto antes = m.replica;
    m = con(std::move(m), {reemplazo});
    EXPECT_TRUE(m.estado.starts_with("no se pudo guardar aparte: io: ")) << m.estado;
    EXPECT_EQ(m.replica, antes);
    EXPECT_EQ(m.titulo, "mía");
    EXPECT_FALSE(m.ruta);
    EXPECT_TRUE(m.sucio);
  }
}

TEST(Update, a_board_that_replaces_one_a_peer_holds_keeps_its_new_elements_apart) {
  Carpeta carpeta;
  const fs::path ruta = carpeta / "ajena.tolvane";
  guardada_ajena(ruta, "ajena");
  const struct {
    const char* nombre;
    Msg reemplazo;
    std::size_t sus_elementos;
  } casos[] = {{"a new board", msg::Nueva{}, 0}, {"a board from someone else", msg::Abrir{ruta}, 1}};
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Modelo a = modelo_en(carpeta / "cajon");
    // Three strokes by author 7 take the first sequence numbers, and b is then given all of them.
    for (const float y : {100.0F, 200.0F, 300.0F}) a = con(std::move(a), trazo(100, y, 10, 0));
    Modelo b = modelo_en(".");
    b.replica = tolvane_core::Tolvane::nueva(9);
    b = con(std::move(b), {msg::Remoto{a.replica.doc}});

    a = con(std::move(a), {caso.reemplazo});
    a = con(std::move(a), trazo(500, 500, 10, 0));
    // The new stroke is named by author 7 and the current sequence number. If the replacement had
    // restarted the numbering, this name could match one of the strokes b already holds, and the
    // merge would treat two different strokes as one.
    const tolvane_core::ElementoId nuevo{7, a.replica.seq};
    const tolvane_core::Elemento trazado = *a.replica.doc.get(nuevo);
    b = con(std::move(b), {msg::Remoto{a.replica.doc}});
    // A new board gives 3 + 0 + 1 = 4 elements at the peer; the opened one brings its rectangle
    // and gives 3 + 1 + 1 = 5.
    EXPECT_EQ(b.replica.doc.len(), 3 + caso.sus_elementos + 1) << "the new stroke beside what the peer had";
    // The peer's map goes back to a. Both sides must end up equal, with the new stroke unchanged
    // under its own name.
    a = con(std::move(a), {msg::Remoto{b.replica.doc}});
    EXPECT_EQ(a.replica.doc, b.replica.doc);
    ASSERT_NE(a.replica.doc.get(nuevo), nullptr);
    EXPECT_EQ(*a.replica.doc.get(nuevo), trazado);
  }
}

TEST(Update, opening_a_session_shows_its_panel_and_a_second_request_only_shows_it) {
  if (!std::getenv("RED_AISLADA")) GTEST_SKIP() << "opens a session: runs in its own network namespace";
  auto red = testing::soltable();
  // Calls actualizar directly because the test needs to hold the handle given to the session and
  // later see it released.
  Modelo m = actualizar(modelo_en("."), msg::AbrirSesion{}, red.handle);
  ASSERT_TRUE(m.sesion);
  // The address is a placeholder until a SesionAbierta message brings the real one.
  EXPECT_EQ(debug_string(*m.sesion), R"(Sesion { direccion: "abriendo…", pares: 0 })");
  EXPECT_EQ(m.estado, "abriendo sesión…");
  EXPECT_EQ(m.panel, Lateral::Sesion);
  // Serves as a marker: a second request that opened another session would bring the count back to
  // 0.
  m.sesion->pares = 3;
  // The panel message closes the panel that is on show, so the request that follows has to show it
  // again.
  m = con(std::move(m), {msg::Panel{Lateral::Sesion}, msg::AbrirSesion{}});
  EXPECT_EQ(m.sesion->pares, 3U);
  EXPECT_EQ(m.panel, Lateral::Sesion);
  // The session and the test's own handle are both given up before the wait, which then allows 20
  // seconds for the handle to be reported as released.
  m.sesion.reset();
  red.handle = quorvel_ui::Handle<Msg>::inert();
  EXPECT_EQ(red.soltado.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST(Update, the_reported_address_goes_into_an_open_session) {
  // Without a session the message only changes the status; it does not create one to hold the
  // address.
  Modelo sin = con(modelo_en("."), {msg::SesionAbierta{"/ip4/1.2.3.4/tcp/5/p2p/x"}});
  EXPECT_FALSE(sin.sesion);
  EXPECT_EQ(sin.estado, "sesión abierta: pasá la dirección");
  auto [m, recibidos] = en_sesion(modelo_en("."));
  m = con(std::move(m), {msg::SesionAbierta{"/ip4/1.2.3.4/tcp/5/p2p/x"}});
  EXPECT_EQ(m.sesion->direccion, "/ip4/1.2.3.4/tcp/5/p2p/x");
}

TEST(Update, joining_sends_the_address_then_the_board_and_counts_the_peer) {
  auto [m, recibidos] = en_sesion(con_un_trazo());
  m.entrada_union.push_str("  /ip4/1.2.3.4/tcp/5/p2p/x \n");
  m = con(std::move(m), {msg::Unirse{}});
  EXPECT_EQ(m.estado, "compartiendo con /ip4/1.2.3.4/tcp/5/p2p/x");
  EXPECT_TRUE(m.entrada_union.is_empty());
  EXPECT_EQ(m.sesion->pares, 1U);
  const auto enviados = mandados(recibidos);
  // The order matters here: the address to connect to goes first and the whole board follows it.
  ASSERT_EQ(enviados.size(), 2U);
  EXPECT_EQ(std::get<mando::Conectar>(enviados[0]).direccion, "/ip4/1.2.3.4/tcp/5/p2p/x");
  EXPECT_EQ(*std::get<mando::Publicar>(enviados[1]).replica, m.replica);

  // White space alone counts as no address. The field keeps its text and the peer count stays at
  // 1, unlike a join, which empties the field and adds a peer.
  m.entrada_union.push_str(" \t");
  m = con(std::move(m), {msg::Unirse{}});
  EXPECT_EQ(m.estado, "pegá la dirección del otro lado");
  EXPECT_EQ(m.entrada_union.text(), " \t");
  EXPECT_EQ(m.sesion->pares, 1U);
}

TEST(Update, joining_without_a_session_opens_one_first) {
  if (!std::getenv("RED_AISLADA")) GTEST_SKIP() << "opens a session: runs in its own network namespace";
  auto red = testing::soltable();
  Modelo m = modelo_en(".");
  m.entrada_union.push_str("/ip4/1.2.3.4/tcp/5/p2p/x");
  m = actualizar(std::move(m), msg::Unirse{}, red.handle);
  ASSERT_TRUE(m.sesion);
  // The peer is counted within the same message that opens the session, before any address has
  // been reported, and the join's status replaces the one about opening.
  EXPECT_EQ(m.sesion->pares, 1U);
  EXPECT_EQ(m.estado, "compartiendo con /ip4/1.2.3.4/tcp/5/p2p/x");
  m.sesion.reset();
  red.handle = quorvel_ui::Handle<Msg>::inert();
  EXPECT_EQ(red.soltado.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// A peer's change goes on to the other peers like a local one; what changes nothing goes nowhere, so
// changes do not circle.
TEST(Update, a_remote_map_that_changes_the_board_is_published_on_and_one_that_does_not_goes_nowhere) {
  auto [m, recibidos] = en_sesion(modelo_en("."));
  tolvane_core::Tolvane otro = tolvane_core::Tolvane::nueva(99);
  otro.agregar(tolvane_core::Flecha{.desde = {0, 0}, .hasta = {50, 50}, .grosor = 2});
  m = con(std::move(m), {msg::Remoto{otro.doc}});
  EXPECT_EQ(m.replica.doc, otro.doc);
  EXPECT_TRUE(m.sucio);
  // Reading the orders also takes them out, so the check at the end of the test sees only what the
  // second round sent.
  auto publicados = mandados(recibidos);
  ASSERT_EQ(publicados.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<mando::Publicar>(publicados[0]));
  EXPECT_EQ(std::get<mando::Publicar>(publicados[0]).replica->doc, otro.doc);

  m.sucio = false;
  // The same map again and an empty map both leave the board as it is: merging adds what is
  // missing and does not take an absent element for a deleted one.
  m = con(std::move(m), {msg::Remoto{otro.doc}, msg::Remoto{tolvane_core::Documento{}}});
  EXPECT_FALSE(m.sucio);
  EXPECT_TRUE(mandados(recibidos).empty());
}

TEST(Update, presences_are_kept_one_per_author_in_order_of_arrival) {
  format::Bytes32 a{};
  format::Bytes32 b{};
  a[0] = 1;
  b[0] = 2;
  const Modelo m = con(modelo_en("."), {msg::Presencia{a, {.nombre = "a1"}}, msg::Presencia{b, {.nombre = "b"}},
                                        msg::Presencia{a, {.nombre = "a2", .dibujando = true}}});
  ASSERT_EQ(m.presencias.size(), 2U);
  // The second presence of a replaces the first in place, so a stays ahead of b even though its
  // latest message came last.
  EXPECT_EQ(m.presencias[0].autor, a);
  EXPECT_EQ(m.presencias[0].presencia.nombre, "a2");
  EXPECT_TRUE(m.presencias[0].presencia.dibujando);
  EXPECT_EQ(m.presencias[1].presencia.nombre, "b");
}

TEST(Update, a_selection_drag_moves_the_element_on_release) {
  Modelo m = con_un_trazo();
  // The press point (110, 100) lies on the stroke, which runs from x 100 to 120 at y 100, so the
  // drag picks it up. Moving by (5, 7) takes its first point from (100, 100) to (105, 107).
  m = con(std::move(m), {msg::Usar{Herramienta::Seleccion}, msg::Drag{DragPhase::Move, 5, 7, 110, 100},
                         msg::Drag{DragPhase::End, 0, 0, 110, 100}});
  const auto t = primero<tolvane_core::Trazo>(m);
  EXPECT_EQ(t.puntos.front(), (Punto{105, 107}));
  EXPECT_TRUE(m.ui.seleccion);
}
}  // namespace
}  // namespace tolvane_app::prueba
