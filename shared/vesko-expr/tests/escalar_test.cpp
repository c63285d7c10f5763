/*
 * Tests the scalar functions beneath the evaluator: name lookup, constants, application and small
 * helpers. Callers first turn a spelling into its canonical name with canonico and only then call
 * aplicar, which does not resolve aliases itself.
 */
#include "vesko_expr/escalar.hpp"

#include <gtest/gtest.h>

#include "ayuda.hpp"

namespace vesko_expr::escalar {
namespace {
using dimension::Dimension;
using prueba::ex;

TEST(Escalar, names_and_aliases_in_any_case) {
  // Case is ignored for accented letters too, as RAÍZ shows. The whole name must match, so sin2 is
  // unknown, and pi is a constant, not a function.
  const struct {
    std::string_view nombre;
    std::optional<std::string_view> want;
  } cases[] = {
      {"SEN", "sin"},   {"Seno", "sin"},   {"Sin", "sin"},  {"RAÍZ", "sqrt"}, {"raiz3", "cbrt"},
      {"MÍNIMO", "min"}, {"Floor", "piso"}, {"sgn", "signo"}, {"residuo", "mod"}, {"LOG10", "log10"},
      {"foo", std::nullopt}, {"", std::nullopt}, {"pi", std::nullopt}, {"sin2", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(canonico(c.nombre), c.want);
  }
  const auto n = nombres();
  ASSERT_EQ(n.size(), 25U);
  EXPECT_EQ(n.front(), "sin");
  EXPECT_EQ(n.back(), "mod");
}

// Unlike function names, constants do not ignore case in general: pi, Pi and PI work, but TAU and
// Phi do not.
TEST(Escalar, constants_match_exact_spellings) {
  EXPECT_EQ(constante("pi"), constante("π"));
  EXPECT_EQ(constante("PI"), 3.141592653589793);
  EXPECT_EQ(constante("Pi"), 3.141592653589793);
  EXPECT_EQ(constante("τ"), 6.283185307179586);
  EXPECT_EQ(constante("φ"), 1.618033988749895);
  EXPECT_EQ(constante("TAU"), std::nullopt);
  EXPECT_EQ(constante("Phi"), std::nullopt);
  EXPECT_EQ(constante("PHI"), std::nullopt);
}

TEST(Escalar, aplicar_takes_only_canonical_names) {
  const Valor cero = Valor::numero(ex("0"));
  // The span views the single value in place, as a list of one argument. The result of sin is
  // approximate even for an exact 0.
  const auto r = aplicar("Sin", std::span(&cero, 1));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), error::ErrorVesko(error::FuncionDesconocida{"Sin"}));
  EXPECT_EQ(aplicar("sin", std::span(&cero, 1))->magnitud, prueba::ap(0.0));
}

TEST(Escalar, helpers) {
  // Halving, as a square root needs, works only when each exponent is even and there is no
  // currency.
  EXPECT_EQ(mitad_dimension(Dimension{.exponentes = {2, 0, -4}}), (Dimension{.exponentes = {1, 0, -2}}));
  EXPECT_EQ(mitad_dimension(Dimension{.exponentes = {1}}), std::nullopt);
  EXPECT_EQ(mitad_dimension(Dimension::dinero(*dimension::Moneda::nueva("USD"))), std::nullopt);
  // NaN means the argument was outside the domain, while infinity means the result was too large.
  EXPECT_EQ(terminado("f", NAN).error(), error::ErrorVesko(error::FueraDeDominio{"f"}));
  EXPECT_EQ(terminado("f", INFINITY).error(), error::ErrorVesko(error::Desbordamiento{}));
  const Valor km = *Valor::con_unidad(ex("1"), *unidad::buscar("km"));
  // The new number is read in the unit of the first value: 2.5 km is stored as 2500 base metres
  // and keeps its km label.
  const auto r = rearmar(km, ex("2.5"));
  EXPECT_EQ(r->magnitud, ex("2500"));
  EXPECT_EQ(r->unidad->simbolo, "km");
}
}  // namespace
}  // namespace vesko_expr::escalar
