/*
 * Checks how unit names and expressions turn into a display symbol, a factor to base units, a
 * dimension and, for temperature scales, an offset. Single names go through buscar, while parsear
 * reads whole expressions and combines the factors and exponents of their parts; parsear_con also
 * consults a catalogue of user units. Factors are compared as text, which pins the stored fraction
 * as well as whether it is exact.
 */
#include "vesko_expr/unidad.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"

namespace vesko_expr::unidad {
namespace {
using dimension::Base;
using dimension::Exponentes;
using prueba::ex;

/// "1000/3600", "~0.0174532925" (double) for a factor.
std::string factor_texto(const Factor& f) {
  // The fraction is not reduced: km/h must give "1000/3600", and an equal 5/18 would fail.
  if (const auto* e = std::get_if<FactorExacto>(&f.v)) return e->num.to_string() + "/" + e->den.to_string();
  // fmt prints the shortest digits that read back as the same double, so equal text means equal
  // doubles.
  return fmt::format("~{}", std::get<FactorAproximado>(f.v).valor);
}

// A prefix multiplies the unit's own factor: "dd" is 0.1 × 86400 = 8640.0 s and "MiB" is 1048576 ×
// 8 = 8388608 bits. A whole name wins over a prefix split, so "cd" is the candela and not a
// hundredth of a day.
TEST(Unidades, builtin_names_prefixes_and_currencies_resolve) {
  const struct {
    std::string_view nombre;
    std::string simbolo;
    std::string factor;
    // Metre, kilogram and second come first, kelvin is fifth, candela seventh and bit eighth;
    // omitted positions are zero.
    Exponentes exps;
    std::string moneda;
  } cases[] = {
      {"metros", "m", "1/1", {1}, ""},
      {"km", "km", "1000/1", {1}, ""},
      {"dam", "dam", "10/1", {1}, ""},
      {"dm", "dm", "0.1/1", {1}, ""},
      {"dd", "dd", "8640.0/1", {0, 0, 1}, ""},
      {"hh", "hh", "360000/1", {0, 0, 1}, ""},
      {"µs", "µs", "0.000001/1", {0, 0, 1}, ""},
      {"us", "us", "0.000001/1", {0, 0, 1}, ""},
      {"ms", "ms", "0.001/1", {0, 0, 1}, ""},
      {"kmetros", "kmetros", "1000/1", {1}, ""},
      {"cd", "cd", "1/1", {0, 0, 0, 0, 0, 0, 1}, ""},
      {"min", "min", "60/1", {0, 0, 1}, ""},
      {"ft", "ft", "0.3048/1", {1}, ""},
      {"nmi", "nmi", "1852/1", {1}, ""},
      {"cal", "cal", "4.184/1", {2, 1, -2}, ""},
      {"Cal", "kcal", "4184/1", {2, 1, -2}, ""},
      {"mmHg", "torr", "101325/760", {-1, 1, -2}, ""},
      {"l", "L", "0.001/1", {3}, ""},
      {"kB", "kB", "8000/1", {0, 0, 0, 0, 0, 0, 0, 1}, ""},
      {"Gb", "Gb", "1000000000/1", {0, 0, 0, 0, 0, 0, 0, 1}, ""},
      {"MiB", "MiB", "8388608/1", {0, 0, 0, 0, 0, 0, 0, 1}, ""},
      {"kK", "kK", "1000/1", {0, 0, 0, 0, 1}, ""},
      {"rpm", "rpm", "1/60", {0, 0, -1}, ""},
      {"deg", "°", "~0.017453292519943295", {}, ""},
      {"año", "año", "31557600/1", {0, 0, 1}, ""},
      {"Å", "Å", "0.0000000001/1", {1}, ""},
      {"USD", "USD", "1/1", {}, "USD"},
      {"bs", "bs", "1/1", {}, "BS"},
      {"Bs", "Bs", "1/1", {}, "BS"},
      {"VES", "VES", "1/1", {}, "VES"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    const auto u = buscar(c.nombre);
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->simbolo, c.simbolo);
    EXPECT_EQ(factor_texto(u->factor), c.factor);
    EXPECT_EQ(u->dimension.exponentes, c.exps);
    EXPECT_EQ(u->dimension.moneda ? u->dimension.moneda->codigo() : "", c.moneda);
  }
}

// Case and blanks count here, so "Km" and "metro " fail, and a bare prefix such as "da" names
// nothing. Currencies and temperature scales take no prefix, though the kelvin does ("kK").
TEST(Unidades, names_that_are_no_unit) {
  for (const char* nombre : {"", "usd", "Usd", "kUSD", "m°C", "kC", "Km", "metro ", "da", "xyz"}) {
    SCOPED_TRACE(nombre);
    EXPECT_EQ(buscar(nombre), std::nullopt);
  }
}

TEST(Unidades, temperature_scales_and_overflowing_prefixes) {
  const auto c = buscar("°C");
  EXPECT_EQ(c->desplazamiento, *Decimal::parse("273.15"));
  const auto f = buscar("F");
  EXPECT_EQ(f->simbolo, "°F");
  EXPECT_EQ(factor_texto(f->factor), "5/9");
  EXPECT_EQ(f->desplazamiento, *Decimal::parse("459.67"));
  // 10^24 × 2^43 is about 8.8 × 10^36, past Decimal's limit of about 7.9 × 10^28, so the factor
  // becomes a double instead of the lookup failing.
  const auto y = buscar("YTiB");
  ASSERT_TRUE(y.has_value());
  EXPECT_EQ(factor_texto(y->factor), fmt::format("~{}", 1e24 * 8796093022208.0));
  EXPECT_EQ(canonico("C"), "°C");
  // buscar keeps "bs" as the symbol, but canonico respells it.
  EXPECT_EQ(canonico("bs"), "Bs");
  EXPECT_EQ(canonico("kmetros"), "kmetros");
}

// The offset is added before scaling: 32 °F is (32 + 459.67) × 5/9 = 273.15 K. desde_base undoes
// this in reverse, 273.15 × 9/5 - 459.67 = 32.
TEST(Unidades, conversions_through_offsets_are_exact) {
  const auto c = *buscar("°C");
  const auto f = *buscar("°F");
  EXPECT_EQ(c.desde_base(ex("300")), ex("26.85"));
  EXPECT_EQ(f.desde_base(ex("273.15")), ex("32"));
  EXPECT_EQ(f.a_base(ex("32")), ex("273.15"));
  EXPECT_EQ(c.a_base(ex("-273.15")), ex("0"));
  const auto deg = *buscar("°");
  EXPECT_FALSE(deg.a_base(ex("90"))->es_exacta());
  EXPECT_TRUE(buscar("metro")->es_base());
  EXPECT_FALSE(buscar("N")->es_base());
  // The factor of °C is 1, yet its offset rules it out as a base unit.
  EXPECT_FALSE(c.es_base());
  EXPECT_TRUE(Unidad{}.es_base());
}

// A product after a slash lies wholly below it: "m/s*kg" is m/(s·kg), hence -1 for kg. A lone unit
// takes its canonical symbol, while a compound keeps its typed text without the outer blanks.
// Negative powers fill the denominator: "cm^-2" is 1/0.01^2 = 1/0.0001.
TEST(UnidadExpresion, parses_products_quotients_and_powers) {
  const struct {
    std::string_view texto;
    std::string simbolo;
    std::string factor;
    Exponentes exps;
  } cases[] = {
      {"", "", "1/1", {}},
      {"   ", "", "1/1", {}},
      {"km/h", "km/h", "1000/3600", {1, 0, -1}},
      {" km / h ", "km / h", "1000/3600", {1, 0, -1}},
      {"m/s^2", "m/s^2", "1/1", {1, 0, -2}},
      {"m/s*kg", "m/s*kg", "1/1", {1, -1, -1}},
      {"kg·m^2", "kg·m^2", "1/1", {2, 1}},
      {"kg⋅m^+2", "kg⋅m^+2", "1/1", {2, 1}},
      {"m^-1", "m^-1", "1/1", {-1}},
      {"k m", "km", "1000/1", {1}},
      {"metros", "m", "1/1", {1}},
      {"metros/s", "metros/s", "1/1", {1, 0, -1}},
      {"°C^1", "°C", "1/1", {0, 0, 0, 0, 1}},
      {"km^2", "km^2", "1000000/1", {2}},
      {"cm^-2", "cm^-2", "1/0.0001", {-2}},
      {"m^0", "m^0", "1/1", {}},
      {"rad^2147483647", "rad^2147483647", "1/1", {}},
      {"rad^-2147483648", "rad^-2147483648", "1/1", {}},
      {"deg^2", "deg^2", fmt::format("~{}", 0.017453292519943295 * 0.017453292519943295), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto u = parsear(c.texto);
    ASSERT_TRUE(u.has_value()) << error::debug_string(u.error());
    EXPECT_EQ(u->simbolo, c.simbolo);
    EXPECT_EQ(factor_texto(u->factor), c.factor);
    EXPECT_EQ(u->dimension.exponentes, c.exps);
  }
  EXPECT_EQ(parsear("°C")->desplazamiento, *Decimal::parse("273.15"));
  const auto usd_h = parsear("USD/h");
  EXPECT_EQ(usd_h->dimension.moneda->codigo(), "USD");
  EXPECT_EQ(usd_h->dimension.exponentes, (Exponentes{0, 0, -1}));
  // A quotient of two currencies keeps the dividend's; dividing a Valor in USD by one in EUR is
  // refused instead.
  EXPECT_EQ(parsear("USD/EUR")->dimension.moneda->codigo(), "USD");
  EXPECT_EQ(parsear("USD^0*m")->dimension.moneda, std::nullopt);
}

// An exponent beyond 32 bits makes the name unknown, whereas one that reads but does not fit a
// dimension overflows: 128 fails, as does 64 + 64, while -128 passes. Unknown names are reported
// without their blanks.
TEST(UnidadExpresion, refuses_unknown_names_scales_and_bad_exponents) {
  using error::Desbordamiento;
  using error::EscalaEnCompuesta;
  using error::UnidadDesconocida;
  const struct {
    std::string_view texto;
    error::ErrorVesko want;
  } cases[] = {
      {"°C^2", EscalaEnCompuesta{"°C"}},
      {"°C/s", EscalaEnCompuesta{"°C"}},
      {"km·°C", EscalaEnCompuesta{"°C"}},
      {"xyz", UnidadDesconocida{"xyz"}},
      {"km/xyz", UnidadDesconocida{"xyz"}},
      {"k  m/x y", UnidadDesconocida{"xy"}},
      {"  m/s/xyz", UnidadDesconocida{"xyz"}},
      {"m·xyz", UnidadDesconocida{"xyz"}},
      {"m/ s^x", UnidadDesconocida{"s^x"}},
      {"*/·", UnidadDesconocida{"*/·"}},
      {"m^x", UnidadDesconocida{"m^x"}},
      {"m^2.5", UnidadDesconocida{"m^2.5"}},
      {"m^2^3", UnidadDesconocida{"m^2^3"}},
      {"m^", UnidadDesconocida{"m^"}},
      {"m^-", UnidadDesconocida{"m^-"}},
      {"m^+-2", UnidadDesconocida{"m^+-2"}},
      {"m^2147483648", UnidadDesconocida{"m^2147483648"}},
      {"m^128", Desbordamiento{}},
      {"m^64*m^64", Desbordamiento{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto u = parsear(c.texto);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error(), c.want);
  }
  EXPECT_EQ(parsear("s^-64/s^64")->dimension.exponentes, (Exponentes{0, 0, -128}));
}

TEST(UnidadExpresion, user_units_resolve_after_builtins) {
  Catalogo cat;
  cat.unidades.push_back(Unidad{.simbolo = "pie2",
                                .factor = Factor::exacto(*Decimal::parse("0.3048")),
                                .dimension = dimension::Dimension::de(Base::m)});
  EXPECT_EQ(cat.resolver("pie2")->simbolo, "pie2");
  EXPECT_EQ(cat.resolver("km")->simbolo, "km");
  EXPECT_EQ(cat.resolver("nada"), std::nullopt);
  // The 2 belongs to the name, as a power needs "^".
  const auto u = parsear_con("pie2/s", cat);
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(factor_texto(u->factor), "0.3048/1");
  EXPECT_FALSE(parsear("pie2").has_value());
}
}  // namespace
}  // namespace vesko_expr::unidad
