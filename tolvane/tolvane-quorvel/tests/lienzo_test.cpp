/*
 * Checks the canvas view by laying it out and painting it in test windows, then comparing pixels,
 * layout rectangles, accessibility nodes and the scene's retained drawings; the tool strip is
 * tested last. Several tests paint the same board along two paths and compare the results, so that
 * a drawing wrongly reused shows up as differing pixels. Reuse itself is checked by comparing the
 * retained drawings of successive frames. Those tests depend on the order of their frames, because
 * the drawing made for one frame is what the next may take.
 */
#include "tolvane_quorvel/lienzo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support.hpp"
#include "tolvane_quorvel/herramientas.hpp"

namespace tolvane_quorvel {
namespace {
using namespace tolvane_quorvel::testing;
using platform::boxlayout::LengthPercentageAuto;
using quorvel_compositor::DragPhase;

// Each callback packs its arguments behind a name of its own, so one comparison of messages shows
// both which callback ran and what it was given. The drag phase travels as the first number.
Cables<Msg> todos() {
  return {
      .drag = std::make_shared<const std::function<Msg(DragPhase, float, float, float, float)>>(
          [](DragPhase f, float dx, float dy, float px, float py) {
            return Msg{"drag", {static_cast<float>(f), dx, dy, px, py}};
          }),
      .click = std::make_shared<const std::function<Msg(float, float)>>([](float x, float y) {
        return Msg{"click", {x, y}};
      }),
      .scroll = std::make_shared<const std::function<Msg(float, float)>>([](float dx, float dy) {
        return Msg{"scroll", {dx, dy}};
      }),
      .mover = std::make_shared<const std::function<Msg(float, float)>>([](float x, float y) {
        return Msg{"mover", {x, y}};
      }),
  };
}

// A board with two live texts, a stroke added between them and a deleted text. The identifiers are
// initialised by adding to replica, so replica has to stay declared before them.
struct Tablero : ::testing::Test {
  tolvane_core::Tolvane replica = tolvane_core::Tolvane::nueva(5);
  tolvane_core::ElementoId a =
      replica.agregar(tolvane_core::Texto{.pos = {10, 20}, .texto = "A", .tamano = 18});
  tolvane_core::ElementoId trazo =
      replica.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {50, 50}}, .grosor = 2});
  tolvane_core::ElementoId b =
      replica.agregar(tolvane_core::Texto{.pos = {100, 50}, .texto = "B", .tamano = 12, .color = kRojo});
  tolvane_core::ElementoId borrado =
      replica.agregar(tolvane_core::Texto{.pos = {1, 1}, .texto = "C", .tamano = 12});
  void SetUp() override { replica.borrar(borrado); }
};

/// A text view as the canvas once showed a board text: placed at its converted corner, unwrapped.
V vista_de_texto(std::string texto, float tamano, Color color, float left, float top) {
  quorvel_compositor::Style estilo;
  estilo.position = platform::boxlayout::Position::Absolute;
  estilo.inset.left = LengthPercentageAuto::length(left);
  estilo.inset.top = LengthPercentageAuto::length(top);
  return V(std::move(estilo))
      .text_aligned(std::move(texto), tamano, color, quorvel_compositor::TextAlign::Start)
      .text_with([](quorvel_compositor::TextSpec& s) { s.no_wrap = true; });
}

TEST_F(Tablero, each_live_text_is_drawn_as_a_text_view_of_the_scaled_size_at_its_place_would_show_it) {
  // The expected picture is the canvas without texts, with ordinary text views laid over it as
  // children. The canvas that draws its own texts must match it byte for byte.
  TolvaneUiState ui;
  ui.vista = {.offset = {5, -10}, .zoom = 2};
  // Each place is the board position × 2 plus the offset, and each size is doubled: A at (10, 20)
  // goes to (2 × 10 + 5, 2 × 20 - 10) = (25, 30), and B at (100, 50) goes to (205, 90).
  const struct {
    std::string texto;
    float tamano;
    Color color;
    float left;
    float top;
  } quiere[] = {{"A", 36, kPaleta.texto, 25, 30}, {"B", 24, Color::rgba8(214, 73, 73), 205, 90}};
  auto solo_trazo = replica;
  solo_trazo.borrar(a);
  solo_trazo.borrar(b);
  V referencia = lienzo_view(solo_trazo.doc, ui, kPaleta, Cables<Msg>{});
  // The text views must be the only children, as rect(i + 1) below counts them from the canvas at
  // 0.
  referencia.fields.children.clear();
  for (const auto& q : quiere) referencia.fields.children.push_back(vista_de_texto(q.texto, q.tamano, q.color, q.left, q.top));
  const Ventana con_vistas(std::move(referencia), 400, 300);
  const Ventana lienzo(lienzo_view(replica.doc, ui, kPaleta, todos()), 400, 300);
  EXPECT_EQ(lienzo.rect(0), (quorvel_layout::Rect{0, 0, 400, 300})) << "the canvas fills its parent";
  // Without this check the comparison below would also pass if neither window showed any text.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto r = con_vistas.rect(i + 1);
    EXPECT_GT(con_vistas.pixels.painted(static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                                        static_cast<std::uint32_t>(r.x + r.w), static_cast<std::uint32_t>(r.y + r.h),
                                        px(kPaleta.fondo)),
              0u)
        << quiere[i].texto << " shows";
  }
  EXPECT_EQ(lienzo.pixels.data, con_vistas.pixels.data) << "the deleted text draws nothing, the others as their views";

  // Screen readers find the texts, named by themselves, where they are drawn: the canvas's one
  // child stands at the offset, and the texts' boxes are measured from it.
  ASSERT_EQ(lienzo.mounted.nodes.size(), 2u);
  const auto& portador = lienzo.mounted.nodes[1];
  EXPECT_EQ(lienzo.rect(1), (quorvel_layout::Rect{5, -10, 0, 0}));
  ASSERT_TRUE(portador.a11y_tree);
  const auto& nodos = portador.a11y_tree->nodos;
  // One root and one node for each live text; neither the stroke nor the deleted text gets a node.
  ASSERT_EQ(nodos.size(), 3u);
  EXPECT_EQ(nodos[0].hijos, (std::vector<std::uint32_t>{1, 2}));
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(quiere[i].texto);
    const auto& n = nodos[i + 1];
    EXPECT_EQ(n.etiqueta, quiere[i].texto);
    // Node boxes leave out the offset, which the carrier's own place supplies, so it is added back
    // to get the place on the canvas. For A that is 5 + 20 = 25.
    EXPECT_FLOAT_EQ(5 + n.rect[0], quiere[i].left);
    EXPECT_FLOAT_EQ(-10 + n.rect[1], quiere[i].top);
    EXPECT_GT(n.rect[2], 0);
    EXPECT_NEAR(n.rect[3], quiere[i].tamano * 1.2F, 0.01F) << "one line of the scaled size";
  }
  // With no text there is no carrier at all, even though the board has a stroke and the callbacks
  // are set.
  auto sin_textos = tolvane_core::Tolvane::nueva(5);
  sin_textos.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {5, 5}}, .grosor = 1});
  EXPECT_TRUE(lienzo_view(sin_textos.doc, ui, kPaleta, todos()).fields.children.empty());
}

