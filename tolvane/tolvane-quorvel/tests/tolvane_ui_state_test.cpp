/*
 * Drives the board's interaction state with drags, clicks and wheel steps, and checks both the
 * gesture returned and the state left behind. Events arrive in canvas pixels and are turned into
 * board units through the view, as (canvas − offset) / zoom. A drag is a run of Move events
 * followed by one End; drawing and moving yield their gesture only at the End, while panning
 * reports each event. The board is passed as const: the state reads it to find what was hit, and
 * changes to it are left to whoever receives the gesture. The last tests fit the view to a board's
 * contents.
 */
#include "tolvane_quorvel/tolvane_ui_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvane_quorvel {
// Writes which alternative is held, not its contents, so two gestures of the same kind with
// different values read alike in a failure message.
void PrintTo(const Gesto& g, std::ostream* os) { *os << "Gesto #" << g.index(); }

namespace {
using quorvel_compositor::DragPhase;
using tolvane_core::Punto;

// Pointer movement since the previous event, in canvas pixels, not the distance from the press.
struct Paso {
  float dx = 0;
  float dy = 0;
};

/// A whole drag: the moving events, then the release. Gestures before the release must be none
/// unless `intermedios` collects them.
std::optional<Gesto> arrastrar(TolvaneUiState& ui, const tolvane_core::Tolvane& replica, Punto presion,
                               const std::vector<Paso>& pasos,
                               std::vector<std::optional<Gesto>>* intermedios = nullptr) {
  for (const Paso& p : pasos) {
    // The press point is the same in each event, and only the steps advance, so the state has to
    // add them up itself.
    auto g = ui.aplicar_drag(DragPhase::Move, p.dx, p.dy, presion.x, presion.y, replica);
    if (intermedios) {
      intermedios->push_back(std::move(g));
    } else {
      EXPECT_FALSE(g.has_value()) << "a moving event yields nothing";
    }
  }
  // The release carries no movement of its own: the gesture must come from what the Move events
  // left in `ui`.
  return ui.aplicar_drag(DragPhase::End, 0, 0, presion.x, presion.y, replica);
}

// Two calls with the same arguments give equal states, which lets a test compare with a fresh one
// to show that nothing changed.
TolvaneUiState con(Herramienta herramienta, Vista vista = {}) {
  TolvaneUiState ui;
  ui.herramienta = herramienta;
  ui.vista = vista;
  ui.tinta = tolvane_core::Color{214, 73, 73, 255};
  ui.grosor = 5;
  return ui;
}

const tolvane_core::Tolvane kVacia = tolvane_core::Tolvane::nueva(3);

TEST(AplicarDrag, drawing_tools_yield_the_element_the_drag_spans) {
  const auto tinta = std::optional(tolvane_core::Color{214, 73, 73, 255});
  // Drags that are too short yield nothing, and the length is measured in pixels: an arrow of 2
  // pixels is dropped at zoom 4, while one of 4 pixels is kept at zoom 8 though it spans only 0.5
  // board units. The pen also keeps short strokes once they have three points.
  const struct {
    std::string nombre;
    Herramienta herramienta;
    Vista vista;
    Punto presion;
    std::vector<Paso> pasos;
    // Shapes come out normalised and at least one unit in each direction. The ellipse dragged from
    // (100, 10) to (60, 30) has centre (80, 20) and radii (20, 10); the one dragged straight down
    // gets width 1, hence centre x = 10.5 and radius 0.5.
    std::optional<tolvane_core::Elemento> quiere;
  } casos[] = {
      {"pen press and release", Herramienta::Lapiz, {}, {10, 10}, {}, std::nullopt},
      {"pen one short move has two points", Herramienta::Lapiz, {}, {10, 10}, {{2, 0}}, std::nullopt},
      {"pen one long move",
       Herramienta::Lapiz,
       {},
       {10, 10},
       {{5, 0}},
       tolvane_core::Trazo{.puntos = {{10, 10}, {15, 10}}, .color = tinta, .grosor = 5}},
      {"pen two tiny moves make three points",
       Herramienta::Lapiz,
       {},
       {10, 10},
       {{1, 0}, {0, 1}},
       tolvane_core::Trazo{.puntos = {{10, 10}, {11, 10}, {11, 11}}, .color = tinta, .grosor = 5}},
      {"pen under a view",
       Herramienta::Lapiz,
       {.offset = {10, 20}, .zoom = 2},
       {30, 40},
       {{4, 0}, {0, 6}},
       tolvane_core::Trazo{.puntos = {{10, 10}, {12, 10}, {12, 13}}, .color = tinta, .grosor = 5}},
      {"arrow 2 pixels long at zoom 4",
       Herramienta::Flecha,
       {.zoom = 4},
       {0, 0},
       {{1, 0}, {1, 0}},
       std::nullopt},
      {"arrow 4 pixels long at zoom 8",
       Herramienta::Flecha,
       {.zoom = 8},
       {0, 0},
       {{2, 0}, {2, 0}},
       tolvane_core::Flecha{.desde = {0, 0}, .hasta = {0.5F, 0}, .color = tinta, .grosor = 5}},
      {"rectangle dragged horizontally is one unit high",
       Herramienta::Rectangulo,
       {},
       {10, 10},
       {{20, 0}},
       tolvane_core::Rectangulo{.origen = {10, 10}, .tamano = {20, 1}, .color = tinta, .grosor = 5}},
      {"rectangle dragged up and left",
       Herramienta::Rectangulo,
       {},
       {50, 40},
       {{-30, -10}},
       tolvane_core::Rectangulo{.origen = {20, 30}, .tamano = {30, 10}, .color = tinta, .grosor = 5}},
      {"rectangle 2 pixels wide", Herramienta::Rectangulo, {}, {50, 40}, {{2, 0}}, std::nullopt},
      {"ellipse dragged right to left",
       Herramienta::Elipse,
       {},
       {100, 10},
       {{-40, 20}},
       tolvane_core::Elipse{.centro = {80, 20}, .radios = {20, 10}, .color = tinta, .grosor = 5}},
      {"ellipse dragged vertically is one unit wide",
       Herramienta::Elipse,
       {},
       {10, 10},
       {{0, 8}},
       tolvane_core::Elipse{.centro = {10.5F, 14}, .radios = {0.5F, 4}, .color = tinta, .grosor = 5}},
      {"text tool", Herramienta::Texto, {}, {10, 10}, {{40, 40}}, std::nullopt},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    TolvaneUiState ui = con(c.herramienta, c.vista);
    const auto g = arrastrar(ui, kVacia, c.presion, c.pasos);
    if (!c.quiere) {
      EXPECT_FALSE(g.has_value());
    } else {
      ASSERT_TRUE(g.has_value());
      EXPECT_EQ(*g, Gesto{gesto::Nuevo{*c.quiere}});
    }
    // Dropped drags must clean up as well: pintar_preview draws from these fields, so leftovers
    // would keep a finished drawing on screen.
    EXPECT_TRUE(ui.puntos.empty());
    EXPECT_FALSE(ui.inicio || ui.actual) << "the release ends the drawing";
    EXPECT_EQ(ui.vista, c.vista);
  }
}

TEST(AplicarDrag, a_drawing_drag_keeps_its_geometry_until_the_release) {
  TolvaneUiState ui = con(Herramienta::Lapiz, {.offset = {4, 0}, .zoom = 2});
  // The press (8, 2) is board ((8 − 4) / 2, 2 / 2) = (2, 1), and 6 pixels further is (5, 1). This
  // first event records both points, the press and the current one; later ones add one each.
  ui.aplicar_drag(DragPhase::Move, 6, 0, 8, 2, kVacia);
  EXPECT_EQ(ui.inicio, (Punto{2, 1}));
  EXPECT_EQ(ui.actual, (Punto{5, 1}));
  ui.aplicar_drag(DragPhase::Move, 0, 4, 8, 2, kVacia);
  EXPECT_EQ(ui.actual, (Punto{5, 3}));
  EXPECT_EQ(ui.puntos, (std::vector<Punto>{{2, 1}, {5, 1}, {5, 3}}));

  TolvaneUiState forma = con(Herramienta::Rectangulo);
  forma.aplicar_drag(DragPhase::Move, 6, 0, 8, 2, kVacia);
  EXPECT_TRUE(forma.puntos.empty()) << "shape tools collect no points";
}

TEST(AplicarDrag, the_hand_pans_by_the_pointer_movement_at_any_zoom) {
  TolvaneUiState ui = con(Herramienta::Mano, {.offset = {10, 10}, .zoom = 2});
  const std::vector<Paso> pasos{{5, -3}, {1, 1}};
  std::vector<std::optional<Gesto>> intermedios;
  // Panning answers the Move events too, so they are collected here; without `intermedios` the
  // helper would fail on them.
  const auto fin = arrastrar(ui, kVacia, {0, 0}, pasos, &intermedios);
  // The steps go into the offset undivided by the zoom, 10 + 5 + 1 = 16 and 10 − 3 + 1 = 8, which
  // keeps the canvas under the pointer.
  EXPECT_EQ(ui.vista, (Vista{.offset = {16, 8}, .zoom = 2}));
  for (const auto& g : intermedios) EXPECT_EQ(g, std::optional<Gesto>(gesto::Vista{}));
  EXPECT_EQ(fin, std::optional<Gesto>(gesto::Vista{}));
}

// GoogleTest builds a new fixture for each test, so changes do not carry over. `replica` must be
// declared before `id`, whose initialiser adds the rectangle to it.
struct ConRectangulo : ::testing::Test {
  tolvane_core::Tolvane replica = tolvane_core::Tolvane::nueva(3);
  tolvane_core::ElementoId id =
      replica.agregar(tolvane_core::Rectangulo{.origen = {100, 100}, .tamano = {50, 50}});
};

TEST_F(ConRectangulo, a_selection_drag_moves_the_element_under_the_press_at_the_release) {
  TolvaneUiState ui = con(Herramienta::Seleccion, {.offset = {-100, 0}, .zoom = 2});
  // Board (110, 110) is canvas (120, 220).
  const auto fin = arrastrar(ui, replica, {120, 220}, {{10, 0}, {0, -4}});
  // The steps add up to (10, −4) pixels, which is (5, −2) board units at zoom 2.
  EXPECT_EQ(fin, std::optional<Gesto>(gesto::Mover{.id = id, .dx = 5, .dy = -2}));
  EXPECT_EQ(ui.seleccion, id);
  EXPECT_FALSE(ui.moviendo);
}

TEST_F(ConRectangulo, a_selection_drag_that_returns_or_starts_on_empty_canvas_moves_nothing) {
  TolvaneUiState ui = con(Herramienta::Seleccion);
  ui.aplicar_drag(DragPhase::Move, 3, 0, 110, 110, replica);
  ASSERT_TRUE(ui.moviendo);
  EXPECT_EQ(ui.moviendo->second, (Punto{3, 0})) << "the element waits for the release";
  // This continues the drag begun above rather than starting another: 3 − 3 = 0, and a net
  // movement of zero gives no Mover, though the element stays selected.
  EXPECT_FALSE(arrastrar(ui, replica, {110, 110}, {{-3, 0}}).has_value());
  EXPECT_EQ(ui.seleccion, id);

  TolvaneUiState vacio = con(Herramienta::Seleccion);
  EXPECT_FALSE(arrastrar(vacio, replica, {10, 10}, {{30, 30}, {5, 5}}).has_value());
  EXPECT_EQ(vacio, con(Herramienta::Seleccion)) << "nothing changes";
}

TEST_F(ConRectangulo, the_hit_tolerance_is_six_pixels_at_every_zoom) {
  // The rectangle's left edge is at board x = 100; at zoom 2 six pixels are three board units.
  const struct {
    float x;
    bool toca;
  } casos[] = {{97.5F, true}, {96.5F, false}};
  // At 97.5 the click is 2.5 units or 5 pixels from the edge, a hit; at 96.5 it is 3.5 units or 7
  // pixels, a miss.
  for (const auto& c : casos) {
    SCOPED_TRACE(c.x);
    TolvaneUiState ui = con(Herramienta::Seleccion, {.zoom = 2});
    // With no offset, canvas is board × 2. The y of 250 is board 125, halfway down the edge, so
    // only the horizontal distance matters.
    const auto g = ui.aplicar_click(c.x * 2, 250, replica);
    EXPECT_EQ(g, std::optional<Gesto>(gesto::Seleccionar{c.toca ? std::optional(id) : std::nullopt}));
  }
}

TEST_F(ConRectangulo, clicks_select_start_texts_or_do_nothing_by_tool) {
  TolvaneUiState ui = con(Herramienta::Seleccion);
  EXPECT_EQ(ui.aplicar_click(120, 120, replica), std::optional<Gesto>(gesto::Seleccionar{id}));
  EXPECT_EQ(ui.seleccion, id);
  // A miss is still a gesture, a Seleccionar without an id, so the receiver learns that the
  // selection was cleared.
  EXPECT_EQ(ui.aplicar_click(10, 10, replica), std::optional<Gesto>(gesto::Seleccionar{}));
  EXPECT_FALSE(ui.seleccion) << "a click on empty canvas clears the selection";

  TolvaneUiState texto = con(Herramienta::Texto, {.offset = {10, 20}, .zoom = 2});
  // Canvas (30, 60) is board ((30 − 10) / 2, (60 − 20) / 2) = (10, 20).
  EXPECT_EQ(texto.aplicar_click(30, 60, replica), std::optional<Gesto>(gesto::EmpezarTexto{{10, 20}}));

  for (const Herramienta h : {Herramienta::Lapiz, Herramienta::Flecha, Herramienta::Rectangulo,
                              Herramienta::Elipse, Herramienta::Mano}) {
    SCOPED_TRACE(static_cast<int>(h));
    TolvaneUiState otra = con(h);
    // The click lands on the rectangle, so it is the tool and not a miss that leaves the state
    // alone.
    EXPECT_FALSE(otra.aplicar_click(120, 120, replica).has_value());
    EXPECT_EQ(otra, con(h));
  }
}

TEST(AplicarScroll, zooms_about_the_pointer_within_its_limits) {
  TolvaneUiState ui;
  ui.vista = {.offset = {30, -20}, .zoom = 1.5F};
  // The board point under the pointer, (113.33, 80), must not move when zooming. At the new zoom
  // of 1.68 that takes an offset of 200 − 113.33 × 1.68 = 9.6 in x and 100 − 80 × 1.68 = −34.4 in
  // y.
  const Punto bajo = ui.vista.a_tablero(200, 100);
  EXPECT_EQ(ui.aplicar_scroll(-1, 200, 100), std::optional<Gesto>(gesto::Vista{}));
  EXPECT_FLOAT_EQ(ui.vista.zoom, 1.5F * 1.12F) << "a wheel turned away from the user zooms in";
  const Punto despues = ui.vista.a_tablero(200, 100);
  EXPECT_NEAR(despues.x, bajo.x, 1e-3);
  EXPECT_NEAR(despues.y, bajo.y, 1e-3);
  // A dy of 3 undoes a dy of −1 exactly, 1.68 / 1.12 = 1.5: only the sign counts, not the size.
  ui.aplicar_scroll(3, 200, 100);
  EXPECT_NEAR(ui.vista.zoom, 1.5F, 1e-6) << "away then back returns";
  EXPECT_NEAR(ui.vista.offset.x, 30, 1e-3);
  EXPECT_NEAR(ui.vista.offset.y, -20, 1e-3);

  const TolvaneUiState antes = ui;
  EXPECT_FALSE(ui.aplicar_scroll(0, 200, 100).has_value());
  EXPECT_EQ(ui, antes);

  // Unclamped, these steps would give 8.96, 8.4, 0.089 and 0.094, so each stops at the limit of 8
  // or 0.1, whether it starts there or just short of it.
  const struct {
    float zoom;
    float dy;
    float quiere;
  } limites[] = {{8, -1, 8}, {7.5F, -1, 8}, {0.1F, 1, 0.1F}, {0.105F, 1, 0.1F}};
  for (const auto& l : limites) {
    SCOPED_TRACE(l.zoom);
    TolvaneUiState z;
    z.vista.zoom = l.zoom;
    z.aplicar_scroll(l.dy, 50, 50);
    EXPECT_FLOAT_EQ(z.vista.zoom, l.quiere);
  }
  TolvaneUiState tope;
  // The offset has to follow the zoom after clamping. Worked out with 8.96, its x would go from 7
  // to 50 − 5.375 × 8.96 = 1.84 while the zoom stayed at 8.
  tope.vista = {.offset = {7, 9}, .zoom = 8};
  tope.aplicar_scroll(-1, 50, 50);
  EXPECT_EQ(tope.vista, (Vista{.offset = {7, 9}, .zoom = 8})) << "a clamped step does not pan";
}

TEST(Encuadre, centres_the_live_elements_with_a_margin_of_forty_pixels) {
  auto replica = tolvane_core::Tolvane::nueva(3);
  replica.agregar(tolvane_core::Rectangulo{.origen = {100, 100}, .tamano = {200, 50}});
  // Placed far to the left so that counting a deleted element would stretch the union and change
  // the zoom plainly.
  const auto borrado = replica.agregar(tolvane_core::Rectangulo{.origen = {-5000, 0}, .tamano = {10, 10}});
  replica.borrar(borrado);
  replica.agregar(tolvane_core::Elipse{.centro = {300, 200}, .radios = {100, 50}});
  // Union: (100, 100)–(400, 250); zoom = min(1020 / 300, 620 / 150) = 3.4.
  const Vista v = encuadre(replica, 1100, 700);
  EXPECT_FLOAT_EQ(v.zoom, 3.4F);
  // What the box leaves free is shared equally between both sides: x is 40 − 340 = −300 and y is
  // 95 − 340 = −245.
  EXPECT_FLOAT_EQ(v.offset.x, (1100 - 300 * 3.4F) * 0.5F - 100 * 3.4F);
  EXPECT_FLOAT_EQ(v.offset.y, (700 - 150 * 3.4F) * 0.5F - 100 * 3.4F);
  // The union's left edge lands 40 pixels in; it is centred vertically.
  EXPECT_NEAR(100 * v.zoom + v.offset.x, 40, 1e-3);
  EXPECT_NEAR(250 * v.zoom + v.offset.y, 700 - (100 * v.zoom + v.offset.y), 1e-3);
}

TEST(Encuadre, clamps_the_zoom_and_keeps_the_initial_view_without_a_box) {
  // Fitting a single unit would need a zoom of 620, and the 100000-wide board below one of 0.0102;
  // both end at the limits that also hold for the wheel.
  auto diminuto = tolvane_core::Tolvane::nueva(3);
  diminuto.agregar(tolvane_core::Rectangulo{.origen = {10, 10}, .tamano = {1, 1}});
  EXPECT_FLOAT_EQ(encuadre(diminuto, 1100, 700).zoom, 8);

  auto enorme = tolvane_core::Tolvane::nueva(3);
  enorme.agregar(tolvane_core::Rectangulo{.origen = {0, 0}, .tamano = {100000, 100}});
  EXPECT_FLOAT_EQ(encuadre(enorme, 1100, 700).zoom, 0.1F);

  // A box of no height or of infinite width gives no usable scale, so these boards must fall back
  // to the default view instead of dividing by it.
  auto plano = tolvane_core::Tolvane::nueva(3);
  plano.agregar(tolvane_core::Rectangulo{.origen = {10, 10}, .tamano = {50, 0}});
  auto infinito = tolvane_core::Tolvane::nueva(3);
  infinito.agregar(tolvane_core::Rectangulo{.origen = {-INFINITY, 0}, .tamano = {10, 10}});
  auto con_borrado = tolvane_core::Tolvane::nueva(3);
  con_borrado.borrar(con_borrado.agregar(tolvane_core::Rectangulo{.origen = {1, 1}, .tamano = {5, 5}}));
  const struct {
    std::string nombre;
    // Held by reference, so the boards have to outlive the table. The last row uses `diminuto`,
    // which has a good box, so only the zero width can cause the fallback.
    const tolvane_core::Tolvane& replica;
    float ancho;
  } casos[] = {
      {"empty board", kVacia, 1100},    {"only element deleted", con_borrado, 1100},
      {"zero-height box", plano, 1100}, {"infinite box", infinito, 1100},
      {"empty canvas", diminuto, 0},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(encuadre(c.replica, c.ancho, 700), Vista{});
  }
}

TEST(VistaEncuadrar, takes_the_margin_it_is_given) {
  // The margin comes off both sides: (300 − 100) / 100 = 2 and (200 − 100) / 100 = 1, and the
  // smaller wins. Centring then gives (300 − 100) / 2 = 100 and (200 − 100) / 2 = 50.
  const Vista v = Vista::encuadrar({.x = 0, .y = 0, .w = 100, .h = 100}, 300, 200, 50);
  EXPECT_FLOAT_EQ(v.zoom, 1);
  EXPECT_EQ(v.offset, (Punto{100, 50}));
  EXPECT_EQ(Vista::encuadrar({.x = 0, .y = 0, .w = 100, .h = 100}, 300, -1, 50), Vista{});
}
}  // namespace
}  // namespace tolvane_quorvel
