/*
 * Checks the formulas behind plots: which texts compile, how long they may be, what evaluation
 * gives at single points, and how the variable x is looked up. Compilation settles syntax, names
 * and dimensions once. Evaluation then takes a float and reports an invalid point as NaN, so a
 * caller need not handle errors per point.
 */
#include "tolvane_core/formula.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

namespace tolvane_core::formula {
namespace {
using vesko_expr::magnitud::Magnitud;
using vesko_expr::valor::Valor;

TEST(Formula, compiles_only_dimensionless_formulas_in_x) {
  for (const char* bueno :
       {"x^2", "2", "sin(x) * pi", "50% * x", "x < 1", "sqrt(-1)", "2 rad * x", "max(x, 1)"}) {
    SCOPED_TRACE(bueno);
    EXPECT_TRUE(Formula::compilar(bueno).has_value());
  }
  // Names are case-sensitive, so "X" is unknown, and a leftover unit such as metres or seconds is
  // refused at compile time.
  for (const char* malo :
       {"x*y", "X+1", "2 m * x", "x * 3 USD", "x -> rad", "max(1, 2 s)", "2 +", "", "xx"}) {
    SCOPED_TRACE(malo);
    EXPECT_FALSE(Formula::compilar(malo).has_value());
  }
}

TEST(Formula, compiles_up_to_its_longest_text_and_no_further) {
  // Pads "x" with spaces so that length is the sole difference between the texts. The argument
  // must be at least 1, since largo - 1 would wrap around at 0.
  const auto de_largo = [](std::size_t largo) { return "x" + std::string(largo - 1, ' '); };
  EXPECT_TRUE(Formula::compilar(de_largo(kLargoMaximo)).has_value());
  EXPECT_FALSE(Formula::compilar(de_largo(kLargoMaximo + 1)).has_value());
  EXPECT_FALSE(Formula::compilar(de_largo(std::size_t{1} << 20)).has_value());
}

TEST(Formula, evaluates_point_by_point_with_nan_where_invalid) {
  const auto cuadrado = *Formula::compilar("x^2");
  EXPECT_EQ(cuadrado.eval(3.0F), 9.0F);
  const auto dos = *Formula::compilar("2");
  EXPECT_EQ(dos.eval(-100.0F), 2.0F);
  EXPECT_EQ(dos.eval(7.5F), 2.0F);
  const auto inversa = *Formula::compilar("1 / x");
  EXPECT_TRUE(std::isnan(inversa.eval(0.0F)));
  EXPECT_EQ(inversa.eval(4.0F), 0.25F);
  const auto raiz = *Formula::compilar("sqrt(x)");
  EXPECT_TRUE(std::isnan(raiz.eval(-1.0F)));
  EXPECT_EQ(raiz.eval(16.0F), 4.0F);
  // Overflow is not treated as invalid: 1e20 cubed is 1e60, beyond the largest float of about
  // 3.4e38, and comes out as infinity, whereas 1 / 0 above gives NaN.
  EXPECT_TRUE(std::isinf(Formula::compilar("x^3")->eval(1e20F)));
  // A dimensioned result gives NaN: sqrt of a dimensionless literal is fine, a comparison is a number.
  EXPECT_EQ(Formula::compilar("x < 5")->eval(1.0F), 1.0F);
  EXPECT_EQ(Formula::compilar("x < 5")->eval(6.0F), 0.0F);
}

TEST(Formula, solo_x_answers_only_x) {
  SoloX r;
  r.x = Valor::numero(Magnitud::aproximada(1.5));
  EXPECT_EQ(r.valor("x"), r.x);
  EXPECT_EQ(r.valor("xx"), std::nullopt);
  EXPECT_EQ(r.valor("X"), std::nullopt);
  EXPECT_EQ(r.valor(""), std::nullopt);
}
}  // namespace
}  // namespace tolvane_core::formula
