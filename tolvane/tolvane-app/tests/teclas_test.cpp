/*
 * Sends key events through the model's update and checks who takes them: the canvas, the text
 * entry or the join field. Each test starts from a small model, feeds it messages with con and
 * reads the model that comes back. On the canvas, keys pick tools, undo, redo, save, delete and
 * toggle the drawer. While a field has the focus the same keys must stay with the field, so
 * several tests type characters that are also canvas bindings.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"

namespace tolvane_app::prueba {
namespace {
using quorvel_entrada::KeyEvent;
using quorvel_entrada::NamedKey;
using tolvane_quorvel::Herramienta;

/// A board with one stroke undone, so undo and redo both show, its drawer in `cajon`.
Modelo con_historia(const fs::path& cajon = ".") {
  // Two strokes and one undo leave one element on the board and one to redo. From there Ctrl+Z
  // gives length 0, a redo gives 2, and a key without effect leaves 1.
  Modelo m = con(modelo_en(cajon), trazo(100, 100, 10, 0));
  m = con(std::move(m), trazo(300, 300, 10, 0));
  return con(std::move(m), {msg::Deshacer{}});
}

KeyEvent soltada(KeyEvent k) {
  k.state = quorvel_entrada::KeyState::Released;
  return k;
}

// Each case starts from a fresh con_historia board with the pencil chosen and zoom 1, so the cases
// that expect no effect look for those starting values. Digits count from 1 and tools from 0,
// which is why 3 picks tool 2.
TEST(Teclas, canvas_bindings) {
  const struct {
    const char* caso;
    KeyEvent tecla;
    std::function<bool(const Modelo&)> efecto;
  } casos[] = {
      {"Escape picks the selection tool", nombrada(NamedKey::Escape),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Seleccion; }},
      {"3 picks tool 2", caracter("3"),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Rectangulo; }},
      {"7 picks tool 6", caracter("7"),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Mano; }},
      {"8 does nothing", caracter("8"),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Lapiz; }},
      {"Ctrl+Z undoes", caracter("z", true), [](const Modelo& m) { return m.replica.doc.len() == 0; }},
      {"Ctrl+Shift+Z redoes", caracter("Z", true, true),
       [](const Modelo& m) { return m.replica.doc.len() == 2; }},
      {"Ctrl+Y redoes", caracter("y", true), [](const Modelo& m) { return m.replica.doc.len() == 2; }},
      {"Ctrl+N starts a new board", caracter("n", true),
       [](const Modelo& m) { return m.estado.starts_with("tolvane nueva") && m.replica.doc.len() == 0; }},
      {"Ctrl+O shows the drawer", caracter("o", true),
       [](const Modelo& m) { return m.panel == Lateral::Cajon; }},
      {"Ctrl+1 does nothing", caracter("1", true),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Lapiz; }},
      {"f frames the board", caracter("f"), [](const Modelo& m) { return m.ui.vista.zoom != 1; }},
      {"F does nothing", caracter("F"), [](const Modelo& m) { return m.ui.vista.zoom == 1; }},
      {"Alt leaves 2 a tool key",
       [] {
         auto k = caracter("2");
         k.modifiers.alt = true;
         return k;
       }(),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Flecha; }},
      {"a released key does nothing", soltada(caracter("3")),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Lapiz; }},
      {"other named keys do nothing", nombrada(NamedKey::Enter),
       [](const Modelo& m) { return m.ui.herramienta == Herramienta::Lapiz && m.replica.doc.len() == 1; }},
  };
  // Ctrl+N replaces a changed board, which is first written to the drawer, so the drawer must lie
  // in the test's own folder.
  const Carpeta carpeta;
  for (const auto& c : casos) {
    const Modelo m = con(con_historia(carpeta / "cajon"), {msg::Tecla{c.tecla}});
    EXPECT_TRUE(c.efecto(m)) << c.caso;
  }
}

TEST(Teclas, delete_and_backspace_delete_the_selection) {
  for (const NamedKey k : {NamedKey::Delete, NamedKey::Backspace}) {
    // The board is rebuilt for each key, so Backspace cannot pass on what Delete already removed.
    Modelo m = con(modelo_en("."), trazo(100, 100, 10, 0));
    m.ui.seleccion = m.replica.doc.slots().begin()->first;
    m = con(std::move(m), {msg::Tecla{nombrada(k)}});
    EXPECT_EQ(m.replica.doc.len(), 0U);
  }
}

TEST(Teclas, ctrl_s_saves) {
  Carpeta carpeta;
  // Saving a board that has no file yet writes into the drawer; a path in m.ruta shows that the
  // write succeeded, and the status explains a failure.
  const Modelo m = con(modelo_en(carpeta.dir()), {msg::Tecla{caracter("s", true)}});
  EXPECT_TRUE(m.ruta) << m.estado;
}

TEST(Teclas, ctrl_o_twice_opens_and_closes_the_drawer) {
  const Modelo m = con(modelo_en("."), {msg::Tecla{caracter("o", true)}, msg::Tecla{caracter("o", true)}});
  EXPECT_EQ(m.panel, Lateral::Ninguno);
}

TEST(Teclas, the_text_entry_takes_keys_ctrl_combinations_included) {
  // The board needs something to undo: had Ctrl+Z reached the canvas, the length would drop from 1
  // to 0. The typed 1 and f would likewise pick a tool and frame the board.
  Modelo m = con(con_historia(), {msg::Usar{Herramienta::Texto}, msg::Click{50, 40}});
  m = con(std::move(m), {msg::Tecla{caracter("h")}, msg::Tecla{caracter("1")}, msg::Tecla{caracter("f")}});
  EXPECT_EQ(m.entrada_texto.text(), "h1f");
  EXPECT_EQ(m.ui.herramienta, Herramienta::Texto);
  m = con(std::move(m), {msg::Tecla{caracter("z", true)}});
  EXPECT_EQ(m.replica.doc.len(), 1U) << "Ctrl+Z belongs to the field";
  m = con(std::move(m), {msg::Tecla{nombrada(NamedKey::Enter)}});
  EXPECT_EQ(m.foco, Enfoque::Lienzo);
  EXPECT_FALSE(m.texto_pendiente);
}

TEST(Teclas, escape_in_the_text_entry_cancels_it) {
  Modelo m = con(modelo_en("."), {msg::Usar{Herramienta::Texto}, msg::Click{50, 40},
                                  msg::Tecla{caracter("a")}, msg::Tecla{nombrada(NamedKey::Escape)}});
  EXPECT_FALSE(m.texto_pendiente);
  EXPECT_EQ(m.replica.doc.len(), 0U);
  // On the canvas Escape picks the selection tool, so the text tool still being chosen shows that
  // the entry consumed the key.
  EXPECT_EQ(m.ui.herramienta, Herramienta::Texto) << "Escape did not reach the canvas";
}

TEST(Teclas, the_join_field_keeps_the_focus_until_escape_and_keeps_its_text) {
  // The click on the canvas must not take the focus away; if it did, the 3 would pick the
  // rectangle instead of landing in the field.
  Modelo m = con(modelo_en("."), {msg::Foco{Enfoque::Union}, msg::Click{10, 10}, msg::Tecla{caracter("a")},
                                  msg::Tecla{caracter("3")}});
  EXPECT_EQ(m.entrada_union.text(), "a3");
  EXPECT_EQ(m.ui.herramienta, Herramienta::Lapiz);
  m = con(std::move(m), {msg::Tecla{nombrada(NamedKey::Escape)}});
  EXPECT_EQ(m.foco, Enfoque::Lienzo);
  EXPECT_EQ(m.entrada_union.text(), "a3");
}

TEST(Teclas, enter_in_the_join_field_joins_for_any_focus_past_the_text_entry) {
  // The value 9 stands for a focus with no case of its own, which must act like the join field.
  // The field is empty, so the request for an address shows that Enter reached the join.
  for (const Enfoque foco : {Enfoque::Union, static_cast<Enfoque>(9)}) {
    const Modelo m = con(modelo_en("."), {msg::Foco{foco}, msg::Tecla{nombrada(NamedKey::Enter)}});
    EXPECT_EQ(m.estado, "pegá la dirección del otro lado");
  }
}
}  // namespace
}  // namespace tolvane_app::prueba
