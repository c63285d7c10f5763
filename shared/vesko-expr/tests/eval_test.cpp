/*
 * Tests the whole path from formula text to value: parsing, looking up variables through a
 * resolver, computing with units, and showing the result. Numbers stay exact decimals as long as
 * they can and become doubles otherwise, so most checks compare exactness along with the text. The
 * error tests pin down which failure is reported when several are possible. The last test builds
 * trees without the parser, so that the evaluator's own depth limit is reached.
 */
#include "vesko_expr/eval.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "vesko_expr/parse.hpp"

namespace vesko_expr::eval {
namespace {
using dimension::Dimension;
using error::ErrorVesko;
using magnitud::Magnitud;
using prueba::ex;

/// "Exacta 5", "Aproximada 0.3333333333", a value with units by its label, or the error.
std::string calc(std::string_view texto, const Resolvedor& r = SinVariables{}) {
  // Errors come back as text in the same string, so a table row can expect a value or a failure
  // alike.
  const auto v = calcular(texto, r);
  if (!v) return error::debug_string(v.error());
  return std::string(v->magnitud.es_exacta() ? "Exacta " : "Aproximada ") + to_string(*v);
}

Dimension dim(dimension::Exponentes e) { return Dimension{.exponentes = e}; }

// Some rows fix grammar choices: a power binds tighter than a leading minus, so -2^2 is -4, and
// powers group from the right, so 2^3^2 is 2^9 = 512. The percent sign is a remainder when an
// operand follows and a hundredth otherwise. The remainder takes the sign of the dividend: -7 % 3
// is -1. Comparisons give 1 or 0, which can be added up.
TEST(Evaluar, formulas_give_exact_texts) {
  // Sums keep the unit of the left operand, so 1 km + 500 m is 1.5 km. Adding 0 * pi turns an
  // exact number into a double without changing its value, which selects the other rounding rule.
  // A negative digit count rounds to a whole number, as 2.75 to 3. Results too small for an exact
  // decimal fall back to a double, as 0.5^100 does, whereas the error table shows that 2 ^ 100
  // overflows instead.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"2 + 3", "Exacta 5"},
      {"0.1 + 0.2", "Exacta 0.3"},
      {"1/3", "Aproximada 0.3333333333"},
      {"2 ^ 0.5", "Aproximada 1.4142135624"},
      {"2 ^ 10", "Exacta 1024"},
      {"-2^2", "Exacta -4"},
      {"2^3^2", "Exacta 512"},
      {"3 > 2", "Exacta 1"},
      {"3 < 2", "Exacta 0"},
      {"2 <> 2", "Exacta 0"},
      {"2 = 2.00", "Exacta 1"},
      {"1 km >= 1000 m", "Exacta 1"},
      {"(3 > 2) + (1 = 1)", "Exacta 2"},
      {"-5", "Exacta -5"},
      {"-(5)", "Exacta -5"},
      {"50 %", "Exacta 0.5"},
      {"20% de 50", "Exacta 10"},
      {"7 % 3", "Exacta 1"},
      {"-7 % 3", "Exacta -1"},
      {"3 km -> m", "Exacta 3000 m"},
      {"3000 m -> km", "Exacta 3 km"},
      {"1 km + 500 m", "Exacta 1.5 km"},
      {"10 km / 2 h", "Aproximada 1.3888888889 m/s"},
      {"90 km/h -> m/s", "Exacta 25 m/s"},
      {"100 °C -> °F", "Exacta 212 °F"},
      {"300 K en °C", "Exacta 26.85 °C"},
      {"1 KiB -> B", "Exacta 1024 B"},
      {"2 h + 30 min -> min", "Exacta 150 min"},
      {"1 año / 1 d", "Exacta 365.25"},
      {"5 USD * 3", "Exacta 15 USD"},
      {"pi", "Aproximada 3.1415926536"},
      {"sqrt(2.25)", "Exacta 1.5"},
      {"sqrt(4 m^2)", "Exacta 2 m"},
      {"sin(90°)", "Aproximada 1"},
      {"sin(90 deg)", "Aproximada 1"},
      {"log(100)", "Aproximada 2"},
      {"log(8, 2)", "Aproximada 3"},
      {"cbrt(27)", "Aproximada 3"},
      {"signo(-3 kg)", "Exacta -1"},
      {"signo(0)", "Exacta 0"},
      {"abs(-2 km)", "Exacta 2 km"},
      {"piso(2.5 km)", "Exacta 2 km"},
      {"techo(-2.5)", "Exacta -2"},
      {"redondear(2.5)", "Exacta 2"},
      {"redondear(3.5)", "Exacta 4"},
      {"redondear(1.2345, 2)", "Exacta 1.23"},
      {"redondear(2.75, -1)", "Exacta 3"},
      // A double rounds half away from zero; ties go to the even neighbour for exact numbers only.
      {"redondear(2.5 + 0 * pi)", "Aproximada 3"},
      {"redondear(3.5 + 0 * pi)", "Aproximada 4"},
      {"redondear(-2.5 + 0 * pi)", "Aproximada -3"},
      {"redondear(2.4999999 + 0 * pi)", "Aproximada 2"},
      {"redondear(0.125 + 0 * pi, 2)", "Aproximada 0.13"},
      {"redondear(0.375 + 0 * pi, 2)", "Aproximada 0.38"},
      {"redondear(pi, 2)", "Aproximada 3.14"},
      {"redondear(pi, 400)", "Aproximada 3.1415926536"},
      {"min(3, 1, 1)", "Exacta 1"},
      {"max(1 m, 2 km, 3 m)", "Exacta 2 km"},
      {"mod(7 km, 2 km)", "Exacta 1 km"},
      {"atan2(1, 1) * 4", "Aproximada 3.1415926536"},
      {"exp(0)", "Aproximada 1"},
      {"2 ^ -2", "Exacta 0.25"},
      {"1.01^20", "Exacta 1.2201900399479668244827490916"},
      {"0.5^100", "Aproximada 7.8886e-31"},
      {"2^-100", "Aproximada 7.8886e-31"},
      {"0.5 * 0.0000000000000000000000000001", "Aproximada 5.0000e-29"},
      {"1 fm^3 -> m^3", "Aproximada 1.0000e-45 m^3"},
      {"0 / 5", "Exacta 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(calc(c.texto), c.want);
  }
}

// A number typed on a scale with an offset shows as typed, and converts exactly wherever the ratio of
// the two units allows, though its base number (255.3722… K for 0 °F) is only a double. The
// expected texts are exact fractions: x °F is (x - 32) · 5/9 °C and (x + 459.67) · 5/9 K.
TEST(Evaluar, offset_scales_keep_typed_numbers_exact) {
  // Negation and rounding work on the number shown, not on its kelvins: -(1 °F) is -1 °F, and (-1
  // - 32) · 5/9 gives -18.33… °C. Comparison does use the common base, so 0 °F, about 255 K, is
  // greater than 1 K. The sign ≈ marks results with no finite decimal, such as -32 · 5/9.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"0 °F", "0 °F"},
      {"40 °F", "40 °F"},
      {"-40 °F", "-40 °F"},
      {"-(0 °F)", "0 °F"},
      {"-(-1.5 °F)", "1.5 °F"},
      {"-459.67 °F en K", "0 K"},
      {"-459.67 °F en °C", "-273.15 °C"},
      {"-40 °F en °C", "-40 °C"},
      {"1 °F en °F", "1 °F"},
      {"212 °F en °C", "100 °C"},
      {"0 °F en °C", "≈-17.7777777778 °C"},
      {"-(1 °F) en °C", "≈-18.3333333333 °C"},
      {"redondear(0.4 °F)", "0 °F"},
      {"techo(0.4 °F)", "1 °F"},
      {"max(0 °F, 1 K)", "0 °F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto v = calcular(c.texto, SinVariables{});
    ASSERT_TRUE(v.has_value()) << error::debug_string(v.error());
    // Compares the label, since that is where a typed number must reappear unchanged.
    EXPECT_EQ(v->rotulo(), c.want);
  }
}

TEST(Evaluar, errors_pass_through_unchanged) {
  // The left operand fails first, so y / 0 + x reports y and neither the division nor x. Argument
  // positions in errors count from 1: log(10, 2 m) blames argument 2. With one argument, log
  // reports its domain error as log10. Multiplying two amounts of money is refused even in the
  // same currency, and a root or fractional power that would leave a fractional exponent on a unit
  // is an error.
  const struct {
    std::string_view texto;
    ErrorVesko want;
  } cases[] = {
      {"x + 1", error::VariableDesconocida{"x"}},
      {"y / 0 + x", error::VariableDesconocida{"y"}},
      {"m", error::VariableDesconocida{"m"}},
      {"1 / 0", error::DivisionPorCero{}},
      {"mod(7, 0)", error::DivisionPorCero{}},
      {"7 % 0", error::DivisionPorCero{}},
      {"3 m > 2 s", error::DimensionesDistintas{dim({1}), dim({0, 0, 1}), "comparar"}},
      {"7 m % 2 s", error::DimensionesDistintas{dim({1}), dim({0, 0, 1}), "sacar el resto entre"}},
      {"1 m + 1 s", error::DimensionesDistintas{dim({1}), dim({0, 0, 1}), "sumar"}},
      {"atan2(1 m, 1)", error::DimensionesDistintas{dim({1}), dim({}), "comparar en atan2"}},
      {"max(1 m, 2 s)", error::DimensionesDistintas{dim({1}), dim({0, 0, 1}), "comparar"}},
      {"3 km -> s", error::ConversionImposible{dim({1}), dim({0, 0, 1})}},
      {"max()", error::Aridad{"max", "al menos 1", 0}},
      {"log()", error::Aridad{"log", "1 o 2", 0}},
      {"sin(1, 2)", error::Aridad{"sin", "1", 2}},
      {"mod(1)", error::Aridad{"mod", "2", 1}},
      {"redondear(1, 2, 3)", error::Aridad{"redondear", "1 o 2", 3}},
      {"log(8, 1)", error::FueraDeDominio{"log"}},
      {"log(0, 10)", error::FueraDeDominio{"log"}},
      {"log(-1)", error::FueraDeDominio{"log10"}},
      {"ln(0)", error::FueraDeDominio{"ln"}},
      {"log2(-1)", error::FueraDeDominio{"log2"}},
      {"asin(2)", error::FueraDeDominio{"asin"}},
      {"acos(-1.5)", error::FueraDeDominio{"acos"}},
      {"sqrt(-4)", error::FueraDeDominio{"sqrt"}},
      {"(-8) ^ (1/3)", error::FueraDeDominio{"^"}},
      {"exp(1000)", error::Desbordamiento{}},
      {"2 ^ 100", error::Desbordamiento{}},
      {"79228162514264337593543950335 + 1", error::Desbordamiento{}},
      {"sin(1 m)", error::ArgumentoConDimension{"sin", 1, dim({1})}},
      {"cbrt(8 m^3)", error::ArgumentoConDimension{"cbrt", 1, dim({3})}},
      {"log(10, 2 m)", error::ArgumentoConDimension{"log", 2, dim({1})}},
      {"redondear(1, 2 m)", error::ArgumentoConDimension{"redondear", 2, dim({1})}},
      {"sqrt(2 m)", error::PotenciaNoEntera{dim({1})}},
      {"(2 m) ^ 0.5", error::PotenciaNoEntera{dim({1})}},
      {"2 ^ (3 m)", error::ExponenteConDimension{dim({1})}},
      {"5 USD * 2 USD", error::MonedasDistintas{"USD", "USD"}},
      {"5 USD + 3 m", error::MonedaYDimension{dim({1}), "USD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto r = calcular(c.texto, SinVariables{});
    // The message is evaluated only when the assertion fails, which is exactly when r holds a
    // value to print.
    ASSERT_FALSE(r.has_value()) << to_string(*r);
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(Evaluar, variables_come_from_the_resolver) {
  // The value of d keeps its unit, so d * x is 6 km. Names are case-sensitive, and binding a name
  // again replaces its earlier value, as x gives 7 below.
  const Mapa mapa =
      Mapa{}.con("x", Valor::numero(ex("2"))).con("d", *Valor::con_unidad(ex("3"), *unidad::buscar("km")));
  EXPECT_EQ(calc("x + 1", mapa), "Exacta 3");
  EXPECT_EQ(calc("X + 1", mapa), "VariableDesconocida(\"X\")");
  EXPECT_EQ(calc("d * x", mapa), "Exacta 6 km");
  EXPECT_EQ(calc("+x", mapa), "Exacta 2");
  const Mapa dos_veces = Mapa{}.con("x", Valor::numero(ex("1"))).con("x", Valor::numero(ex("7")));
  EXPECT_EQ(calc("x", dos_veces), "Exacta 7");
}

// Arguments are evaluated left to right and the first failure wins.
TEST(Evaluar, first_failing_argument_ends_the_call) {
  // The same two faults in both orders: whichever stands first is reported, so neither kind of
  // error takes priority over the other.
  EXPECT_EQ(calc("max(a, 1 / 0)"), "VariableDesconocida(\"a\")");
  EXPECT_EQ(calc("max(1 / 0, a)"), "DivisionPorCero");
}

TEST(Evaluar, trees_deeper_than_the_limit_fail_cleanly) {
  // Wrapping nodes by hand bypasses the parser, so the evaluator itself has to refuse the depth.
  // The margin of 10 puts the tree clearly past the limit, and x is bound so that no other error
  // can explain the failure.
  ast::Expr e = ast::Expr::variable("x");
  for (std::size_t i = 0; i < ast::kProfundidadArbol + 10; ++i)
    e = ast::Expr::unaria(std::move(e), ast::OpUn::Neg);
  const auto r = evaluar(e, Mapa{}.con("x", Valor::numero(ex("1"))));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), ErrorVesko(error::DemasiadoAnidada{ast::kProfundidadArbol}));
  // Five signs are within the limit, so evaluation gets down to x and reports it as unknown. The
  // next line must end in an ordinary error and not in an exhausted call stack.
  EXPECT_EQ(calc("-----x"), "VariableDesconocida(\"x\")");
  EXPECT_EQ(calc(std::string(100'000, '-') + "x"), "DemasiadoAnidada(256)");
}
}  // namespace
}  // namespace vesko_expr::eval
