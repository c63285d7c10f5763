/*
 * Checks symbolic differentiation in two ways: by the exact text of the trees the rules build, and
 * by comparing their values with numeric slopes. Formulas are parsed, differentiated and then
 * rendered or evaluated, with and without simplification, so a wrong rule can be told from a wrong
 * simplification. Calls with a bad argument count and unknown functions must give errors, and the
 * gradient and dependence helpers are tested last.
 */
#include "vesko_expr/derivar.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/parse.hpp"
#include "vesko_expr/render.hpp"
#include "vesko_expr/simplificar.hpp"

namespace vesko_expr::derivar {
namespace {
using error::ErrorVesko;

// Renders the derivative as the rules build it, without simplifying. Parse and derivation errors
// come back as text, so they show up in the comparison.
std::string d(std::string_view texto, std::string_view x = "x") {
  const auto e = parse::parsear(texto);
  if (!e) return error::debug_string(e.error());
  const auto r = derivar(*e, x);
  if (!r) return error::debug_string(r.error());
  return *render::render(*r);
}

// Dereferences each step unchecked, so it suits only formulas that parse, differentiate and
// simplify.
std::string ds(std::string_view texto) {
  const auto r = derivar(*parse::parsear(texto), "x");
  return *render::render(*simplificar::simplificar(*r));
}

TEST(Derivar, rules_build_trees) {
  // Factors such as "* 1" and "0 * x" stay because nothing is simplified here. Powers take three
  // forms: x^3 uses the power rule, 2^x the logarithm of the base, and x^x a general rule with
  // both parts. A conversion passes the derivative of its operand through, while floor and
  // comparisons count as flat and give 0.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"x", "1"},
      {"y", "0"},
      {"5 m", "0"},
      {"x * x", "1 * x + x * 1"},
      {"x ^ 3", "3 * x^(3 - 1) * 1"},
      {"2 ^ x", "2^x * ln(2) * 1"},
      {"x ^ x", "x^x * (1 * ln(x) + x * 1 / x)"},
      {"sin(2 * x)", "cos(2 * x) * (0 * x + 2 * 1)"},
      {"log(x, 2)", "1 / (x * ln(2))"},
      {"x en m", "1"},
      {"-x", "-1"},
      {"x%", "1 / 100"},
      {"piso(x)", "0"},
      {"x < 3", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(d(c.texto), c.want);
  }
  EXPECT_EQ(ds("x * x"), "2 * x");
}

TEST(Derivar, derivatives_the_rules_cannot_give_are_errors) {
  // The argument count is checked before a rule applies, even for piso, whose derivative would be
  // 0 whatever its argument.
  const struct {
    std::string_view texto;
    ErrorVesko want;
  } cases[] = {
      {"sin()", error::Aridad{"sin", "1", 0}},
      {"log()", error::Aridad{"log", "1 o 2", 0}},
      {"max()", error::Aridad{"max", "al menos 1", 0}},
      {"atan2(x)", error::Aridad{"atan2", "2", 1}},
      {"piso()", error::Aridad{"piso", "1", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto r = derivar(*parse::parsear(c.texto), "x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
  }
  // The call is built directly as a tree, so the error comes from the derivation and not from the
  // parser.
  const auto r = derivar(ast::Expr::llamada("foo", {ast::Expr::variable("x")}), "x");
  EXPECT_EQ(r.error(), ErrorVesko(error::FuncionDesconocida{"foo"}));
}

// A failed evaluation becomes NaN, which lets the caller skip points outside a formula's domain.
// Formulas that use y see it held at 0.7.
double valor_en(const ast::Expr& e, double x, double y = 0.7) {
  const auto v = eval::evaluar(e, eval::Mapa{}
                                      .con("x", valor::Valor::numero(magnitud::Magnitud::aproximada(x)))
                                      .con("y", valor::Valor::numero(magnitud::Magnitud::aproximada(y))));
  return v ? v->magnitud.a_f64() : NAN;
}

// Symbolic derivatives against central differences at points away from kinks and jumps.
TEST(Derivar, agrees_with_finite_differences) {
  const char* formulas[] = {
      "x^3 - 2*x + 1", "sin(x) * x^2 + 3", "cos(3 * x)", "tan(x / 2)", "asin(x / 2)", "acos(x / 3)",
      "atan(x^2)", "sinh(x) + cosh(x) - tanh(x)", "exp(-x^2)", "ln(x + 2)", "log(x + 2)",
      "log10(x^2 + 1)", "log2(x + 3)", "log(x + 2, 3)", "log(5, x + 2)", "log(x + 3, x + 2)",
      "sqrt(x^2 + 1)", "cbrt(x - 1)", "abs(x - 0.3)", "x ^ x", "2 ^ x", "(x + 2) ^ (x / 3)",
      "1 / (x + 3)", "x % 0.4", "x % (y + 1)", "mod(x^2, 0.7)", "atan2(x, y)", "atan2(y, x + 2)",
      "max(x, 0.2, x^2)", "min(x, 0.2, x^2)", "redondear(x) + 2 * x", "(x + 1)% * x", "x * y^2",
      "-x^2 / (1 + x)", "x * 2 -> rad",
  };
  // The points avoid the places where a formula bends or jumps: 0.3 for abs(x - 0.3), 0.5 for
  // redondear(x), multiples of 0.4 for x % 0.4. New formulas or points must keep this distance, or
  // the numeric slope means nothing.
  const double puntos[] = {-0.55, 0.35, 0.61, 1.15};
  for (const char* f : formulas) {
    SCOPED_TRACE(f);
    const auto e = parse::parsear(f);
    ASSERT_TRUE(e.has_value()) << error::debug_string(e.error());
    const auto de = derivar(*e, "x");
    ASSERT_TRUE(de.has_value());
    const auto simple = simplificar::simplificar(*de);
    ASSERT_TRUE(simple.has_value());
    for (const double x : puntos) {
      const double h = 1e-6;
      const double numerica = (valor_en(*e, x + h) - valor_en(*e, x - h)) / (2 * h);
      // Skips points such as x = -0.55 in x ^ x, where the formula has no value. If only the
      // derivative fails, its NaN still fails EXPECT_NEAR.
      if (!std::isfinite(numerica)) continue;
      // Absolute below a slope of 1 and relative above it: a slope of 250 allows an error of
      // 0.0025.
      const double tolerancia = 1e-5 * std::max(1.0, std::fabs(numerica));
      EXPECT_NEAR(valor_en(*de, x), numerica, tolerancia) << "x = " << x;
      EXPECT_NEAR(valor_en(*simple, x), numerica, tolerancia) << "x = " << x << " simplified";
    }
  }
}

TEST(Derivar, gradient_and_dependence) {
  const auto e = *parse::parsear("x * y");
  const std::string vars[] = {"x", "y"};
  // One derivative per name, in the order given and not simplified.
  const auto g = gradiente(e, vars);
  ASSERT_TRUE(g.has_value());
  ASSERT_EQ(g->size(), 2U);
  EXPECT_EQ(*render::render((*g)[0]), "1 * y + x * 0");
  EXPECT_EQ(*render::render((*g)[1]), "0 * y + x * 1");
  // Dependence is found through sums, calls and conversions, and names are case-sensitive: X is
  // not x.
  EXPECT_TRUE(depende(*parse::parsear("sin(1 + x) -> m"), "x"));
  EXPECT_FALSE(depende(*parse::parsear("sin(1 + X)"), "x"));
}
}  // namespace
}  // namespace vesko_expr::derivar