TEST_F(Tablero, the_texts_for_screen_readers_are_made_again_only_when_the_texts_or_the_zoom_change) {
  const auto arbol = [&](float zoom) { return detail::textos_accesibles(replica.doc, zoom); };
  const auto primero = arbol(1);
  ASSERT_TRUE(primero);
  // The document changes here, but none of its texts does, so the tree must not depend on the
  // document's changes as a whole.
  replica.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {5, 5}}, .grosor = 1});
  EXPECT_EQ(arbol(1), primero) << "a new stroke leaves the texts as they were";
  replica.deshacer();
  EXPECT_EQ(arbol(1), primero);
  const auto ampliado = arbol(2);
  EXPECT_NE(ampliado, primero);
  // Boxes are in scaled units: A's left edge at board x = 10 goes from 10 to 20.
  EXPECT_FLOAT_EQ(ampliado->nodos[1].rect[0], 2 * primero->nodos[1].rect[0]);
  // The identifier, place and size stay the same and just the wording differs, so comparing
  // identifiers or positions would not be enough to notice it.
  replica.editar(a, tolvane_core::Texto{.pos = {10, 20}, .texto = "otra A", .tamano = 18});
  const auto editado = arbol(2);
  ASSERT_NE(editado, ampliado);
  EXPECT_EQ(editado->nodos[1].etiqueta, "otra A");
  const auto c = replica.agregar(tolvane_core::Texto{.pos = {40, 50}, .texto = "C", .tamano = 12});
  const auto con_otro = arbol(2);
  ASSERT_NE(con_otro, editado);
  EXPECT_EQ(con_otro->nodos.size(), editado->nodos.size() + 1) << "a new text is read out too";
  replica.borrar(a);
  const auto sin_a = arbol(2);
  ASSERT_TRUE(sin_a);
  // Adding C and deleting A leaves B and C, so the count is again that of editado: a root and two
  // texts.
  EXPECT_EQ(sin_a->nodos.size(), editado->nodos.size()) << "a text taken away is no longer read out";
  replica.borrar(b);
  replica.borrar(c);
  EXPECT_FALSE(arbol(2)) << "no texts, no tree";
}

// The same sentence is drawn at x = 0 and at x = 250 in a window 300 wide. Only its first 50
// columns fit in the second case, and they must equal the first 50 columns of the unhindered one.
TEST(Lienzo, a_text_near_the_right_edge_keeps_its_line) {
  const auto en = [](float x) {
    auto replica = tolvane_core::Tolvane::nueva(5);
    replica.agregar(tolvane_core::Texto{.pos = {x, 10}, .texto = "una frase bastante larga", .tamano = 16});
    return Ventana(lienzo_view(replica.doc, TolvaneUiState{}, kPaleta, Cables<Msg>{}), 300, 100).pixels;
  };
  const Pixels libre = en(0);
  const Pixels borde = en(250);
  // Makes sure that the columns compared below hold some ink, as two empty areas would match as
  // well.
  ASSERT_GT(libre.painted(0, 0, 50, 40, px(kPaleta.fondo)), 0u);
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 50; ++x) ASSERT_EQ(borde.at(250 + x, y), libre.at(x, y)) << x << ", " << y;
  }
  // A second line starting further left would put ink here, in the columns before the text's own
  // start.
  EXPECT_EQ(borde.painted(0, 0, 250, 100, px(kPaleta.fondo)), 0u) << "nothing wrapped onto a second line";
}

TEST(Lienzo, odd_text_sizes_and_places_from_a_file_neither_crash_nor_draw_garbage) {
  auto replica = tolvane_core::Tolvane::nueva(5);
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Here the place is good and the size is not; the next loop has it the other way round. None of
  // these texts may leave a mark, so the whole window has to stay in the background colour.
  for (const float t : {0.0F, -5.0F, kNan, kInf})
    replica.agregar(tolvane_core::Texto{.pos = {10, 10}, .texto = "hola", .tamano = t});
  for (const tolvane_core::Punto p : {tolvane_core::Punto{kNan, 10}, {10, kInf}, {-kInf, -kInf}})
    replica.agregar(tolvane_core::Texto{.pos = p, .texto = "hola", .tamano = 12});
  const Ventana v(lienzo_view(replica.doc, TolvaneUiState{}, kPaleta, Cables<Msg>{}), 100, 60);
  EXPECT_EQ(v.pixels.painted(0, 0, 100, 60, px(kPaleta.fondo)), 0u);
}

