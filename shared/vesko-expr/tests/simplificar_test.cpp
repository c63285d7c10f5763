/*
 * Checks that simplification shortens formulas without changing what they evaluate to. Fixed cases
 * compare the rendered result with an expected text, first for rewrites that are made and then for
 * those that must be held back. Random formulas are then evaluated before and after at several
 * points, which needs the parser, the simplifier and the evaluator to work together.
 */
#include "vesko_expr/simplificar.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "formulas.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/parse.hpp"
#include "vesko_expr/render.hpp"

namespace vesko_expr::simplificar {
namespace {
using prueba::ex;

std::string s(std::string_view texto) {
  const auto e = parse::parsear(texto);
  if (!e) return error::debug_string(e.error());
  const auto r = simplificar(*e);
  if (!r) return error::debug_string(r.error());
  // The rendering is dereferenced unchecked, so this helper is meant for formulas shallow enough
  // to be written.
  return *render::render(*r);
}

TEST(Simplificar, folds_drops_and_collects) {
  // Operands are reduced before the node above them: in `(3 * x^(3 - 1)) * 1` the exponent folds
  // to 2 and the factor 1 drops. Like terms add their coefficients, so `a - 2 * b + b` has -2 + 1
  // = -1 of b and ends as `a - b`. An operation that fails, such as `1 / 0`, stays as written, and
  // `sin(0)` is not folded.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"0 * x", "0"},
      {"x * 0", "0"},
      {"x / 1", "x"},
      {"x ^ 1", "x"},
      {"x ^ 0", "1"},
      {"1 ^ x", "1"},
      {"1 * x", "x"},
      {"1.00 * x", "x"},
      {"-1 * x", "-x"},
      {"x * -1", "-x"},
      {"--x", "x"},
      {"+x", "x"},
      {"50%", "0.5"},
      {"x%", "x%"},
      {"2 + 3", "5"},
      {"1 / 0", "1 / 0"},
      {"3 m + 2 s", "3 m + 2 s"},
      {"3 > 2", "1"},
      {"sin(0)", "sin(0)"},
      {"2 km en m", "2000 m"},
      {"x en m", "x en m"},
      {"x + x", "2 * x"},
      {"2 * x + 3 * x", "5 * x"},
      {"x - x", "0"},
      {"x + 1 + 2", "x + 3"},
      {"a - 2 * b + b", "a - b"},
      {"-x + y", "-x + y"},
      {"2 * x - 2 * x + y", "y"},
      {"x / 2 + x / 2", "x"},
      {"x + 3 m + 2 m", "x + 3 m + 2 m"},
      {"1 * x + x * 1", "2 * x"},
      {"(3 * x^(3 - 1)) * 1", "3 * x^2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(s(c.texto), c.want);
  }
}

// Rewrites that would turn an error into a value are not made.
TEST(Simplificar, keeps_divisions_by_zero_and_dimension_conflicts) {
  // A cancelled term stays with a zero factor when it could fail: `0 * (x / y)` is still an error
  // at y = 0. Likewise `0 m` is kept, because dropping it would turn a length plus a time into a
  // plain 2 s. Coefficients whose sum overflows the decimal are not collected.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"x / 0 + y", "x / 0 + y"},
      {"0 / 0", "0 / 0"},
      {"0 / x", "0 / x"},
      {"x / x", "x / x"},
      {"3 m - 3 m + 2 s", "0 m + 2 s"},
      {"x / y - x / y", "0 * (x / y)"},
      {"0 * (1 / x)", "0 * (1 / x)"},
      {"(1 / x) ^ 0", "(1 / x)^0"},
      {"1 ^ (1 / x)", "1^(1 / x)"},
      {"79228162514264337593543950335 * x + 79228162514264337593543950335 * x",
       "79228162514264337593543950335 * x + 79228162514264337593543950335 * x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(s(c.texto), c.want);
  }
  const auto e = parse::parsear("3 m - 3 m + 2 s");
  // The text alone does not prove that the conflict survives, so the simplified tree is evaluated
  // and must still fail.
  EXPECT_FALSE(eval::evaluar(*simplificar(*e), eval::SinVariables{}).has_value());
}

/// The value of `e` at (x, y) as a double, or nothing when it has none.
std::optional<double> en(const ast::Expr& e, double x, double y) {
  const auto v = eval::evaluar(e, eval::Mapa{}
                                      .con("x", valor::Valor::numero(magnitud::Magnitud::aproximada(x)))
                                      .con("y", valor::Valor::numero(magnitud::Magnitud::aproximada(y))));
  // A result that carries a unit counts as no value here, so such formulas are not compared.
  if (!v || !v->dimension.es_adimensional()) return std::nullopt;
  return v->magnitud.a_f64();
}

// Wherever a random formula has a value, its simplification has the same one.
TEST(Simplificar, keeps_the_value_where_the_formula_has_one) {
  // The zeros provoke divisions by zero and zero bases, and the negative values reach roots
  // outside their domain.
  const double puntos[][2] = {{0.0, 0.0}, {1.0, -2.0}, {-0.5, 3.0}, {2.5, 0.25}, {1e-3, 7.0}};
  for (std::uint64_t semilla = 1; semilla <= 300; ++semilla) {
    prueba::Generador g(semilla);
    const std::string texto = g.formula(4);
    const auto arbol = parse::parsear(texto);
    if (!arbol) continue;
    const auto simple = simplificar(*arbol);
    ASSERT_TRUE(simple.has_value());
    SCOPED_TRACE(texto + "  =>  " + *render::render(*simple));
    for (const auto& p : puntos) {
      const auto antes = en(*arbol, p[0], p[1]);
      // The check runs one way: where the original fails or is not finite, the simplified formula
      // may do anything, but where it has a value the simplified one must have it too.
      if (!antes || !std::isfinite(*antes)) continue;
      const auto despues = en(*simple, p[0], p[1]);
      ASSERT_TRUE(despues.has_value()) << p[0] << ", " << p[1];
      // Regrouping changes how doubles round, so the values are compared within 1e-9, relative to
      // the original once it exceeds 1.
      EXPECT_NEAR(*despues, *antes, 1e-9 * std::max(1.0, std::fabs(*antes))) << p[0] << ", " << p[1];
    }
  }
}
}  // namespace
}  // namespace vesko_expr::simplificar
