/*
 * Checks the view tree built from a Modelo at two depths. Tests of labels, colours, texts and
 * insets read the unmounted tree or the lists the smaller builders return, while tests of position
 * mount the whole root in a 1280 by 800 window and read the laid-out rectangles. The model
 * advances by passing messages through con, whose result is assigned back before the view is built
 * again, so each expectation sees a freshly built tree.
 */
#include "tolvane_app/vista.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "platform/textlayout/system_fonts.hpp"
#include "quorvel_compositor/testing/pintar_vista.hpp"

namespace tolvane_app::prueba {
namespace {
using tolvane_quorvel::Herramienta;
using vista::V;
using LPA = platform::boxlayout::LengthPercentageAuto;

quorvel_text::Typesetter& typesetter() {
  // Built on the first call and kept for the whole process, so the many mounts share one set of
  // loaded fonts.
  static auto t = std::make_unique<quorvel_text::Typesetter>(
      platform::textlayout::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/base.conf"));
  return *t;
}

std::string etiqueta(const V& v) {
  return v.fields.semantics && v.fields.semantics->label ? *v.fields.semantics->label : std::string();
}

/// Every view of the tree, depth first.
void recorrer(const V& v, const std::function<void(const V&)>& f) {
  f(v);
  for (const V& h : v.fields.children) recorrer(h, f);
}

// The pointers refer into the tree of raiz. Called on a temporary root they dangle once the full
// expression ends, which is why such callers take only the size.
std::vector<const V*> con_etiqueta(const V& raiz, std::string_view buscada) {
  std::vector<const V*> out;
  recorrer(raiz, [&](const V& v) {
    if (etiqueta(v) == buscada) out.push_back(&v);
  });
  return out;
}

/// The laid-out rectangle of the first mounted node labelled `buscada` in a 1280 × 800 window.
quorvel_layout::Rect rect_de(const Modelo& m, std::string_view buscada) {
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), 1280, 800, typesetter());
  for (std::size_t i = 0; i < montada.mounted.nodes.size(); ++i) {
    const auto& n = montada.node(i);
    if (n.semantics && n.semantics->label && *n.semantics->label == buscada) return montada.rect(i);
  }
  // ADD_FAILURE records the failure without stopping the test, so an empty rectangle still has to
  // be returned.
  ADD_FAILURE() << "no node labelled " << buscada;
  return {};
}

TEST(Vista, the_canvas_sits_between_the_bars_and_a_side_panel_takes_300_pixels) {
  for (const Lateral panel : {Lateral::Ninguno, Lateral::Cajon, Lateral::Sesion}) {
    Modelo m = modelo_en(".");
    m.panel = panel;
    const auto r = rect_de(m, "lienzo");
    EXPECT_FLOAT_EQ(r.y, 52) << static_cast<int>(panel);
    // The bars take 52 above and 30 below, leaving 718 of the 800 whichever panel is open.
    EXPECT_FLOAT_EQ(r.h, 800 - 52 - 30);
    EXPECT_FLOAT_EQ(r.w, panel == Lateral::Ninguno ? 1280 : 980);
  }
}

TEST(Vista, the_title_line_shows_title_change_mark_live_elements_and_zoom) {
  Modelo m = modelo_en(".");
  EXPECT_EQ(vista::linea_titulo(m), "sin título · 0 elementos · 100%");
  m = con(std::move(m), trazo(100, 100, 10, 0));
  EXPECT_EQ(vista::linea_titulo(m), "sin título • · 1 elementos · 100%");
  // The board holds a single stroke here, so the first slot's key is its identifier; Borrar acts
  // on the selection.
  m.ui.seleccion = m.replica.doc.slots().begin()->first;
  m = con(std::move(m), {msg::Borrar{}});
  // Deleting brings the live count back to 0 but does not clear the change mark.
  EXPECT_EQ(vista::linea_titulo(m), "sin título • · 0 elementos · 100%");
  for (const auto& [zoom, texto] : std::vector<std::pair<float, std::string>>{{0.1F, "10%"}, {1.12F, "112%"}, {8, "800%"}}) {
    m.ui.vista.zoom = zoom;
    EXPECT_TRUE(vista::linea_titulo(m).ends_with(" · " + texto)) << vista::linea_titulo(m);
  }
}

TEST(Vista, the_share_button_says_whether_a_session_is_open) {
  Modelo m = modelo_en(".");
  EXPECT_EQ(con_etiqueta(vista::raiz(m), "compartir").size(), 1U);
  auto [en, mandos] = en_sesion(std::move(m));
  m = std::move(en);
  EXPECT_EQ(con_etiqueta(vista::raiz(m), "compartir").size(), 0U);
  EXPECT_EQ(con_etiqueta(vista::raiz(m), "en sesión").size(), 1U);
}

TEST(Vista, the_session_panel_counts_peers_the_latest_sends_did_not_reach) {
  const auto textos = [](const Modelo& m) {
    std::vector<std::string> out;
    recorrer(vista::raiz(m), [&](const V& v) {
      // Keeps only the peer count line; comparing the whole list also proves that it appears
      // exactly once.
      if (v.fields.text && v.fields.text->text.find("par(es)") != std::string::npos) out.push_back(v.fields.text->text);
    });
    return out;
  };
  auto [m, mandos] = en_sesion(modelo_en("."));
  m.panel = Lateral::Sesion;
  m.sesion->pares = 3;
  EXPECT_EQ(textos(m), std::vector<std::string>{"3 par(es) · 0 mano(s) a la vista"});
  m = con(std::move(m), {msg::SinRespuesta{2}});
  EXPECT_EQ(textos(m), std::vector<std::string>{"3 par(es), 2 sin respuesta · 0 mano(s) a la vista"});
  // Each report replaces the previous count instead of adding to it, so 0 removes the clause.
  m = con(std::move(m), {msg::SinRespuesta{0}});
  EXPECT_EQ(textos(m), std::vector<std::string>{"3 par(es) · 0 mano(s) a la vista"});
}

TEST(Vista, exactly_one_ink_and_at_most_one_width_are_shown_selected) {
  const Tema t = tema_ivra();
  const struct {
    std::optional<tolvane_core::Color> tinta;
    // With no ink set, entry 0 is the selected one; the given colour matches entry 5.
    std::size_t elegida;
  } tintas[] = {{std::nullopt, 0}, {tolvane_core::Color{150, 110, 200, 255}, 5}};
  for (const auto& c : tintas) {
    const auto vistas = vista::tintas(vista::kTintas, c.tinta, t);
    ASSERT_EQ(vistas.size(), 7U);
    for (std::size_t i = 0; i < vistas.size(); ++i) {
      EXPECT_EQ(vistas[i].fields.semantics->pressed, i == c.elegida) << i;
      EXPECT_EQ(vistas[i].fields.rare->border->color, i == c.elegida ? t[15] : t[1]);
    }
  }
  const struct {
    float grosor;
    // Index expected to be selected, or -1 for none, which no loop index equals. A width of 10.005
    // still selects entry 3, so matching allows a small difference, while 3.0 is too far from the
    // 2.5 of entry 1.
    int elegido;
  } grosores[] = {{2.5F, 1}, {10.005F, 3}, {3.0F, -1}};
  for (const auto& c : grosores) {
    const auto vistas = vista::grosores(vista::kGrosores, c.grosor, t);
    for (std::size_t i = 0; i < vistas.size(); ++i) {
      const bool elegido = static_cast<int>(i) == c.elegido;
      EXPECT_EQ(vistas[i].fields.semantics->pressed, elegido) << c.grosor << " " << i;
      EXPECT_EQ(vistas[i].fields.background, elegido ? t[7] : t[1]);
    }
  }
  // Labels drop a needless decimal part: 5 rather than 5.0, but 1.5 in full.
  EXPECT_EQ(etiqueta(vista::grosores(vista::kGrosores, 0, t)[2]), "grosor 5");
  EXPECT_EQ(etiqueta(vista::grosores(vista::kGrosores, 0, t)[0]), "grosor 1.5");
}

TEST(Vista, the_open_board_is_highlighted_in_the_drawer_until_a_new_board) {
  Modelo m = modelo_en(".");
  m.fichas = {{.ruta = "/c/a.tolvane", .titulo = "a"}, {.ruta = "/c/b.tolvane", .titulo = "b", .elementos = 3}};
  m.ruta = "/c/b.tolvane";
  auto entradas = vista::panel_cajon(m.fichas, m);
  ASSERT_EQ(entradas.size(), 2U);
  EXPECT_EQ(entradas[0].fields.background, m.tema[2]);
  EXPECT_EQ(entradas[1].fields.background, m.tema[7]);
  EXPECT_EQ(entradas[1].fields.children[1].fields.text->text, "3 elementos");
  // A new board matches neither listed path, so both entries go back to the plain background.
  m = con(std::move(m), {msg::Nueva{}});
  for (const V& e : vista::panel_cajon(m.fichas, m)) EXPECT_EQ(e.fields.background, m.tema[2]);
}

TEST(Vista, peers_pointers_are_placed_by_the_local_view_and_grow_while_drawing) {
  const std::vector<Mano> presencias{
      {.autor = {}, .presencia = {.nombre = "ana", .x = 10, .y = 20, .color = {1, 2, 3, 255}}},
      {.autor = {1}, .presencia = {.nombre = "leo", .x = 0, .y = 0, .dibujando = true}}};
  const auto marcas = vista::manos(presencias, {.offset = {5, 6}, .zoom = 2});
  ASSERT_EQ(marcas.size(), 2U);
  // Board position times zoom plus offset: 10 * 2 + 5 = 25 across and 20 * 2 + 6 = 46 down.
  EXPECT_EQ(marcas[0].fields.style.inset.left, LPA::length(25));
  EXPECT_EQ(marcas[0].fields.style.inset.top, LPA::length(46));
  EXPECT_EQ(marcas[0].fields.children[0].fields.style.size.width, platform::boxlayout::Dimension::length(8));
  // The second peer is drawing, so its dot is 12 wide instead of 8; zoom 2 applies to both and
  // does not explain the difference.
  EXPECT_EQ(marcas[1].fields.children[0].fields.style.size.width, platform::boxlayout::Dimension::length(12));
  EXPECT_EQ(marcas[0].fields.children[1].fields.text->text, "ana");
}

TEST(Vista, the_text_entry_box_shows_exactly_while_a_text_is_pending_at_its_point) {
  Modelo m = modelo_en(".");
  m.ui.vista = {.offset = {10, 20}, .zoom = 2};
  std::size_t campos = 0;
  recorrer(vista::raiz(m), [&](const V& v) {
    // Adds one for each text input; nodes without semantics stop at the first operand and add
    // nothing.
    campos += v.fields.semantics && v.fields.semantics->role == quorvel_compositor::Role::TextInput;
  });
  EXPECT_EQ(campos, 0U);
  // The click is relative to the canvas. With this offset and zoom it falls on board point (50,
  // 100), since 50 * 2 + 10 = 110 and 100 * 2 + 20 = 220.
  m = con(std::move(m), {msg::Usar{Herramienta::Texto}, msg::Click{110, 220}});
  const auto r = rect_de(m, "lienzo");
  const auto montada = quorvel_compositor::testing::mount_view(vista::raiz(m), 1280, 800, typesetter());
  // Without this flag the loop would pass even if no text input were mounted.
  bool visto = false;
  for (std::size_t i = 0; i < montada.mounted.nodes.size(); ++i) {
    const auto& n = montada.node(i);
    if (!n.semantics || n.semantics->role != quorvel_compositor::Role::TextInput) continue;
    visto = true;
    EXPECT_EQ(n.semantics->focused, true);
    // Mounted rectangles are in window coordinates, so the canvas origin is added to the click.
    EXPECT_FLOAT_EQ(montada.rect(i).x, r.x + 110);
    EXPECT_FLOAT_EQ(montada.rect(i).y, r.y + 220);
  }
  EXPECT_TRUE(visto);
}
}  // namespace
}  // namespace tolvane_app::prueba