TEST_F(Tablero, the_canvas_node_reports_input_through_the_callbacks_it_has) {
  // The view's fields are read straight from the value it returns, without laying it out in a
  // window, and the handlers are called by hand.
  const V lienzo = lienzo_view(replica.doc, TolvaneUiState{}, kPaleta, todos());
  EXPECT_EQ(lienzo.fields.background, kPaleta.fondo);
  ASSERT_TRUE(lienzo.fields.semantics);
  EXPECT_EQ(static_cast<int>(lienzo.fields.semantics->role), 10);
  EXPECT_EQ(*lienzo.fields.semantics->label, "lienzo");
  ASSERT_TRUE(lienzo.fields.painter);
  ASSERT_TRUE(lienzo.fields.rare);
  const auto& raro = *lienzo.fields.rare;
  ASSERT_TRUE(raro.draggable_at && raro.on_click_at && raro.on_scroll && raro.on_pointer_move_at);
  // The first number expected is the phase: End converts to 1. The other four arguments pass
  // through unchanged and in order.
  EXPECT_EQ((*raro.draggable_at)(DragPhase::End, 1, 2, 3, 4), (Msg{"drag", {1, 1, 2, 3, 4}}));
  EXPECT_EQ((*raro.on_click_at)(5, 6, 400, 300), (Msg{"click", {5, 6}})) << "the position, not the size";
  EXPECT_EQ((*raro.on_scroll)(0, -2), (Msg{"scroll", {0, -2}}));
  EXPECT_EQ((*raro.on_pointer_move_at)(7, 8, 400, 300), (Msg{"mover", {7, 8}}));

  // The three callbacks left empty must give empty handlers, so that the node does not take input
  // which nobody handles.
  Cables<Msg> solo_click;
  solo_click.click = todos().click;
  const V parcial = lienzo_view(replica.doc, TolvaneUiState{}, kPaleta, solo_click);
  ASSERT_TRUE(parcial.fields.rare);
  EXPECT_TRUE(parcial.fields.rare->on_click_at);
  EXPECT_FALSE(parcial.fields.rare->draggable_at || parcial.fields.rare->on_scroll ||
               parcial.fields.rare->on_pointer_move_at)
      << "a missing callback installs no handler";
}

/// The canvas 30 pixels right and 40 down of the window's corner, filling the rest of it.
V en_ventana(V lienzo) {
  // The padding moves the canvas away from the window's origin, so a mix-up of window and canvas
  // coordinates shows in the pixels.
  quorvel_compositor::Style estilo;
  estilo.size = {platform::boxlayout::Dimension::percent(100), platform::boxlayout::Dimension::percent(100)};
  estilo.padding.left = platform::boxlayout::LengthPercentage::length(30);
  estilo.padding.top = platform::boxlayout::LengthPercentage::length(40);
  std::vector<V> hijos;
  hijos.push_back(std::move(lienzo));
  return V(std::move(estilo)).children(std::move(hijos));
}

TEST(Lienzo, paints_from_the_canvas_corner_and_never_outside_it) {
  auto replica = tolvane_core::Tolvane::nueva(5);
  replica.agregar(tolvane_core::Rectangulo{
      .origen = {-100, -100}, .tamano = {120, 120}, .relleno = tolvane_core::Color{0, 0, 255, 255}});
  replica.agregar(tolvane_core::Rectangulo{
      .origen = {50, 50}, .tamano = {20, 20}, .relleno = tolvane_core::Color{0, 255, 0, 255}});
  // A text starting 40 pixels left of the canvas, at window x = -10.
  replica.agregar(tolvane_core::Texto{.pos = {-25, 60}, .texto = "MMMMMM", .tamano = 12});
  TolvaneUiState ui;
  ui.vista = {.offset = {10, 0}, .zoom = 2};
  const Ventana v(en_ventana(lienzo_view(replica.doc, ui, kPaleta, Cables<Msg>{})), 300, 240);
  // The padding takes 30 of the window's 300 columns and 40 of its 240 rows, which leaves 270 by
  // 200.
  EXPECT_EQ(v.rect(1), (quorvel_layout::Rect{30, 40, 270, 200}));
  // Board y = 60 is canvas row 120 and window row 160, within the rows looked at. Columns 30 to 59
  // are the canvas's first, so the text is cut at the edge and not dropped for starting outside
  // it.
  EXPECT_GT(v.pixels.painted(30, 150, 60, 200, px(kPaleta.fondo)), 0u) << "the text reaches into the canvas";
  // Board (50, 50)–(70, 70) at window 30 + 10 + 2 × (50..70) = 140..180, 40 + 100..140.
  EXPECT_EQ(v.pixels.at(160, 160), px(Color::rgba8(0, 255, 0)));
  // Five columns left of the green square's edge at 140, so the square has not been drawn too wide
  // or too far left.
  EXPECT_EQ(v.pixels.at(135, 160), px(kPaleta.fondo));
  // The blue square reaches window (80, 80) and is cut at the canvas's corner (30, 40).
  EXPECT_EQ(v.pixels.at(31, 41), px(Color::rgba8(0, 0, 255)));
  // Two pixels inside the blue square's far corner, which checks its place, where the pixel before
  // checks the cut at the canvas's corner.
  EXPECT_EQ(v.pixels.at(78, 78), px(Color::rgba8(0, 0, 255)));
  // The surrounding view has no background, so ink in the strip above the canvas, or in the one to
  // its left, could only have spilled out of the canvas.
  EXPECT_EQ(v.pixels.painted(0, 0, 300, 40), 0u);
  EXPECT_EQ(v.pixels.painted(0, 0, 30, 240), 0u);
}

