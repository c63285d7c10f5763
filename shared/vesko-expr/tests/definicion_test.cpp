/*
 * Tests how user-defined units enter a catalogue, either from a computed value or from a text that
 * is evaluated first. Definitions live in the Catalogo object and reach a formula only when it is
 * passed to calcular_con, so each test starts from its own empty catalogue. Later definitions may
 * build on earlier ones, and a refused definition must leave the list of units untouched.
 */
#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/unidad.hpp"

namespace vesko_expr::unidad {
namespace {
using error::DefinicionInvalida;
using error::ErrorVesko;
using error::NombreOcupado;
using prueba::ex;
using valor::Valor;

// Dereferences both results unchecked, so it is only for numbers and units known to be valid.
Valor en(std::string_view numero, std::string_view u) { return *Valor::con_unidad(ex(numero), *parsear(u)); }

TEST(Definicion, user_units_join_the_catalogue) {
  Catalogo cat;
  ASSERT_TRUE(cat.definir("pie2", en("0.3048", "m")).has_value());
  ASSERT_TRUE(cat.definir_texto("pulgada2", "2.54 cm").has_value());
  // Needs pie2 to be defined already, since the text is read against this same catalogue.
  ASSERT_TRUE(cat.definir_texto("vara", "3 pie2").has_value());
  ASSERT_EQ(cat.unidades.size(), 3U);
  EXPECT_EQ(cat.unidades[1].factor, Factor::exacto(*Decimal::parse("0.0254")));
  // A vara is 3 pie2, so the sum is 4 pie2. The same name fails below without the catalogue, which
  // shows that definitions do not leak into global state.
  const auto v = eval::calcular_con("1 vara + 1 pie2 -> pie2", eval::SinVariables{}, cat);
  ASSERT_TRUE(v.has_value()) << error::debug_string(v.error());
  EXPECT_EQ(v->rotulo(), "4 pie2");
  EXPECT_FALSE(eval::calcular("1 vara", eval::SinVariables{}).has_value());
}

TEST(Definicion, redefining_keeps_the_first_place) {
  Catalogo cat;
  ASSERT_TRUE(cat.definir("a1", en("1", "m")).has_value());
  ASSERT_TRUE(cat.definir("b1", en("2", "m")).has_value());
  // The spaces around the symbol are trimmed before the lookup, so this replaces a1 at index 0
  // instead of adding a third unit. The new dimension, seconds instead of metres, shows that the
  // whole definition was replaced.
  ASSERT_TRUE(cat.definir(" a1 ", en("5", "s")).has_value());
  ASSERT_EQ(cat.unidades.size(), 2U);
  EXPECT_EQ(cat.unidades[0].simbolo, "a1");
  EXPECT_EQ(cat.unidades[0].dimension, Dimension::de(dimension::Base::s));
}

TEST(Definicion, refuses_broken_rules_and_leaves_the_catalogue_alone) {
  // Names already used by units, prefixed units, currencies and functions are taken, the last in
  // any case, as SIN shows. Errors carry the trimmed symbol, so two spaces are reported as an
  // empty one. NaN and infinity get a different message from zero and negative values.
  const struct {
    std::string_view simbolo;
    Valor valor;
    ErrorVesko want;
  } cases[] = {
      {"m", en("1", "m"), NombreOcupado{"m"}},
      {"km", en("1", "m"), NombreOcupado{"km"}},
      {"USD", en("1", ""), NombreOcupado{"USD"}},
      {"sen", en("1", ""), NombreOcupado{"sen"}},
      {"SIN", en("1", ""), NombreOcupado{"SIN"}},
      {"  ", en("1", ""), DefinicionInvalida{"", "el símbolo está vacío"}},
      {"2x", en("1", ""), DefinicionInvalida{"2x", "el símbolo empieza con un dígito"}},
      {"a b", en("1", ""), DefinicionInvalida{"a b", "el símbolo lleva un separador que la lengua ya usa"}},
      {"a/b", en("1", ""), DefinicionInvalida{"a/b", "el símbolo lleva un separador que la lengua ya usa"}},
      {"a·b", en("1", ""), DefinicionInvalida{"a·b", "el símbolo lleva un separador que la lengua ya usa"}},
      {"grado", en("20", "°C"), DefinicionInvalida{"grado", "una unidad no puede definirse con una escala de temperatura"}},
      {"nada", en("0", ""), DefinicionInvalida{"nada", "una unidad tiene que valer más que cero"}},
      {"menos", en("-1", "m"), DefinicionInvalida{"menos", "una unidad tiene que valer más que cero"}},
      {"raro", Valor::numero(prueba::ap(NAN)),
       DefinicionInvalida{"raro", "una unidad tiene que valer un número finito mayor que cero"}},
      {"infinito", Valor::numero(prueba::ap(INFINITY)),
       DefinicionInvalida{"infinito", "una unidad tiene que valer un número finito mayor que cero"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.simbolo);
    Catalogo cat;
    const auto r = cat.definir(c.simbolo, c.valor);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
    EXPECT_TRUE(cat.unidades.empty());
  }
  Catalogo cat;
  // Errors from reading or evaluating the text pass through unchanged. Position 3 is the end of "1
  // +", counted from zero, where the right operand is expected.
  EXPECT_EQ(cat.definir_texto("z", "1 +").error(), ErrorVesko(error::Esperaba{3, "una expresión"}));
  EXPECT_EQ(cat.definir_texto("z", "x").error(), ErrorVesko(error::VariableDesconocida{"x"}));
  EXPECT_TRUE(cat.unidades.empty());
}
}  // namespace
}  // namespace vesko_expr::unidad
