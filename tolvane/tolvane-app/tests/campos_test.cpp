// The two text fields with the system clipboard and the pointer: what a paste puts in, what a copy
// takes out, and where a press puts the caret.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "platform/unicode/utf8.hpp"
#include "platform/window/fake_backend.hpp"
#include "quorvel_ui/portapapeles.hpp"
#include "quorvel_widget_text_input/medida.hpp"

namespace tolvane_app::prueba {
namespace {
using quorvel_entrada::NamedKey;
using tolvane_quorvel::Herramienta;
namespace ev = quorvel_widget_text_input::evento;

constexpr const char* kDireccion = "/ip4/10.0.0.7/tcp/4001/p2p/12D3KooWQYhTNQdmr3ArTeUHRYzFg94BKyTkoWBDWez9kSCVe2Xo";

/// The system clipboard as another program left it, for the UI thread of one test.
struct Sistema {
  // Declared before `en_uso`, which is built from it and so must be destroyed first.
  platform::window::FakeClipboard portapapeles;
  quorvel_ui::PortapapelesEnUso en_uso{portapapeles};

  explicit Sistema(std::optional<std::string> texto) {
    // With no value the clipboard is left as created, which is not the same as holding an empty
    // text.
    if (texto) portapapeles.set_text(*texto);
  }
};

quorvel_entrada::KeyEvent con_shift(quorvel_entrada::NamedKey key) {
  auto k = nombrada(key);
  k.modifiers.shift = true;
  return k;
}

/// A model typing a text at a board point: its entry box is open and has the keyboard.
Modelo escribiendo() { return con(modelo_en("."), {msg::Usar{Herramienta::Texto}, msg::Click{50, 40}}); }

TEST(Campos, a_paste_puts_the_clipboard_text_in_the_focused_field_whole) {
  // Both key combinations are tried on both fields, each with a fresh model but the same
  // clipboard, so a paste must not use up what it reads.
  const struct {
    const char* caso;
    quorvel_entrada::KeyEvent tecla;
  } pegar[] = {{"Ctrl+V", caracter("v", true)}, {"Shift+Insert", con_shift(NamedKey::Insert)}};
  for (const auto& p : pegar) {
    SCOPED_TRACE(p.caso);
    const Sistema sistema(kDireccion);
    const Modelo unir = con(modelo_en("."), {msg::Foco{Enfoque::Union}, msg::Tecla{p.tecla}});
    EXPECT_EQ(unir.entrada_union.text(), kDireccion);
    const Modelo texto = con(escribiendo(), {msg::Tecla{p.tecla}});
    EXPECT_EQ(texto.entrada_texto.text(), kDireccion);
    EXPECT_TRUE(texto.entrada_union.is_empty());
  }
}

TEST(Campos, select_all_copy_and_cut_go_through_the_system_clipboard) {
  // Starts with another text, so the copy has to replace it for "hi" to be found.
  Sistema sistema("antes");
  Modelo m =
      con(modelo_en("."), {msg::Foco{Enfoque::Union}, msg::Tecla{caracter("h")}, msg::Tecla{caracter("i")},
                           msg::Tecla{caracter("a", true)}, msg::Tecla{caracter("c", true)}});
  EXPECT_EQ(sistema.portapapeles.text(), "hi");
  EXPECT_EQ(m.entrada_union.text(), "hi");
  // The selection made by Ctrl+A outlives the copy, so the cut takes the whole field without
  // selecting again.
  m = con(std::move(m), {msg::Tecla{caracter("x", true)}});
  EXPECT_TRUE(m.entrada_union.is_empty());
  // The second paste goes in after the first. If the pasted text stayed selected it would be
  // replaced, leaving "hi" instead of "hihi".
  m = con(std::move(m), {msg::Tecla{caracter("v", true)}, msg::Tecla{caracter("v", true)}});
  EXPECT_EQ(m.entrada_union.text(), "hihi");
}

TEST(Campos, a_clipboard_without_text_pastes_nothing_and_loses_nothing) {
  const Sistema sistema(std::nullopt);
  Modelo m = con(modelo_en("."), {msg::Foco{Enfoque::Union}, msg::Tecla{caracter("a")},
                                  msg::Tecla{caracter("v", true)}, msg::Tecla{con_shift(NamedKey::Insert)}});
  EXPECT_EQ(m.entrada_union.text(), "a");
}

TEST(Campos, a_pasted_address_is_joined_without_the_blanks_and_line_breaks_around_it) {
  const Sistema sistema(std::string(" \t") + kDireccion + "\r\n");
  // The session's receiver catches the command that Enter sends, so the address can be checked
  // without a network.
  auto [m, recibidos] = en_sesion(modelo_en("."));
  m = con(std::move(m), {msg::Foco{Enfoque::Union}, msg::Tecla{caracter("v", true)},
                         msg::Tecla{nombrada(NamedKey::Enter)}});
  const auto enviados = mandados(recibidos);
  // Stops the test here if nothing was sent, since the first command is read next.
  ASSERT_FALSE(enviados.empty());
  EXPECT_EQ(std::get<mando::Conectar>(enviados[0]).direccion, kDireccion);
  EXPECT_EQ(m.estado, std::string("compartiendo con ") + kDireccion);
}

TEST(Campos, a_paste_of_what_no_address_is_stays_one_bounded_line_of_valid_text) {
  std::string lineas;
  for (int i = 0; i < 5000; ++i) lineas += "línea\n";
  // Both large pastes are 1,048,576 bytes, the second as 524,288 characters of two bytes, where a
  // cut at an odd byte would split one. The invalid row mixes bytes UTF-8 never uses, a lead byte
  // followed by "(", a stray continuation byte and a three-byte character missing its last byte.
  // The lines add up to 5000 × 7 = 35,000 bytes.
  const struct {
    const char* caso;
    std::string pegado;
  } casos[] = {
      {"a megabyte", std::string(1 << 20, 'a')},
      {"a megabyte of two-byte characters", [] {
         std::string s;
         for (int i = 0; i < (1 << 19); ++i) s += "ñ";
         return s;
       }()},
      {"bytes that are not UTF-8", std::string("/ip4/\xff\xfe/tcp/\xc3(\x80") + "\xe2\x82"},
      {"many lines", lineas},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const Sistema sistema(c.pegado);
    const Modelo m = con(modelo_en("."), {msg::Foco{Enfoque::Union}, msg::Tecla{caracter("v", true)}});
    const std::string texto = m.entrada_union.text();
    // The paste must be cut down and cleaned, not refused as a whole.
    EXPECT_FALSE(texto.empty());
    // The limit is in bytes, not characters.
    EXPECT_LE(texto.size(), 4096U);
    EXPECT_TRUE(platform::unicode::is_valid_utf8(texto));
    EXPECT_EQ(texto.find_first_of("\r\n"), std::string::npos);
  }
}

/// The x of a press in a field, relative to its frame, between the first `k` chars of `texto` and the
/// rest: the frame's ring and the box's inset are 11 pixels.
float entre(const std::string& texto, std::size_t k) {
  // With `k` = 0 the press lands at 11, just before the first character. The width is measured
  // with the widget's own function, so the tests hold for any font.
  return 11 + quorvel_widget_text_input::prefix_width(texto, k);
}

TEST(Campos, a_press_puts_the_caret_under_the_pointer_and_a_drag_selects) {
  for (const Enfoque foco : {Enfoque::Union, Enfoque::Texto}) {
    SCOPED_TRACE(static_cast<int>(foco));
    Modelo m = foco == Enfoque::Texto ? escribiendo() : modelo_en(".");
    // Focus goes back to the canvas after typing, so the press below has to return the keyboard to
    // the field before "X" can land in it.
    m = con(std::move(m), {msg::Foco{foco}, msg::Tecla{caracter("a")}, msg::Tecla{caracter("b")},
                           msg::Tecla{caracter("c")}, msg::Foco{Enfoque::Lienzo}});
    // The press falls between "a" and "b", which makes "abc" into "aXbc".
    m = con(std::move(m), {msg::Campo{foco, ev::PointerDown{entre("abc", 1), 17}}, msg::Tecla{caracter("X")}});
    EXPECT_EQ(m.foco, foco) << "the press gave the field the keyboard";
    const auto& campo = [&]() -> const quorvel_widget_text_input::TextInputState& {
      return foco == Enfoque::Texto ? m.entrada_texto : m.entrada_union;
    };
    EXPECT_EQ(campo().text(), "aXbc");

    // From before "X" to past the end, in two movements, then the release.
    const float desde = entre("aXbc", 1);
    // 30 pixels past the last character, so the selection has to stop at the end of the text.
    const float hasta = entre("aXbc", 4) + 30;
    // A drag carries its starting point and the movement since the previous event: 20 and then the
    // remainder add up to `hasta - desde`. That selects "Xbc", the selection survives the release,
    // and "Y" replaces it, giving "aY".
    m = con(std::move(m), {msg::Campo{foco, ev::PointerDrag{desde, 17, 20, 0}},
                           msg::Campo{foco, ev::PointerDrag{desde, 17, hasta - desde - 20, 0}},
                           msg::Campo{foco, ev::PointerUp{}}, msg::Tecla{caracter("Y")}});
    EXPECT_EQ(campo().text(), "aY");
  }
}
}  // namespace
}  // namespace tolvane_app::prueba