TEST(Lienzo, leaves_out_only_what_cannot_reach_the_canvas_or_the_half_canvas_around_it) {
  const auto escena = [](const std::vector<tolvane_core::Elemento>& elementos) {
    auto replica = tolvane_core::Tolvane::nueva(5);
    for (const auto& e : elementos) replica.agregar(e);
    return Ventana(lienzo_view(replica.doc, TolvaneUiState{}, kPaleta, Cables<Msg>{}), 100, 60);
  };
  const tolvane_core::Rectangulo dentro{.origen = {10, 10}, .tamano = {20, 20}, .grosor = 2};
  const Ventana solo = escena({dentro});
  // For a canvas of 100 by 60 the zone runs from -50 to 150 across and from -30 to 90 down. The
  // rectangle starts at x = 200 and the text at x = 170; the stroke ends at y = -40 + 2 = -38; the
  // ellipse starts at y = 126 - 30 - 1 = 95. All four miss the zone, the last two by a few pixels.
  const Ventana con_fuera = escena({
      tolvane_core::Rectangulo{.origen = {200, 10}, .tamano = {20, 20}, .grosor = 2},
      dentro,
      tolvane_core::Trazo{.puntos = {{-50, -50}, {-10, -40}}, .grosor = 4},
      tolvane_core::Elipse{.centro = {50, 126}, .radios = {30, 30}, .grosor = 2},
      tolvane_core::Texto{.pos = {170, 10}, .texto = "lejos", .tamano = 12},
  });
  ASSERT_EQ(con_fuera.scene.retained().size(), 1u) << "no text reaches the zone";
  ASSERT_EQ(solo.scene.retained().size(), 1u);
  // Equal pixels alone would prove little, since shapes outside the canvas are invisible anyway.
  // Equal encodings show that they were left out of the drawing.
  EXPECT_EQ(con_fuera.scene.retained()[0]->encoding(), solo.scene.retained()[0]->encoding());
  EXPECT_EQ(con_fuera.pixels.data, solo.pixels.data);

  // The shaft lies 4.5 pixels above the canvas; its 10-pixel head reaches 5 pixels to each side.
  const Ventana punta =
      escena({tolvane_core::Flecha{.desde = {10, -4.5F}, .hasta = {90, -4.5F}, .grosor = 1}});
  // The shaft is 1 pixel thick and ends at y = -4, so ink in row 0 comes from the head, near the
  // tip at x = 90.
  EXPECT_GT(punta.pixels.painted(80, 0, 90, 1, px(kPaleta.fondo)), 0u);
  // A plot's curve leaves its box, which here lies below the canvas: y = 10x at x = 1 is 100
  // units above the origin.
  const Ventana curva = escena(
      {tolvane_core::Funcion{.formula = "10*x", .desde = 0, .hasta = 1, .origen = {50, 150}, .escala = 10}});
  // The curve crosses the canvas's bottom edge at x = 0.9, which is column 50 + 9 = 59 and row 150
  // - 90 = 60, and ends at column 60, row 50.
  EXPECT_GT(curva.pixels.painted(40, 45, 70, 60, px(kPaleta.fondo)), 0u);
}

