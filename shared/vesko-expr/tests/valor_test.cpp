/*
 * Checks values that hold a magnitude in base units and, optionally, the unit to show it in.
 * Arithmetic and comparison work on the base magnitudes and check dimensions and currencies first,
 * and the display unit matters again only when a label is made. The helper v builds operands
 * through the unit parser, and texto flattens a result or its error into one string, so a single
 * table can hold successes and failures.
 */
#include "vesko_expr/valor.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"

namespace vesko_expr::valor {
namespace {
using dimension::Base;
using dimension::Exponentes;
using error::ErrorVesko;
using error::Resultado;
using prueba::ap;
using prueba::ex;

/// The value `numero` read in the unit expression `unidad`.
Valor v(std::string_view numero, std::string_view unidad = "") {
  const auto u = unidad::parsear(unidad);
  // EXPECT is used because ASSERT needs a function returning void; after a failure the fallbacks
  // below still give the caller a value.
  EXPECT_TRUE(u.has_value()) << unidad;
  const auto r = Valor::con_unidad(ex(numero), u.value_or(Unidad{}));
  EXPECT_TRUE(r.has_value()) << numero << " " << unidad;
  return r.value_or(Valor{});
}

Dimension dim(Exponentes e) { return Dimension{.exponentes = e}; }
Dimension moneda(const char* codigo, Exponentes e = {}) {
  return Dimension{.moneda = dimension::Moneda::nueva(codigo), .exponentes = e};
}

/// The label of a result, or its error.
std::string texto(const Resultado<Valor>& r) {
  // The error must be handled first, since reading the value of a failed result is undefined.
  if (!r) return error::debug_string(r.error());
  return r->rotulo();
}

// Units that are themselves base units are not stored, so "m" and "metros" leave unidad empty
// while "km" stays. For °C the offset is already in the magnitude: 20 + 273.15 = 293.15.
TEST(Valor, attaching_units_keeps_base_numbers) {
  const Valor km = v("5", "km");
  EXPECT_EQ(km.magnitud, ex("5000"));
  EXPECT_EQ(km.unidad->simbolo, "km");
  EXPECT_EQ(v("5", "m").unidad, std::nullopt);
  EXPECT_EQ(v("5", "metros").unidad, std::nullopt);
  EXPECT_EQ(v("20", "°C").magnitud, ex("293.15"));
  EXPECT_EQ(to_string(v("20", "°C")), "20 °C");
  EXPECT_EQ(to_string(v("3", "N")), "3 N");
  EXPECT_EQ(to_string(v("12", "USD")), "12 USD");
  EXPECT_EQ(to_string(Valor::numero(ex("0.5"))), "0.5");
  EXPECT_EQ(to_string(v("2", "m/s").presentar_en(*unidad::parsear("m/s")).value()), "2 m/s");
}

// A sum is shown in the left operand's unit: 1000 + 500 = 1500 m reads "1.5 km". A plain number
// keeps the other factor's unit, but two dimensioned operands give base units: 5 km × 2 h is 5000
// × 7200 = 36000000 m·s. Multiplying two currencies is refused even when they match, though a
// power of one is not. Operand order decides the error between money and metres.
TEST(Valor, arithmetic_checks_dimensions_and_picks_the_display_unit) {
  const struct {
    const char* nombre;
    // Computed while the table is built, before any trace is set, so a bad operand is identified
    // only by the message in v.
    Resultado<Valor> r;
    std::string want;
  } cases[] = {
      {"1 km + 500 m", v("1", "km").suma(v("500", "m")), "1.5 km"},
      {"500 m + 1 km", v("500", "m").suma(v("1", "km")), "1500 m"},
      {"2 m × 3 m", v("2", "m").mult(v("3", "m")), "6 m^2"},
      {"10 km / 2", v("10", "km").div(v("2")), "5 km"},
      {"10 km / 2 h", v("10", "km").div(v("2", "h")), "≈1.3888888889 m/s"},
      {"2 × 5 km", v("2").mult(v("5", "km")), "10 km"},
      {"5 km × 2 h", v("5", "km").mult(v("2", "h")), "36000000 m·s"},
      {"5 USD + 2 USD", v("5", "USD").suma(v("2", "USD")), "7 USD"},
      {"6 USD / 2 USD", v("6", "USD").div(v("2", "USD")), "3"},
      {"10 / 2 USD", v("10").div(v("2", "USD")), "5"},
      {"6 USD / 2 h", v("6", "USD").div(v("2", "h")), "≈0.0008333333 USD/s"},
      {"3 m × 2 USD", v("3", "m").mult(v("2", "USD")), "6 USD·m"},
      {"1 km - 1 km", v("1", "km").resta(v("1", "km")), "0 km"},
      {"2 ^ 3", v("2").pot(v("3")), "8"},
      {"(2 m) ^ 3", v("2", "m").pot(v("3")), "8 m^3"},
      {"(2 km) ^ 2", v("2", "km").pot(v("2")), "4000000 m^2"},
      {"(2 m) ^ -1", v("2", "m").pot(v("-1")), "0.5 1/m"},
      {"5 USD ^ 2", v("5", "USD").pot(v("2")), "25 USD"},
      {"5 USD ^ 0", v("5", "USD").pot(v("0")), "1"},
      {"(2 m) ^ 2.0 (double)", v("2", "m").pot(Valor::numero(ap(2.0))), "4 m^2"},
      {"5 USD × 2 USD", v("5", "USD").mult(v("2", "USD")), "MonedasDistintas(\"USD\", \"USD\")"},
      {"5 USD + 3 EUR", v("5", "USD").suma(v("3", "EUR")), "MonedasDistintas(\"USD\", \"EUR\")"},
      {"5 USD / 3 EUR", v("5", "USD").div(v("3", "EUR")), "MonedasDistintas(\"USD\", \"EUR\")"},
      {"5 USD + 3 m", v("5", "USD").suma(v("3", "m")), "MonedaYDimension(m, \"USD\")"},
      {"3 m + 5 USD", v("3", "m").suma(v("5", "USD")), "DimensionesDistintas(m, USD, \"sumar\")"},
      {"5 USD + 3", v("5", "USD").suma(v("3")), "DimensionesDistintas(USD, 1, \"sumar\")"},
      {"3 - 5 USD", v("3").resta(v("5", "USD")), "DimensionesDistintas(1, USD, \"restar\")"},
      {"5 USD/m + 3 EUR/m", v("5", "USD/m").suma(v("3", "EUR/m")),
       "DimensionesDistintas(USD/m, EUR/m, \"sumar\")"},
      {"(2 m) ^ 0.5", v("2", "m").pot(v("0.5")), "PotenciaNoEntera(m)"},
      {"2 ^ (3 m)", v("2").pot(v("3", "m")), "ExponenteConDimension(m)"},
      {"(2 m) ^ 100", v("2", "m").pot(v("100")), "Desbordamiento"},
      {"(10 m^64) ^ 2", v("10", "m^64").pot(v("2")), "Desbordamiento"},
      {"m^100 × m^100", v("1", "m^100").mult(v("1", "m^100")), "Desbordamiento"},
      {"m^-100 / m^100", v("1", "m^-100").div(v("1", "m^100")), "Desbordamiento"},
      {"1 km / 0", v("1", "km").div(v("0")), "DivisionPorCero"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(texto(c.r), c.want);
  }
}

TEST(Valor, comparison_and_conversion) {
  EXPECT_EQ(v("1", "km").comparar(v("999", "m")), std::strong_ordering::greater);
  EXPECT_EQ(v("1", "m").comparar(v("1", "s")).error(),
            ErrorVesko(error::DimensionesDistintas{dim({1}), dim({0, 0, 1}), "comparar"}));
  // NaN has no order against any number, so comparing gives an error rather than an ordering.
  EXPECT_EQ(Valor::numero(ap(NAN)).comparar(v("1")).error(), ErrorVesko(error::Desbordamiento{}));
  EXPECT_EQ(texto(v("300", "K").presentar_en(*unidad::buscar("°C"))), "26.85 °C");
  EXPECT_EQ(texto(v("3", "km").presentar_en(*unidad::buscar("m"))), "3000 m");
  EXPECT_EQ(v("3", "km").presentar_en(*unidad::buscar("m"))->unidad, std::nullopt);
  // The error carries the source dimension first and the requested one second.
  EXPECT_EQ(v("3", "km").presentar_en(*unidad::buscar("s")).error(),
            ErrorVesko(error::ConversionImposible{dim({1}), dim({0, 0, 1})}));
  EXPECT_EQ(v("5", "USD").presentar_en(*unidad::buscar("EUR")).error(),
            ErrorVesko(error::ConversionImposible{moneda("USD"), moneda("EUR")}));
  EXPECT_EQ(v("1", "m").exigir_adimensional("sin", 1).error(),
            ErrorVesko(error::ArgumentoConDimension{"sin", 1, dim({1})}));
  // Negating a zero must not leave a sign on it, or it could print as "-0".
  EXPECT_EQ(v("-0").neg().magnitud.decimal()->is_negative(), false);
  EXPECT_EQ(to_string(v("0").neg()), "0");
  EXPECT_EQ(to_string(v("2", "km").neg()), "-2 km");
  EXPECT_EQ(to_string(v("40", "°C").neg()), "-40 °C");
  // Negation applies to the reading in the display unit, not to the kelvins: -40 + 273.15 =
  // 233.15, where negating the magnitude would give -313.15.
  EXPECT_EQ(v("40", "°C").neg().magnitud, ex("233.15"));
  EXPECT_EQ(to_string(v("40", "°F").neg().presentar_en(*unidad::buscar("°C")).value()), "-40 °C");
}

TEST(Valor, labels_mark_inexact_display) {
  // Labels round to ten decimals and mark the loss with "≈".
  EXPECT_EQ(v("1").div(v("3"))->rotulo(), "≈0.3333333333");
  // The stored 0.3048 divided by the factor 0.3048 is exactly 1, so no mark appears.
  EXPECT_EQ(v("1", "ft").rotulo(), "1 ft");
  // 1 m read in feet is 1 / 0.3048, not exact.
  EXPECT_EQ(v("1", "m").presentar_en(*unidad::buscar("ft"))->rotulo(), "≈3.280839895 ft");
  // A value near the decimal limit read in a much smaller unit cannot be converted exactly.
  const Valor grande = v("79228162514264337593543950335", "m");
  // Reading it in mm needs a number 1000 times larger, which Decimal cannot hold; the conversion
  // still succeeds, and the label falls back to metres with the mark.
  const Valor en_mm = *grande.presentar_en(*unidad::buscar("mm"));
  EXPECT_FALSE(en_mm.se_muestra_exacto());
  EXPECT_EQ(en_mm.rotulo(), "≈79228162514264337593543950335 m");
}
}  // namespace
}  // namespace vesko_expr::valor
