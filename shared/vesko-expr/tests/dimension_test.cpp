/*
 * Tests dimensions as vectors of small integer exponents with an optional currency: how currency
 * codes are accepted, how a dimension is named or spelled out in base symbols, and how exponent
 * arithmetic reports overflow. Operations that cannot give a valid result return an empty optional
 * rather than a wrapped value.
 */
#include "vesko_expr/dimension.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace vesko_expr::dimension {
namespace {
// Exponents are positional and omitted ones are zero. The cases below show m, kg, s, A and K in
// the first five places and bit in the eighth, so {1, 0, -2} is m/s^2.
Dimension exps(Exponentes e, std::optional<Moneda> moneda = std::nullopt) {
  return Dimension{.moneda = moneda, .exponentes = e};
}

TEST(Moneda, accepts_two_to_four_ascii_letters) {
  EXPECT_EQ(Moneda::nueva("usd")->codigo(), "USD");
  EXPECT_EQ(Moneda::nueva("Bs")->codigo(), "BS");
  // Codes are stored in upper case and padded with zeros to four letters.
  EXPECT_EQ(Moneda::nueva("bs")->letras, (std::array<char, 4>{'B', 'S', 0, 0}));
  EXPECT_EQ(Moneda::nueva("abcd")->codigo(), "ABCD");
  for (const char* malo : {"U", "USDXX", "U5D", "ÉUR", "", "U D"}) {
    SCOPED_TRACE(malo);
    EXPECT_EQ(Moneda::nueva(malo), std::nullopt);
  }
  EXPECT_EQ(debug_string(*Moneda::nueva("eur")), "Moneda(EUR)");
}

TEST(Dimension, names_and_base_symbols) {
  const auto usd = Moneda::nueva("USD");
  // Positive powers come before the slash, with 1 when there are none; two or more factors below
  // it get parentheses, and a currency leads. The exponent -128 prints as 128, which is beyond the
  // largest exponent, 127. Without a name, to_string falls back on the symbols.
  const struct {
    Dimension d;
    std::optional<std::string> nombre;
    std::string simbolos;
  } cases[] = {
      {exps({}), "un número sin unidad", "1"},
      {exps({1, 0, -2}), "aceleración", "m/s^2"},
      {exps({2, 1, -3, -1}), "tensión eléctrica", "m^2·kg/(s^3·A)"},
      {exps({0, 0, -1}), "frecuencia", "1/s"},
      {exps({0, 0, -1, 0, 0, 0, 0, 1}), "tasa de transferencia", "bit/s"},
      {exps({3}), "volumen", "m^3"},
      {exps({4}), std::nullopt, "m^4"},
      {exps({2, 0, -1}), std::nullopt, "m^2/s"},
      {exps({-128}), std::nullopt, "1/m^128"},
      {exps({}, usd), "dinero", "USD"},
      {exps({-1}, usd), std::nullopt, "USD/m"},
      {exps({1, 0, -1}, usd), std::nullopt, "USD·m/s"},
      {exps({0, 0, -1, 0, -2}), std::nullopt, "1/(s·K^2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.simbolos);
    EXPECT_EQ(c.d.nombre(), c.nombre);
    EXPECT_EQ(to_string(SimbolosDimension{c.d}), c.simbolos);
    EXPECT_EQ(to_string(c.d), c.nombre.value_or(c.simbolos));
  }
}

TEST(Dimension, exponent_arithmetic_is_checked) {
  // Exponents run from -128 to 127, so doubling 64 fails while doubling -64 just fits. Zero
  // exponents accept any factor.
  EXPECT_EQ(sumar({127}, {1}), std::nullopt);
  EXPECT_EQ(restar({-128}, {1}), std::nullopt);
  EXPECT_EQ(multiplicar({64}, 2), std::nullopt);
  EXPECT_EQ(multiplicar({-64}, 2), (Exponentes{-128}));
  EXPECT_EQ(multiplicar({1}, INT32_MIN), std::nullopt);
  EXPECT_EQ(multiplicar({0, 1}, -3), (Exponentes{0, -3}));
  EXPECT_EQ(multiplicar({}, INT32_MAX), Exponentes{});
}
}  // namespace
}  // namespace vesko_expr::dimension