TEST(Lienzo, a_board_kept_between_frames_never_shows_a_stale_drawing) {
  auto replica = tolvane_core::Tolvane::nueva(5);
  // The remainders scatter the shapes over the canvas in the same way on every run, so a failure
  // can be repeated.
  for (int i = 0; i < 12; ++i) {
    const float x = static_cast<float>(i * 23 % 170), y = static_cast<float>(i * 37 % 130);
    replica.agregar(tolvane_core::Trazo{.puntos = {{x, y}, {x + 30, y + 8}, {x + 45, y - 6}}, .grosor = 3});
    replica.agregar(tolvane_core::Rectangulo{.origen = {y, x}, .tamano = {25, 15}, .grosor = 2});
  }
  for (int i = 0; i < 6; ++i) {
    // The subtraction comes after the remainder, so some texts start outside the canvas: the first
    // one is at (-40, -20).
    replica.agregar(tolvane_core::Texto{
        .pos = {static_cast<float>(i * 71 % 260 - 40), static_cast<float>(i * 43 % 190 - 20)}, .texto = "nota", .tamano = 13});
  }
  // One rasteriser serves all the frames of this test, so whatever it keeps from earlier frames
  // has the chance to show up wrongly in later ones.
  auto rasteriser = platform::vector::make_rasteriser();
  ASSERT_TRUE(rasteriser.has_value());
  TolvaneUiState ui;
  Paleta paleta = kPaleta;
  // Each frame drawn by the rasteriser that kept the last one equals a fresh rasteriser's frame.
  const auto frame = [&](const char* que) {
    SCOPED_TRACE(que);
    // The window is new for each frame, and both rasterisers get its one scene, so a difference
    // between them comes from what the older one kept.
    const Ventana v(lienzo_view(replica.doc, ui, paleta, Cables<Msg>{}), 200, 150);
    auto kept = (*rasteriser)->render(v.scene, 200, 150, Color{0, 0, 0, 0});
    ASSERT_TRUE(kept.has_value());
    const std::vector<std::uint8_t> got(kept->begin(), kept->end());
    auto fresco = platform::vector::make_rasteriser();
    auto want = (*fresco)->render(v.scene, 200, 150, Color{0, 0, 0, 0});
    ASSERT_TRUE(want.has_value());
    ASSERT_EQ(got.size(), want->size());
    std::size_t differ = 0;
    // A difference of up to 2 in a byte is let through as rounding; anything above that counts.
    for (std::size_t i = 0; i < got.size(); ++i) differ += std::abs(got[i] - (*want)[i]) > 2 ? 1U : 0U;
    EXPECT_EQ(differ, 0u);
  };
  frame("first");
  ui.vista.offset = {7, 3};
  frame("pan");
  ui.vista.offset = {4.6F, 8.4F};
  frame("pan by a fraction of a pixel");
  for (int paso = 1; paso <= 6; ++paso) {
    // On a canvas of 200 by 150 half a canvas is 100 across and 75 down. Step 2 is at (-69.4,
    // 54.4) and step 3 at (-106.4, 77.4), so from step 3 on the view is further than that from the
    // first frame's offset.
    ui.vista.offset = {4.6F - 37.0F * static_cast<float>(paso), 8.4F + 23.0F * static_cast<float>(paso)};
    frame("a long pan, past the drawing's margin");
  }
  ui.vista.offset = {4.6F, 8.4F};
  frame("back where it started");
  replica.agregar(tolvane_core::Trazo{.puntos = {{20, 20}, {150, 120}}, .grosor = 5});
  // The offset changes together with the added stroke, so a single frame has to deal with both.
  ui.vista.offset = {-3, 1};
  frame("a stroke while panning");
  replica.deshacer();
  frame("undo");
  // The other board has an author number of its own, so the merge brings in an element that this
  // replica did not create.
  auto otra = tolvane_core::Tolvane::nueva(9);
  otra.agregar(tolvane_core::Elipse{.centro = {90, 70}, .radios = {40, 20}, .grosor = 4});
  replica.fusionar(otra.doc);
  frame("a remote stroke");
  paleta.tinta = Color::rgba8(200, 40, 40);
  frame("another theme");
  ui.vista.zoom_en(100, 75, 1.12F);
  frame("zoom");
  // A board built apart with the same identifiers and times, one element elsewhere.
  auto gemela = tolvane_core::Tolvane::nueva(5);
  for (int i = 0; i < 12; ++i) {
    // At i = 3 the stroke starts at y = 151 instead of 111, and the rectangle, which takes y as
    // its x, moves 40 to the right. The author number and the order of additions are the same as
    // before, so identifiers cannot tell the two boards apart.
    const float x = static_cast<float>(i * 23 % 170), y = static_cast<float>(i * 37 % 130) + (i == 3 ? 40 : 0);
    gemela.agregar(tolvane_core::Trazo{.puntos = {{x, y}, {x + 30, y + 8}, {x + 45, y - 6}}, .grosor = 3});
    gemela.agregar(tolvane_core::Rectangulo{.origen = {y, x}, .tamano = {25, 15}, .grosor = 2});
  }
  replica = std::move(gemela);
  frame("a twin board opened in its place");
}

TEST(Lienzo, a_frame_takes_the_last_board_drawing_while_it_holds_what_the_canvas_shows_and_draws_additions_on_top) {
  // Retained drawings are compared between frames: equal ones mean that the earlier drawing was
  // taken again, different ones that the board was drawn anew.
  auto replica = tolvane_core::Tolvane::nueva(5);
  const auto trazo = replica.agregar(tolvane_core::Trazo{.puntos = {{10, 10}, {60, 40}}, .grosor = 3});
  replica.agregar(tolvane_core::Texto{.pos = {30, 60}, .texto = "nota", .tamano = 14});
  TolvaneUiState ui;
  Paleta paleta = kPaleta;
  // The kept drawings of a frame: the revision's shapes, then its texts.
  const auto tablero = [&](int ancho) {
    // A new view and a new window are built on each call, so a drawing that comes back the same
    // has outlived both.
    const Ventana v(lienzo_view(replica.doc, ui, paleta, Cables<Msg>{}), static_cast<float>(ancho), 150);
    EXPECT_EQ(v.scene.retained().size(), 2u);
    return v.scene.retained();
  };
  const auto primero = tablero(200);
  // The changes pile up from row to row, and each frame is compared with the first one. Reordering
  // the rows changes what they test.
  const struct {
    const char* cambio;
    std::function<void()> hacer;
    int ancho;
  } iguales[] = {
      {"another tool and a stroke being drawn",
       [&] {
         // These fields are set by hand to what a drag would leave in them. The preview has to be
         // drawn apart from the kept drawing, or each pointer move would redraw the board.
         ui.herramienta = Herramienta::Rectangulo;
         ui.puntos = {{20, 20}, {40, 60}};
         ui.inicio = ui.puntos.front();
         ui.actual = ui.puntos.back();
       },
       200},
      // The drawing holds half a canvas more on every side: 100 pixels across, 75 down.
      {"a pan within half a canvas",
       [&] {
         ui.vista.offset = {-99, 74};
       },
       200},
      {"a canvas grown by up to half itself",
       [&] {
         // The pan has to be undone first. The drawing made at width 200 spans board x from -100
         // to 300, and a canvas of 300 just fits in it at offset 0; at offset -99 it would reach
         // to 399.
         ui.vista.offset = {0, 0};
       },
       300},
      {"a new stroke, drawn over the shapes",
       [&] {
         replica.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {9, 9}}, .grosor = 1});
       },
       300},
      {"its undo", [&] { replica.deshacer(); }, 300},
      {"a new stroke across a text, drawn under it",
       [&] {
         replica.agregar(tolvane_core::Trazo{.puntos = {{20, 65}, {90, 65}}, .grosor = 2});
       },
       300},
      {"a new text",
       [&] {
         replica.agregar(tolvane_core::Texto{.pos = {5, 100}, .texto = "otra", .tamano = 12});
       },
       300},
  };
  for (const auto& c : iguales) {
    SCOPED_TRACE(c.cambio);
    c.hacer();
    EXPECT_EQ(tablero(c.ancho), primero);
  }
  // These changes pile up too, but each frame is compared with the one before it. The first pan
  // shows board x up to 301, one past the kept 300; the drawing made for it starts at x = 1, so
  // the pan back to 0 misses it by one as well. The growth to 320 passes the 300 kept for a width
  // of 200, and needs no action besides the width.
  const struct {
    const char* cambio;
    std::function<void()> hacer;
    int ancho;
  } nuevos[] = {
      {"a pan past half a canvas", [&] { ui.vista.offset = {-101, 0}; }, 200},
      {"a pan back", [&] { ui.vista.offset = {0, 0}; }, 200},
      {"a zoom", [&] { ui.vista.zoom = 1.5F; }, 200},
      {"a canvas grown past its drawing", [] {}, 320},
      {"another ink colour", [&] { paleta.tinta = Color::rgba8(200, 40, 40); }, 320},
      {"another text colour", [&] { paleta.texto = Color::rgba8(40, 200, 40); }, 320},
      {"a drawn element moved", [&] { replica.mover(trazo, 3, 0); }, 320},
      {"a drawn element deleted", [&] { replica.borrar(trazo); }, 320},
      {"more additions than are drawn on top",
       [&] {
         // All 65 are added before the next frame, so that frame meets them at once and has to
         // draw the board anew.
         for (int i = 0; i < 65; ++i) replica.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {9, 9}}, .grosor = 1});
       },
       320},
  };
  // The last of the changes above still used this drawing, so it is the right one to compare the
  // first new frame with.
  auto antes = primero;
  for (const auto& c : nuevos) {
    SCOPED_TRACE(c.cambio);
    c.hacer();
    const auto despues = tablero(c.ancho);
    // The shapes and the texts are replaced together, even when the change touches just one of
    // them, such as a text colour.
    EXPECT_NE(despues[0], antes[0]);
    EXPECT_NE(despues[1], antes[1]);
    EXPECT_EQ(tablero(c.ancho), despues) << "and the frame after it takes that drawing again";
    antes = despues;
  }
}

