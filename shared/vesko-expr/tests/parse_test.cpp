/*
 * Checks the trees that the parser builds and the errors it gives for texts it refuses. Trees are
 * mostly compared through `arbol`, which writes them as nested prefix forms so that grouping is
 * visible. The remaining tests compare trees directly, query their variables and size, and push
 * the nesting far past the limit to see an ordinary error come back.
 */
#include "vesko_expr/parse.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"

namespace vesko_expr::parse {
namespace {
using error::ErrorVesko;
using error::Esperaba;
using error::FuncionDesconocida;
using error::ParentesisSinCerrar;
using error::Sobrante;
using prueba::sexpr;

// A parse error is returned as text, so the table below can expect a failure next to its trees.
std::string arbol(std::string_view texto) {
  const auto r = parsear(texto);
  if (!r) return error::debug_string(r.error());
  return sexpr(*r);
}

TEST(Parser, precedence_and_associativity) {
  // A percent sign is a remainder only when an operand follows: `7 % 3` is `Mod`, but `7 % -3` is
  // 7% minus 3. A unit after a number joins the literal, so `3 m^2` is one value, while `x m`
  // becomes x times 1 m. In `3 m^2.5` the exponent is not an integer and the power applies to the
  // quantity. Whatever follows a connector is unit text to the end, which is why `max(1, x -> m)`
  // complains about `m)`. Function names ignore case and `PHI` stays a plain name.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"-2^2", "(Neg (Pot 2 2))"},
      {"2^3^2", "(Pot 2 (Pot 3 2))"},
      {"2^-1", "(Pot 2 (Neg 1))"},
      {"1 - 2 - 3", "(Resta (Resta 1 2) 3)"},
      {"8 / 4 / 2", "(Div (Div 8 4) 2)"},
      {"1 + 2 * 3", "(Suma 1 (Mult 2 3))"},
      {"a < b < c", "(Menor (Menor a b) c)"},
      {"a = b + 1", "(Igual a (Suma b 1))"},
      {"+x", "(Pos x)"},
      {"--x", "(Neg (Neg x))"},
      {"(1 + 2) * 3", "(Mult (Suma 1 2) 3)"},
      {"50%", "(Porcentaje 50)"},
      {"7 % 3", "(Mod 7 3)"},
      {"20% de 50", "(Mult (Porcentaje 20) 50)"},
      {"20 % of x", "(Mult (Porcentaje 20) x)"},
      {"10 % x", "(Mod 10 x)"},
      {"10 % (2)", "(Mod 10 2)"},
      {"10% a m", "(En m (Porcentaje 10))"},
      {"7 % -3", "(Resta (Porcentaje 7) 3)"},
      {"2^50%", "(Pot 2 (Porcentaje 50))"},
      {"3 km/h", "3 km/h"},
      {"3 m * x", "(Mult 3 m x)"},
      {"3 m^2", "3 m^2"},
      {"3 m^-2", "3 m^-2"},
      {"3 m^2.5", "(Pot 3 m 2.5)"},
      {"x m", "(Mult x 1 m)"},
      {"(2) m", "2 m"},
      {"(2 m) km", "(Mult 2 m 1 km)"},
      {"3 km / x", "(Div 3 km x)"},
      {"2 kg·m/s^2", "2 kg*m/s^2"},
      {"3 km -> m", "(En m 3 km)"},
      {"3 km en m", "(En m 3 km)"},
      {"3 km a m", "(En m 3 km)"},
      {"3 km to m", "(En m 3 km)"},
      {"3 km + 2 m en m", "(En m (Suma 3 km 2 m))"},
      {"x -> km / h", "(En km / h x)"},
      {"2 a km", "(En km 2)"},
      {"sin(0)", "(sin 0)"},
      {"SIN(0)", "(sin 0)"},
      {"seno(0)", "(sin 0)"},
      {"RAÍZ(4)", "(sqrt 4)"},
      {"max()", "(max)"},
      {"max(1; 2)", "(max 1 2)"},
      {"max(1, x -> m)", "UnidadDesconocida(\"m)\")"},
      {"pi", "3.1415926536"},
      {"π", "3.1415926536"},
      {"PHI", "PHI"},
      {"m", "m"},
      {"(3 > 2) + (1 = 1)", "(Suma (Mayor 3 2) (Igual 1 1))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(arbol(c.texto), c.want);
  }
}

TEST(Parser, equal_spellings_give_equal_trees) {
  // Connector words, separators, constant spellings and trailing zeros leave no trace in the tree.
  // The unit does: 3 km and 3000 m are the same length but different trees.
  EXPECT_EQ(parsear("3 km -> m"), parsear("3 km TO m"));
  EXPECT_EQ(parsear("pi"), parsear("π"));
  EXPECT_EQ(parsear("max(1; 2)"), parsear("max(1, 2)"));
  EXPECT_EQ(parsear("1.0 + x"), parsear("1.00 + x"));
  EXPECT_NE(parsear("1 + x"), parsear("1 + y"));
  EXPECT_NE(parsear("3 km"), parsear("3000 m"));
}

TEST(Parser, malformed_texts_give_positioned_errors) {
  // Something missing is reported at the end of the text, counted in bytes with trailing spaces,
  // so `5 en   ` fails at 7. An unclosed parenthesis is reported where its group opens, or at the
  // function name for a call, so `1 + max(1 2)` points to 4. In `2 A km` the `A` is taken as a
  // unit, which leaves `km` at 4 as the surplus. A compound unit names just the part that is
  // unknown.
  const struct {
    std::string_view texto;
    ErrorVesko want;
  } cases[] = {
      {"", Esperaba{0, "una expresión"}},
      {"   ", Esperaba{3, "una expresión"}},
      {"2 +", Esperaba{3, "una expresión"}},
      {"3 )", Sobrante{2}},
      {"2 pi", Sobrante{2}},
      {"2 sin(x)", Sobrante{2}},
      {"(a)(b)", Sobrante{3}},
      {"(1 + 2", ParentesisSinCerrar{0}},
      {"max(1, 2", ParentesisSinCerrar{0}},
      {"1 + max(1 2)", ParentesisSinCerrar{4}},
      {"(3 km -> m)", ParentesisSinCerrar{0}},
      {"5 ->", Esperaba{4, "una unidad después del conector"}},
      {"5 en   ", Esperaba{7, "una unidad después del conector"}},
      {"5 km en m + 3", error::UnidadDesconocida{"m+3"}},
      {"3 km -> furlong", error::UnidadDesconocida{"furlong"}},
      {"60 km/h to  mph", error::UnidadDesconocida{"mph"}},
      {"3 km ->   km/h/furlong", error::UnidadDesconocida{"furlong"}},
      // A plain word right after a number is taken for its unit.
      {"60 mph to km/h", error::UnidadDesconocida{"mph"}},
      {"2 x", error::UnidadDesconocida{"x"}},
      {"1 + 5 usd", error::UnidadDesconocida{"usd"}},
      {"2e", error::UnidadDesconocida{"e"}},
      {"ñ + 5 ñandú", error::UnidadDesconocida{"ñandú"}},
      {"3 km To m", Sobrante{5}},
      {"2 A km", Sobrante{4}},
      {"50%%", Esperaba{4, "una expresión"}},
      {"max(1,)", Esperaba{6, "un número, un nombre o un paréntesis"}},
      {"* 2", Esperaba{0, "un número, un nombre o un paréntesis"}},
      {"pi(2)", FuncionDesconocida{"pi"}},
      {"foo(1)", FuncionDesconocida{"foo"}},
      {"1 # 2", error::CaracterInesperado{U'#', 2}},
      {"1 + 1e30", error::NumeroInvalido{4, "1e30"}},
      {"20 °C^2", Sobrante{3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    const auto r = parsear(c.texto);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.want);
  }
}

TEST(Parser, free_variables_size_and_constancy) {
  // Names come once each, in order of first appearance; function names and the target unit are not
  // variables.
  EXPECT_EQ(parsear("x + y * x")->variables_libres(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(parsear("sin(t) -> m")->variables_libres(), (std::vector<std::string>{"t"}));
  EXPECT_EQ(parsear("max(b, a, -b) + c%")->variables_libres(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_TRUE(parsear("2 km + sin(pi)")->es_constante());
  EXPECT_FALSE(parsear("2 + x")->es_constante());
  // The size counts nodes. In `-sin(x) -> m` these are the conversion, the sign, the call and x,
  // so 4; the unit is not a node of its own.
  EXPECT_EQ(parsear("1 + 2")->tamano(), 3U);
  EXPECT_EQ(parsear("max()")->tamano(), 1U);
  EXPECT_EQ(parsear("-sin(x) -> m")->tamano(), 4U);
}

TEST(Parser, deep_nesting_is_refused_not_a_crash) {
  // Repeats the opening and closing pieces `n` times around the middle: `("(", "1", ")", 2)` gives
  // `((1))`. An empty closing piece makes prefix chains or unclosed groups.
  const auto profundo = [](std::string_view abre, std::string_view medio, std::string_view cierra, int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += abre;
    t += medio;
    for (int i = 0; i < n; ++i) t += cierra;
    return t;
  };
  // Each shape must give this same error. With unclosed parentheses that also means that the depth
  // limit is hit on the way down, before the missing closing ones are noticed.
  const ErrorVesko demasiado = error::DemasiadoAnidada{ast::kProfundidadMaxima};
  const struct {
    const char* nombre;
    std::string texto;
  } cases[] = {
      {"parentheses", profundo("(", "1", ")", 100'000)},
      {"unclosed parentheses", profundo("(", "", "", 100'000)},
      {"signs", profundo("-", "x", "", 100'000)},
      {"powers", profundo("2^", "2", "", 100'000)},
      {"calls", profundo("sin(", "x", ")", 100'000)},
      {"signs inside a sum", "1" + profundo("+-", "1", "", 100'000)},
      {"percents", profundo("(", "1", ")%", 1'000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    const auto r = parsear(c.texto);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), demasiado);
  }
  // Nesting within the limit parses; a flat chain nests nothing, however long.
  EXPECT_TRUE(parsear(profundo("(", "1", ")", 100)).has_value());
  EXPECT_TRUE(parsear(profundo("sin(", "x", ")", 100)).has_value());
  EXPECT_TRUE(parsear("1" + profundo("+1", "", "", 100'000)).has_value());
}
}  // namespace
}  // namespace vesko_expr::parse
