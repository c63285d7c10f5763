/*
 * Checks the small drawing script: whole scripts, single lines, the point syntax, and adding a
 * script to a board. Statements end at a line break or a semicolon, and each yields one element or
 * nothing. A statement that cannot be understood is dropped without stopping the ones after it, so
 * the count returned by the board tells how many were drawn.
 */
#include "tolvane_core/guion.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tolvane_core/tolvane.hpp"

namespace tolvane_core::guion {
namespace {
Elemento funcion(std::string f, float desde, float hasta, Punto origen, float escala) {
  return Funcion{.formula = std::move(f), .desde = desde, .hasta = hasta, .origen = origen, .escala = escala};
}

TEST(Guion, example_script_gives_its_six_elements) {
  // Mixes the separators on purpose: a line ending in \r\n and two statements joined by a
  // semicolon. The elements must come out in script order.
  const char* guion =
      "texto 60,40 \"la parábola y su tangente\"\n"
      "funcion x^2 -3.5 3.5 @ 320,360 55\n"
      "funcion 2*x-1 -1 3 @ 320,360 55\r\n"
      "flecha 700,180 420,280; texto 710,168 \"tangente en x=1\"\n"
      "rect 680,150 210,50\n";
  const std::vector<Elemento> want = {
      Texto{.pos = {60, 40}, .texto = "la parábola y su tangente", .tamano = 15},
      funcion("x^2", -3.5F, 3.5F, {320, 360}, 55),
      funcion("2*x-1", -1, 3, {320, 360}, 55),
      Flecha{.desde = {700, 180}, .hasta = {420, 280}, .grosor = 2.5F},
      Texto{.pos = {710, 168}, .texto = "tangente en x=1", .tamano = 15},
      Rectangulo{.origen = {680, 150}, .tamano = {210, 50}, .grosor = 2.5F},
  };
  EXPECT_EQ(parsear_guion(guion), want);
}

// Shapes get width 2.5 and texts size 15. A stroke skips unreadable tokens but needs two points,
// while arrows, rectangles and ellipses need exactly two. A formula is a single token, so "x + 1"
// plots "x": the "+" is unreadable and leaves the start at -5, and the 1 becomes the end. A range
// must increase, and a scale of 0.5 or nan becomes 1.
TEST(Guion, lines_and_their_elements) {
  const struct {
    std::string_view linea;
    std::optional<Elemento> want;
  } cases[] = {
      {"trazo 0,0 1,1 2,0", Trazo{.puntos = {{0, 0}, {1, 1}, {2, 0}}, .grosor = 2.5F}},
      {"TRAZO 0,0 1,1", Trazo{.puntos = {{0, 0}, {1, 1}}, .grosor = 2.5F}},
      {"LÍNEA 0,0 1,1", Trazo{.puntos = {{0, 0}, {1, 1}}, .grosor = 2.5F}},
      {"trazo 0,0 junk 1,1", Trazo{.puntos = {{0, 0}, {1, 1}}, .grosor = 2.5F}},
      {"linea .5,4. 1e3,-2.5", Trazo{.puntos = {{0.5F, 4}, {1000, -2.5F}}, .grosor = 2.5F}},
      {"flecha 0,0 -> 10,10", Flecha{.desde = {0, 0}, .hasta = {10, 10}, .grosor = 2.5F}},
      {"flecha 0,0 → 10,10", Flecha{.desde = {0, 0}, .hasta = {10, 10}, .grosor = 2.5F}},
      {"flecha 0,0 10,10", Flecha{.desde = {0, 0}, .hasta = {10, 10}, .grosor = 2.5F}},
      {"circulo 5,5 2,3", Elipse{.centro = {5, 5}, .radios = {2, 3}, .grosor = 2.5F}},
      {"Rectángulo 1,2 -3,4", Rectangulo{.origen = {1, 2}, .tamano = {-3, 4}, .grosor = 2.5F}},
      {"texto 1,2 hola \"mundo\"", Texto{.pos = {1, 2}, .texto = "hola \"mundo", .tamano = 15}},
      {"funcion x^2", funcion("x^2", -5, 5, {300, 220}, 30)},
      {"función sin(x) 0 6.28", funcion("sin(x)", 0, 6.28F, {300, 220}, 30)},
      {"gráfica x -1 abc", funcion("x", -1, 5, {300, 220}, 30)},
      {"funcion x @ 100,100 0.5", funcion("x", -5, 5, {100, 100}, 1)},
      {"funcion x @ 100,100 nan", funcion("x", -5, 5, {100, 100}, 1)},
      {"funcion x @ abc", funcion("x", -5, 5, {300, 220}, 30)},
      {"funcion x + 1", funcion("x", -5, 1, {300, 220}, 30)},
      {"trazo 0,0", std::nullopt},
      {"trazo", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"dibujo 0,0 1,1", std::nullopt},
      {"flecha 0,0", std::nullopt},
      {"flecha 0,0 1,1 2,2", std::nullopt},
      {"rect 0,0", std::nullopt},
      {"elipse 0,0 1,1 2,2", std::nullopt},
      {"texto 1,2", std::nullopt},
      {"texto 1,2 \"\"", std::nullopt},
      {"texto abc hola", std::nullopt},
      {"funcion x*y", std::nullopt},
      {"funcion x 3 1", std::nullopt},
      {"funcion x 1 1", std::nullopt},
      {"funcion x nan 1", std::nullopt},
      {"funcion 2*m", std::nullopt},
      {"texto 1,2 \xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linea);
    EXPECT_EQ(parsear_linea(c.linea), c.want);
  }
}

TEST(Guion, points_are_one_token_of_two_numbers) {
  // The parentheses around Punto are needed, because the preprocessor would otherwise split the
  // macro arguments at the comma inside the braces.
  EXPECT_EQ(par("3,-2.5"), (Punto{3, -2.5F}));
  EXPECT_EQ(par(" 3 , 4 "), (Punto{3, 4}));
  EXPECT_EQ(par("+1,-1"), (Punto{1, -1}));
  EXPECT_TRUE(std::isinf(par("INF,1")->x));
  EXPECT_TRUE(std::isnan(par("1,NaN")->y));
  // A number too large for a float is accepted as infinity, not refused.
  EXPECT_TRUE(std::isinf(par("1e50,0")->x));
  // Hexadecimal, doubled signs, a bare exponent and a third number are refused whole, with no
  // partial point.
  for (const char* malo : {"1,2,3", "1", "a,1", "1,", ",1", "0x10,1", "1e,2", "+-1,2", "nan(1),2", "1 2"}) {
    SCOPED_TRACE(malo);
    EXPECT_EQ(par(malo), std::nullopt);
  }
}

TEST(Guion, added_to_a_board_one_undoable_insertion_each) {
  Tolvane t = Tolvane::nueva(7);
  // Three statements, and none is drawable: an unknown word, a stroke with one point, and an arrow
  // with one point.
  EXPECT_EQ(t.agregar_guion("nada; trazo 0,0\nflecha 1,1"), 0U);
  EXPECT_TRUE(t.elementos().empty());
  EXPECT_EQ(t.agregar_guion("trazo 0,0 1,1; funcion x^2; texto 0,0 hola"), 3U);
  ASSERT_EQ(t.elementos().size(), 3U);
  EXPECT_TRUE(std::holds_alternative<Trazo>(t.elementos()[0]));
  EXPECT_TRUE(std::holds_alternative<Texto>(t.elementos()[2]));
  // One undo takes back the last element of the script, not the script as a whole.
  ASSERT_TRUE(t.deshacer().has_value());
  EXPECT_EQ(t.elementos().size(), 2U);
}
}  // namespace
}  // namespace tolvane_core::guion