TEST(Lienzo, additions_drawn_on_top_show_as_the_whole_board_drawn_anew_would) {
  auto replica = tolvane_core::Tolvane::nueva(5);
  replica.agregar(tolvane_core::Rectangulo{
      .origen = {20, 20}, .tamano = {80, 90}, .relleno = tolvane_core::Color{0, 0, 255, 255}});
  replica.agregar(tolvane_core::Texto{.pos = {40, 30}, .texto = "MM", .tamano = 20, .color = kRojo});
  TolvaneUiState ui;
  ui.vista.offset = {3, 2};
  const auto frame = [&] { return Ventana(lienzo_view(replica.doc, ui, kPaleta, Cables<Msg>{}), 160, 120); };
  // The same board drawn whole: another board in between leaves nothing to take.
  const auto entero = [&] {
    auto otra = tolvane_core::Tolvane::nueva(6);
    otra.agregar(tolvane_core::Trazo{.puntos = {{0, 0}, {5, 5}}, .grosor = 1});
    // The window is thrown away; it is painted just so that the other board's drawing takes the
    // place of the kept one. Calling entero() therefore also changes what the next frame can take.
    static_cast<void>(Ventana(lienzo_view(otra.doc, ui, kPaleta, Cables<Msg>{}), 160, 120));
    return frame();
  };
  // Returns how many bytes differ by more than 2, so 0 is what means alike. Both windows must have
  // the same size.
  const auto iguales = [](const Ventana& a, const Ventana& b) {
    std::size_t distintos = 0;
    for (std::size_t i = 0; i < a.pixels.data.size(); ++i)
      distintos += std::abs(a.pixels.data[i] - b.pixels.data[i]) > 2 ? 1U : 0U;
    return distintos;
  };
  const Ventana antes = frame();
  // A stroke over the rectangle, clear of the text, and a text over the stroke.
  replica.agregar(tolvane_core::Trazo{.puntos = {{10, 92}, {150, 98}}, .color = tolvane_core::Color{0, 200, 0, 255}, .grosor = 8});
  replica.agregar(tolvane_core::Texto{.pos = {100, 85}, .texto = "W", .tamano = 16});
  const Ventana encima = frame();
  ASSERT_EQ(encima.scene.retained(), antes.scene.retained()) << "the additions went on top of the kept drawing";
  // With the offset (3, 2) this pixel is board (50, 94). The stroke's middle there is at y = 92 +
  // 6 × 40 / 140, about 93.7, and the rectangle reaches down to 110.
  EXPECT_EQ(encima.pixels.at(53, 96), px(Color::rgba8(0, 200, 0))) << "the stroke shows over the rectangle";
  EXPECT_EQ(iguales(encima, entero()), 0u);

  // A stroke across the text: the text stays over it.
  const Ventana sobre_texto = [&] {
    // entero() has just replaced the kept drawing, so a frame from before it is no longer the one
    // to compare with.
    const Ventana antes_del_trazo = frame();
    replica.agregar(tolvane_core::Trazo{.puntos = {{10, 42}, {150, 42}}, .color = tolvane_core::Color{0, 200, 0, 255}, .grosor = 12});
    Ventana despues = frame();
    EXPECT_EQ(despues.scene.retained(), antes_del_trazo.scene.retained());
    return despues;
  }();
  EXPECT_EQ(iguales(sobre_texto, entero()), 0u);
  std::size_t tinta = 0;
  // The stroke covers canvas rows 38 to 50, its middle being at 42 + 2 and its width 12. The text
  // starts at (43, 32), so red pixels in these rows lie where the two cross and show that the text
  // is on top.
  for (std::uint32_t y = 40; y < 50; ++y) {
    for (std::uint32_t x = 43; x < 80; ++x)
      tinta += sobre_texto.pixels.at(x, y) == px(Color::rgba8(214, 73, 73)) ? 1U : 0U;
  }
  EXPECT_GT(tinta, 20u) << "the text's ink is over the stroke";

  // A peer's square, whose author's keys come after ours: our new stroke goes under it where they
  // meet, and on top of the drawing where nothing after it in key order is.
  auto otro = tolvane_core::Tolvane::nueva(9);
  otro.agregar(tolvane_core::Rectangulo{
      .origen = {110, 10}, .tamano = {30, 30}, .relleno = tolvane_core::Color{200, 200, 0, 255}});
  replica.fusionar(otro.doc);
  const Ventana con_par = frame();
  // This stroke is far from the square, so their order cannot be seen and the kept drawing can
  // still be used.
  replica.agregar(tolvane_core::Trazo{.puntos = {{5, 100}, {12, 104}}, .grosor = 3});
  const Ventana lejos = frame();
  EXPECT_EQ(lejos.scene.retained(), con_par.scene.retained());
  EXPECT_EQ(iguales(lejos, entero()), 0u);
  // This one crosses the square, which spans y from 10 to 40, at y = 25. Drawn on top it would
  // hide part of an element that comes later in key order, so the drawing must be made anew.
  replica.agregar(tolvane_core::Trazo{.puntos = {{100, 25}, {150, 25}}, .color = tolvane_core::Color{0, 200, 0, 255}, .grosor = 6});
  const Ventana debajo = frame();
  EXPECT_NE(debajo.scene.retained(), con_par.scene.retained());
  // Board (125, 25): inside the square and on the stroke's middle line.
  EXPECT_EQ(debajo.pixels.at(128, 27), px(Color::rgba8(200, 200, 0))) << "the square stays over the stroke";
  EXPECT_EQ(iguales(debajo, entero()), 0u);
}

