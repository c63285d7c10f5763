/*
 * Pins down when a number stays an exact decimal, when it becomes a double and when the operation
 * fails. Operands are built as exact with `ex` or approximate with `ap`, combined, and the outcome
 * is written by `describir` with its kind in front. The kind is part of what is tested, because an
 * exact 2 and an approximate 2 print the same digits.
 */
#include "vesko_expr/magnitud.hpp"

#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"

namespace vesko_expr::magnitud {
namespace {
using error::Desbordamiento;
using error::DivisionPorCero;
using error::ErrorVesko;
using error::FueraDeDominio;
using error::Resultado;
using prueba::ap;
using prueba::ex;

/// "Exacta 0.3", "Aproximada 0.3333333333" or the error.
std::string describir(const Resultado<Magnitud>& r) {
  // An error becomes text too, so one table can mix values and failures.
  if (!r) return error::debug_string(r.error());
  return std::string(r->es_exacta() ? "Exacta " : "Aproximada ") + to_string(*r);
}

/// One computed number and its expected description.
struct Caso {
  const char* nombre;
  // Computed while the table is being built, so a failed operation is simply stored here and
  // judged later in the loop.
  Resultado<Magnitud> r;
  std::string want;
};

TEST(Magnitud, arithmetic_stays_exact_until_it_cannot) {
  // A quotient without a finite decimal becomes a double, and multiplying it back does not restore
  // exactness: 2 / 3 * 3 prints 2 but stays approximate. A zero divisor is an error in either
  // kind, negative zero included, whereas NaN passes through. Going beyond the range is an error
  // for decimals but gives infinity for doubles. The remainder takes the sign of the dividend, so
  // -7 % 3 is -1.
  const Caso cases[] = {
      {"0.1 + 0.2", ex("0.1").suma(ex("0.2")), "Exacta 0.3"},
      {"1 / 4", ex("1").div(ex("4")), "Exacta 0.25"},
      {"1 / 3", ex("1").div(ex("3")), "Aproximada 0.3333333333"},
      {"10 / 4", ex("10").div(ex("4")), "Exacta 2.5"},
      {"2 / 3 * 3", ex("2").div(ex("3"))->mult(ex("3")), "Aproximada 2"},
      {"1 / 0", ex("1").div(ex("0")), "DivisionPorCero"},
      {"1 / 0.0", ex("1").div(ap(0.0)), "DivisionPorCero"},
      {"1 / -0.0", ex("1").div(ap(-0.0)), "DivisionPorCero"},
      {"1 / NaN", ex("1").div(ap(NAN)), "Aproximada NaN"},
      {"0 / 5", ex("0").div(ex("5")), "Exacta 0"},
      {"7.9E28 * 10", ex("79000000000000000000000000000").mult(ex("10")), "Desbordamiento"},
      {"max + 1", ex("79228162514264337593543950335").suma(ex("1")), "Desbordamiento"},
      {"0.5 + double 0.25", ex("0.5").suma(ap(0.25)), "Aproximada 0.75"},
      {"1e300 * 1e300", ap(1e300).mult(ap(1e300)), "Aproximada inf"},
      {"-7 % 3", ex("-7").resto(ex("3")), "Exacta -1"},
      {"-7.0 % 3.0", ap(-7.0).resto(ap(3.0)), "Aproximada -1"},
      {"7 % 0", ex("7").resto(ex("0")), "DivisionPorCero"},
      {"7 % 0.0", ap(7.0).resto(ap(0.0)), "DivisionPorCero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(describir(c.r), c.want);
  }
}

TEST(Magnitud, powers_take_the_exact_path_only_for_integral_exponents) {
  // The exact path needs an exact base and an exponent that `entero_exacto` accepts, so the double
  // 3.0 still gives an exact 8 from an exact 2, while a double base gives an approximate one. An
  // exponent of 2147483648 does not fit 32 bits and goes through doubles, hence the approximate 1.
  // On the exact path 2 ^ 100, about 1.27e30, is an overflow and does not fall back to a double.
  const struct {
    Magnitud base, exponente;
    std::string want;
  } cases[] = {
      {ex("2"), ex("10"), "Exacta 1024"},
      {ex("2"), ex("3.00"), "Exacta 8"},
      {ex("2"), ex("100"), "Desbordamiento"},
      {ex("2"), ex("0.5"), "Aproximada 1.4142135624"},
      {ex("4"), ex("0.5"), "Aproximada 2"},
      {ex("-8"), ap(1.0 / 3.0), "FueraDeDominio(\"^\")"},
      {ex("0"), ex("-1"), "DivisionPorCero"},
      {ex("2"), ex("-2"), "Exacta 0.25"},
      {ex("3"), ex("-1"), "Aproximada 0.3333333333"},
      {ex("1"), ex("-2147483648"), "Exacta 1"},
      {ex("1"), ex("2147483648"), "Aproximada 1"},
      {ex("2"), ap(3.0), "Exacta 8"},
      {ap(2.0), ex("3"), "Aproximada 8"},
      {ex("1"), ap(2147483647.0), "Aproximada 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.base) + " ^ " + to_string(c.exponente));
    EXPECT_EQ(describir(c.base.pow(c.exponente)), c.want);
  }
}

// An exact result with more digits than the decimal holds is rounded by it and stays exact; only a
// result of which no digit survives (it would round to 0 or to one unit at scale 28) is a double,
// since the decimal would pass it off as another number.
TEST(Magnitud, results_the_decimal_cannot_hold_become_doubles) {
  // The size of the true result decides, not its rounded form. Both 0.7e-28 and 1.44e-28 would
  // round to 1e-28, but the first is below one unit at scale 28 and becomes a double, while the
  // second keeps its leading digit and stays exact. Ties to even also explain the upper edge: max
  // - 0.5 rounds down to an even ...334, and max + 0.5 would round up to ...336, which is out of
  // range. For 0.5 ^ -90 the result must be 2 ^ 90 to the last digit, which inverting a rounded
  // 0.5 ^ 90 would not give.
  const struct {
    const char* nombre;
    Resultado<Magnitud> r;
    std::string want;
  } cases[] = {
      {"0.5 ^ 100", ex("0.5").pow(ex("100")), "Aproximada 7.8886e-31"},
      {"0.5 * 1e-28", ex("0.5").mult(ex("0.0000000000000000000000000001")), "Aproximada 5.0000e-29"},
      {"0.7 * 1e-28", ex("0.7").mult(ex("0.0000000000000000000000000001")), "Aproximada 7.0000e-29"},
      {"2 ^ -100", ex("2").pow(ex("-100")), "Aproximada 7.8886e-31"},
      {"2 ^ -1074", ex("2").pow(ex("-1074")), "Aproximada 4.9407e-324"},
      {"10 ^ -29", ex("10").pow(ex("-29")), "Aproximada 1.0000e-29"},
      // Rounded by the decimal (ties to even), exact; the values are exact fractions rounded.
      {"1.01 ^ 20", ex("1.01").pow(ex("20")), "Exacta 1.2201900399479668244827490916"},
      {"max - 0.5", ex("79228162514264337593543950335").resta(ex("0.5")),
       "Exacta 79228162514264337593543950334"},
      {"1.0…01 squared", ex("1.0000000000000000000000000001").mult(ex("1.0000000000000000000000000001")),
       "Exacta 1.0000000000000000000000000002"},
      {"0.15 * 1e-27", ex("0.15").mult(ex("0.000000000000000000000000001")),
       "Exacta 0.0000000000000000000000000002"},
      {"1.2e-14 * 1.2e-14", ex("0.000000000000012").mult(ex("0.000000000000012")),
       "Exacta 0.0000000000000000000000000001"},
      // What fits stays exact, and what is beyond the range stays an overflow.
      {"0.5 ^ 28", ex("0.5").pow(ex("28")), "Exacta 0.0000000037252902984619140625"},
      {"10 ^ -28", ex("10").pow(ex("-28")), "Exacta 0.0000000000000000000000000001"},
      {"0.5 ^ -90", ex("0.5").pow(ex("-90")), "Exacta 1237940039285380274899124224"},
      {"0.5 ^ -100", ex("0.5").pow(ex("-100")), "Desbordamiento"},
      {"2.5 ^ -3", ex("2.5").pow(ex("-3")), "Exacta 0.064"},
      {"3 ^ -2", ex("3").pow(ex("-2")), "Aproximada 0.1111111111"},
      {"1.5 ^ 200", ex("1.5").pow(ex("200")), "Desbordamiento"},
      {"max + 0.5", ex("79228162514264337593543950335").suma(ex("0.5")), "Desbordamiento"},
      {"1e-14 * 1e-14", ex("0.00000000000001").mult(ex("0.00000000000001")),
       "Exacta 0.0000000000000000000000000001"},
      {"2.5 - 2.5", ex("2.5").resta(ex("2.5")), "Exacta 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(describir(c.r), c.want);
  }
}

TEST(Magnitud, square_roots_are_exact_only_when_they_square_back) {
  // The root of 2.25 is exact because 1.5 * 1.5 gives 2.25 again; no decimal does that for 2. A
  // negative double gives the same domain error as a negative decimal instead of NaN, and a
  // negated zero still counts as zero.
  EXPECT_EQ(describir(ex("2.25").raiz()), "Exacta 1.5");
  EXPECT_EQ(describir(ex("4").raiz()), "Exacta 2");
  EXPECT_EQ(describir(ex("0.25").raiz()), "Exacta 0.5");
  EXPECT_EQ(describir(ex("2").raiz()), "Aproximada 1.4142135624");
  EXPECT_EQ(describir(ex("-1").raiz()), "FueraDeDominio(\"sqrt\")");
  EXPECT_EQ(describir(ap(-1.0).raiz()), "FueraDeDominio(\"sqrt\")");
  EXPECT_EQ(describir(ex("0").neg().raiz()), "Exacta 0");
}

TEST(Magnitud, integral_exponents_and_comparison) {
  // Trailing zeros do not stop a decimal from being integral, and exact values are accepted down
  // to `INT32_MIN`. The double range is narrower: -2147483647.0 is already refused.
  EXPECT_EQ(ex("7.000").entero_exacto(), 7);
  EXPECT_EQ(ex("7.5").entero_exacto(), std::nullopt);
  EXPECT_EQ(ex("2147483648").entero_exacto(), std::nullopt);
  EXPECT_EQ(ex("-2147483648").entero_exacto(), INT32_MIN);
  EXPECT_EQ(ap(-2147483647.0).entero_exacto(), std::nullopt);
  EXPECT_EQ(ap(-3.0).entero_exacto(), -3);
  EXPECT_EQ(ex("2.0").comparar(ex("2")), std::strong_ordering::equal);
  EXPECT_EQ(ex("1").comparar(ap(1.5)), std::strong_ordering::less);
  // NaN has no order, so the comparison gives nothing rather than a false "less" or "greater".
  EXPECT_EQ(ap(NAN).comparar(ex("1")), std::nullopt);
  EXPECT_EQ(ex("1.00"), ex("1"));
  // Equality takes the kind into account, unlike `comparar`, which orders an exact 1 against an
  // approximate 1.5.
  EXPECT_NE(ex("1"), ap(1.0));
}

TEST(Magnitud, writes_numbers_in_the_engine_notation) {
  // Doubles are written with at most ten decimals and no trailing zeros, so 1/3 ends after ten
  // threes. A nonzero double too small for that, such as 1e-11, would read as 0 and gets an
  // exponent instead. Exact decimals keep their digits down to the 28th decimal, and zero never
  // shows a sign.
  const struct {
    Magnitud m;
    std::string want;
  } cases[] = {
      {ex("1.50"), "1.5"},
      {ex("100"), "100"},
      {ex("-0.0020"), "-0.002"},
      {ex("0.0000000000000000000000000001"), "0.0000000000000000000000000001"},
      {ex("0").neg(), "0"},
      {ap(2.0), "2"},
      {ap(-0.0), "0"},
      {ap(0.1), "0.1"},
      {ap(1.0 / 3.0), "0.3333333333"},
      {ap(2.5e20), "250000000000000000000"},
      {ap(1e-11), "1.0000e-11"},
      {ap(1.5e-12), "1.5000e-12"},
      {ap(-1.5e-12), "-1.5000e-12"},
      {ap(123456789012345.0), "123456789012345"},
      {ap(1e15), "1000000000000000"},
      {ap(NAN), "NaN"},
      {ap(INFINITY), "inf"},
      {ap(-INFINITY), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_string(c.m), c.want);
  }
}

TEST(Magnitud, a_decimal_keeps_the_binary_value_of_a_double) {
  // The double nearest to 0.1 is slightly above it, and the conversion shows that excess up to 28
  // decimals instead of tidying it to 0.1.
  EXPECT_EQ(ap(0.1).a_decimal()->to_string(), "0.1000000000000000055511151231");
  EXPECT_EQ(ap(NAN).a_decimal(), std::nullopt);
  // 1e30 is above the largest decimal, about 7.9e28, so there is no value to return.
  EXPECT_EQ(ap(1e30).a_decimal(), std::nullopt);
  EXPECT_EQ(ex("2.5").a_f64(), 2.5);
}
}  // namespace
}  // namespace vesko_expr::magnitud
