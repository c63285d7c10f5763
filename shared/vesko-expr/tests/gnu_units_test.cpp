// Cross-checks unit conversions against GNU units, an independent implementation of the unit
// arithmetic; skipped where the program is not installed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "vesko_expr/eval.hpp"

namespace vesko_expr::eval {
namespace {
/// GNU units' reading of `desde` in `hacia`, or nothing when it cannot be run or answers no number.
std::optional<double> gnu_units(const std::string& desde, const std::string& hacia) {
  // Terse output leaves just the number for `strtod`, and 15 digits are ample for the 1e-9
  // tolerance below. The single quotes keep the shell from reading the parentheses of
  // `tempF(100)`, so neither argument may contain a single quote.
  const std::string orden = "units -t -d 15 '" + desde + "' '" + hacia + "' 2>/dev/null";
  FILE* tubo = popen(orden.c_str(), "r");
  if (tubo == nullptr) return std::nullopt;
  char linea[256] = {};
  const bool leida = std::fgets(linea, sizeof linea, tubo) != nullptr;
  // The pipe is closed before the result of the read is checked, so no return path leaves it open.
  pclose(tubo);
  if (!leida) return std::nullopt;
  char* fin = nullptr;
  const double v = std::strtod(linea, &fin);
  // `strtod` leaves `fin` at the start when it finds no number, which tells an error message from
  // a true 0.
  if (fin == linea) return std::nullopt;
  return v;
}

bool hay_gnu_units() { return std::system("units --version > /dev/null 2>&1") == 0; }

TEST(GnuUnits, conversions_agree) {
  if (!hay_gnu_units()) GTEST_SKIP() << "GNU units is not installed";
  const struct {
    std::string formula, desde, hacia;
  } cases[] = {
      {"90 km/h -> m/s", "90 km/hour", "m/s"},
      {"60 mi/h -> km/h", "60 mi/hour", "km/hour"},
      {"1 ly -> au", "1 ly", "au"},
      {"3 mi -> nmi", "3 mi", "nmi"},
      {"1 nmi -> ft", "1 nmi", "ft"},
      {"100 °F -> °C", "tempF(100)", "tempC"},
      {"-40 °C -> °F", "tempC(-40)", "tempF"},
      {"1 GiB -> bit", "1 GiB", "bit"},
      {"1 MiB/s -> kbit/s", "1 MiB/s", "kbit/s"},
      {"5 st -> kg", "5 stone", "kg"},
      {"1 qq -> lb", "1 quintal", "lb"},
      {"1 oz -> g", "1 oz", "g"},
      {"1 torr -> Pa", "1 torr", "Pa"},
      {"3 atm -> bar", "3 atm", "bar"},
      {"10 ha -> ft^2", "10 ha", "ft^2"},
      {"1 yd^2 -> m^2", "1 yd^2", "m^2"},
      {"1 in^3 -> L", "1 in^3", "liter"},
      {"1 kWh -> cal", "1 kWh", "calorie_th"},
      {"1 kcal -> J", "1 kcal_th", "J"},
      {"1 año -> d", "1 julianyear", "day"},
      {"1 Å -> nm", "1 angstrom", "nm"},
      {"2 kg*m/s^2 * 3 m -> kWh", "6 J", "kWh"},
      {"1 W * 1 h -> J", "1 W hour", "J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    const auto nuestro = calcular(c.formula, SinVariables{});
    ASSERT_TRUE(nuestro.has_value()) << error::debug_string(nuestro.error());
    // The value has to be read in the unit after the arrow, since GNU units answers in `hacia`.
    const auto leido = nuestro->en_presentacion();
    ASSERT_TRUE(leido.has_value());
    const auto suyo = gnu_units(c.desde, c.hacia);
    ASSERT_TRUE(suyo.has_value());
    // The tolerance is relative above 1 and absolute below it: 1 GiB is 8589934592 bits and may
    // differ by about 8.6, while 1 yd^2, about 0.836 m^2, may differ by 1e-9.
    EXPECT_NEAR(leido->a_f64(), *suyo, 1e-9 * std::max(1.0, std::fabs(*suyo)));
  }
}
}  // namespace
}  // namespace vesko_expr::eval