// A board of thousands of shapes is painted in runs, on threads of their own: each overlapping
// shape still shows over those before it in key order, at a zoom step and after an addition, as
// the shapes painted in order into one scene show.
TEST(Lienzo, a_large_board_painted_in_runs_shows_its_shapes_in_key_order) {
  auto replica = tolvane_core::Tolvane::nueva(5);
  std::vector<tolvane_core::Elemento> elementos;
  const auto agregar = [&](tolvane_core::Elemento e) {
    // The replica gets its copy before e is moved into the list. The list keeps the order of the
    // additions, which the reference picture is painted in.
    replica.agregar(e);
    elementos.push_back(std::move(e));
  };
  for (int i = 0; i < 5000; ++i) {
    // 5000 shapes on a canvas of 200 by 150 overlap heavily, and neighbours in the order differ in
    // colour, so shapes painted in the wrong order change many pixels. The colour casts wrap
    // around at 256 on purpose.
    const auto x = static_cast<float>(i * 37 % 180), y = static_cast<float>(i * 53 % 130);
    const tolvane_core::Color color{static_cast<std::uint8_t>(i * 29), static_cast<std::uint8_t>(i * 71),
                                    static_cast<std::uint8_t>(i * 13), 255};
    if (i % 2 == 0) {
      agregar(tolvane_core::Rectangulo{.origen = {x, y}, .tamano = {14, 10}, .grosor = 1, .relleno = color});
    } else {
      agregar(tolvane_core::Trazo{.puntos = {{x, y}, {x + 12, y + 7}}, .color = color, .grosor = 3});
    }
  }
  TolvaneUiState ui;
  const auto distintos = [&] {
    const Ventana v(lienzo_view(replica.doc, ui, kPaleta, Cables<Msg>{}), 200, 150);
    platform::vector::Scene en_orden;
    // The elements alone bring no background, so it is painted first, as the canvas has it;
    // otherwise uncovered pixels would differ.
    en_orden.fill(platform::vector::Fill::NonZero, platform::vector::geom::Affine::identity(), kPaleta.fondo,
                  std::nullopt, platform::vector::geom::Rect{0, 0, 200, 150});
    pintar_elementos_en(en_orden, {0, 0}, elementos, kPaleta, ui.vista);
    const Pixels want = rasterise(en_orden, 200, 150);
    std::size_t n = 0;
    for (std::size_t i = 0; i < want.data.size(); ++i)
      n += std::abs(v.pixels.data[i] - want.data[i]) > 2 ? 1U : 0U;
    return n;
  };
  EXPECT_EQ(distintos(), 0u);
  // Zooming about (0, 0) leaves the offset at 0, so this frame differs from the one before by its
  // scale alone.
  ui.vista.zoom_en(0, 0, 1.12F);
  EXPECT_EQ(distintos(), 0u) << "a zoom step";
  agregar(tolvane_core::Trazo{.puntos = {{5, 5}, {150, 110}}, .color = tolvane_core::Color{0, 200, 0, 255}, .grosor = 6});
  EXPECT_EQ(distintos(), 0u) << "a stroke added on top";
}

TEST(Lienzo, the_gesture_preview_is_drawn_over_the_elements) {
  auto replica = tolvane_core::Tolvane::nueva(5);
  replica.agregar(tolvane_core::Rectangulo{
      .origen = {0, 0}, .tamano = {100, 100}, .relleno = tolvane_core::Color{0, 0, 255, 255}});
  TolvaneUiState ui;
  ui.herramienta = Herramienta::Flecha;
  ui.tinta = kRojo;
  ui.grosor = 4;
  // At y = 50.5 the line runs through the middle of pixel row 50, and with a thickness of 4 it
  // covers that row fully, so the pixel has the plain colour without a blended edge.
  ui.inicio = tolvane_core::Punto{10, 50.5F};
  ui.actual = tolvane_core::Punto{90, 50.5F};
  const Ventana v(lienzo_view(replica.doc, ui, kPaleta, Cables<Msg>{}), 120, 120);
  // The preview is in the accent colour, although the ink is set to red.
  EXPECT_EQ(v.pixels.at(50, 50), px(kPaleta.acento));
  // Twenty rows above the arrow the rectangle still shows, so the preview covers just its own
  // shape.
  EXPECT_EQ(v.pixels.at(50, 30), px(Color::rgba8(0, 0, 255)));
}

TEST_F(Tablero, the_selection_frame_follows_the_live_selected_element) {
  TolvaneUiState ui;
  ui.vista = {.offset = {100.5F, 100.5F}, .zoom = 1};
  const auto frame = [&](std::optional<tolvane_core::ElementoId> sel, const tolvane_core::Documento& doc) {
    // The selection is written into the shared ui and stays there after the call, which the last
    // check of this test relies on.
    ui.seleccion = sel;
    return Ventana(lienzo_view(doc, ui, kPaleta, Cables<Msg>{}), 300, 300).pixels;
  };
  // The view paints at whole pixels, offset (101, 101): the stroke's box (-1, -1)–(51, 51) puts
  // its frame's top edge on window row 96, its first dash over columns 96–100.
  const Pixels sin = frame(std::nullopt, replica.doc);
  const Pixels con = frame(trazo, replica.doc);
  // Nothing else paints in this area, so the ink found there with a selection belongs to the
  // frame.
  EXPECT_EQ(sin.painted(96, 94, 101, 98, px(kPaleta.fondo)), 0u);
  // The area is 5 columns by 2 rows, so at least 10 means that all of it is painted.
  EXPECT_GE(con.painted(96, 95, 101, 97, px(kPaleta.fondo)), 10u);

  auto otra = replica;
  otra.borrar(trazo);  // as a peer would
  const Pixels tras_borrar = frame(trazo, otra.doc);
  EXPECT_EQ(tras_borrar.painted(96, 94, 101, 98, px(kPaleta.fondo)), 0u) << "a deleted element has no frame";
  // Drawing skips the missing element but leaves the selection itself as it was.
  EXPECT_EQ(ui.seleccion, trazo);
}

TEST(Herramientas, one_button_per_tool_with_its_icon_name_and_state) {
  const auto usar = [](Herramienta t) { return Msg{"usar", {float(static_cast<int>(t))}}; };
  const V tira = herramientas_view(Herramienta::Seleccion, kPaleta, usar);
  // Both lists follow the numeric values of Herramienta, since the loop turns each index into a
  // tool.
  const std::string iconos[] = {"╱", "→", "▭", "◯", "T", "▢", "✥"};
  const std::string nombres[] = {"lápiz", "flecha", "rectángulo", "elipse", "texto", "selección", "mano"};
  ASSERT_EQ(tira.fields.children.size(), 7u);
  for (std::uint8_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(nombres[i]);
    const V& b = tira.fields.children[i];
    const bool elegida = static_cast<Herramienta>(i) == Herramienta::Seleccion;
    // The chosen tool is marked by the ink colour at a quarter of full opacity, the others by the
    // plain background.
    const Color fondo =
        elegida ? Color{kPaleta.tinta.r, kPaleta.tinta.g, kPaleta.tinta.b, 0.25F} : kPaleta.fondo;
    EXPECT_EQ(b.fields.background, fondo);
    EXPECT_EQ(b.fields.radius, 6);
    // Comparing with usar() for the same index shows that each button sends its own tool.
    EXPECT_EQ(b.fields.on_click, usar(static_cast<Herramienta>(i)));
    ASSERT_TRUE(b.fields.semantics);
    EXPECT_EQ(b.fields.semantics->role, quorvel_compositor::Role::Button);
    EXPECT_EQ(*b.fields.semantics->label, nombres[i]);
    EXPECT_EQ(b.fields.semantics->pressed, elegida);
    ASSERT_TRUE(b.fields.rare);
    EXPECT_EQ(b.fields.rare->tooltip, nombres[i]);
    ASSERT_EQ(b.fields.children.size(), 1u);
    const auto& icono = b.fields.children[0].fields.text;
    ASSERT_TRUE(icono);
    EXPECT_EQ(icono->text, iconos[i]);
    EXPECT_FLOAT_EQ(icono->size, 15);
    EXPECT_EQ(icono->color, kPaleta.acento);
  }

  const Ventana v(herramientas_view(Herramienta::Lapiz, kPaleta, usar), 400, 60);
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    // Nodes are numbered depth first: the strip is 0, then each button is followed by its icon.
    // Button 2 is node 5 and its icon node 6.
    const auto boton = v.rect(1 + 2 * i);
    // Buttons are 30 wide with a gap of 6, so they start 36 apart: button 2 is at 8 + 72 = 80.
    EXPECT_EQ(boton, (quorvel_layout::Rect{8 + 36.0F * static_cast<float>(i), 6, 30, 30}))
        << "padding 8 and 6, gap 6";
    const auto icono = v.rect(2 + 2 * i);
    // The icons' widths differ, so their middles are compared, to within half a pixel.
    EXPECT_NEAR(icono.x + icono.w / 2, boton.x + 15, 0.5F) << "the icon is centred";
    EXPECT_NEAR(icono.y + icono.h / 2, boton.y + 15, 0.5F);
  }
  // A padding of 6 above and below the 30 of a button makes 42, although the window is 60 high.
  EXPECT_EQ(v.rect(0).h, 42) << "the strip is as high as its buttons and padding";
}
}  // namespace
}  // namespace tolvane_quorvel
