/*
 * Checks that trees are written with as few parentheses as keep their meaning, and that the text
 * parses back to the same tree. Fixed cases go from text to tree to text, hand-built trees cover
 * shapes that parsing does not produce, and random formulas test the full round trip. Errors are
 * turned into text by the helpers so that they show up in a failed comparison.
 */
#include "vesko_expr/render.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "formulas.hpp"
#include "vesko_expr/parse.hpp"

namespace vesko_expr::render {
namespace {
using ast::Expr;
using ast::OpBin;
using ast::OpUn;

std::string r(const Expr& e) {
  const auto t = render(e);
  if (!t) return error::debug_string(t.error());
  return *t;
}
std::string rp(std::string_view texto) {
  const auto e = parse::parsear(texto);
  if (!e) return error::debug_string(e.error());
  return r(*e);
}
Expr var(const char* n) { return Expr::variable(n); }
// Takes a signed text, so it can build a literal -3, whereas parsing `-3` gives a `Neg` around 3.
Expr num(const char* t) { return Expr::numero(valor::Valor::numero(prueba::ex(t))); }
Expr bin(Expr a, Expr b, OpBin op) { return Expr::binaria(std::move(a), std::move(b), op); }
Expr neg(Expr a) { return Expr::unaria(std::move(a), OpUn::Neg); }

TEST(Render, fewest_parentheses) {
  // Some parentheses guard against the parser's other readings rather than precedence. Without
  // them `x % (-3)` would be a percentage minus 3, the `a` in `x % (a)` could be read as the
  // connector, and `(3 m) * s` would become 3 of the unit m*s.
  const struct {
    std::string_view texto;
    std::string want;
  } cases[] = {
      {"1 + 2 * 3", "1 + 2 * 3"},
      {"(1 + 2) * 3", "(1 + 2) * 3"},
      {"a - b - c", "a - b - c"},
      {"a - (b - c)", "a - (b - c)"},
      {"2^3^2", "2^3^2"},
      {"(2^3)^2", "(2^3)^2"},
      {"-(a + b)", "-(a + b)"},
      {"-x^2", "-x^2"},
      {"x^-2", "x^(-2)"},
      {"(-x)^2", "(-x)^2"},
      {"a * -b", "a * -b"},
      {"(a + b)%", "(a + b)%"},
      {"7 % 3", "7 % 3"},
      {"(a < b) + 1", "(a < b) + 1"},
      {"max(a, b + 1)", "max(a, b + 1)"},
      {"max()", "max()"},
      {"x -> m", "x en m"},
      {"3 km/h + x", "3 km/h + x"},
      {"seno(x)", "sin(x)"},
      {"pi * 2", "pi * 2"},
      {"20% de 50", "20% * 50"},
      {"(3 m) * s", "(3 m) * s"},
      {"a * (3 m) * s", "(a * 3 m) * s"},
      {"(2 m)^2", "(2 m)^2"},
      {"x % (-3)", "x % (-3)"},
      {"x % (a)", "x % (a)"},
      {"1 km + 500 m", "1 km + 500 m"},
      {"1.50 + 20 °C", "1.5 + 20 °C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(rp(c.texto), c.want);
  }
}

TEST(Render, trees_that_no_text_parses_to) {
  // The parser takes a conversion only at the outermost level, so this nested one has to be built
  // by hand.
  EXPECT_EQ(r(bin(num("1"), Expr::en(*unidad::buscar("m"), var("x")), OpBin::Suma)), "1 + (x en m)");
  EXPECT_EQ(r(Expr::llamada("f", {})), "f()");
  EXPECT_EQ(r(bin(var("a"), num("-3"), OpBin::Resta)), "a - -3");
  // A negative literal under a power keeps its sign inside parentheses.
  EXPECT_EQ(r(bin(num("-2"), var("x"), OpBin::Pot)), "(-2)^x");
  EXPECT_EQ(r(Expr::unaria(Expr::unaria(var("x"), OpUn::Porcentaje), OpUn::Porcentaje)), "(x%)%");
  EXPECT_EQ(r(neg(neg(var("x")))), "--x");
}

TEST(Render, deep_trees_fail_cleanly) {
  Expr e = var("x");
  // One sign more than the tree limit allows, so the renderer has to return its error instead of
  // recursing to the bottom.
  for (std::size_t i = 0; i < ast::kProfundidadArbol + 1; ++i) e = neg(std::move(e));
  EXPECT_EQ(r(e), "DemasiadoAnidada(1024)");
}

// Rendering a parsed formula and parsing the text gives back an equal tree.
TEST(Render, parse_of_render_gives_the_same_tree) {
  int comprobadas = 0;
  for (std::uint64_t semilla = 1; semilla <= 300; ++semilla) {
    prueba::Generador g(semilla);
    const std::string texto = g.formula(4);
    SCOPED_TRACE(texto);
    const auto arbol = parse::parsear(texto);
    // Not each random text is a valid formula; those that do not parse are skipped and left out of
    // the count.
    if (!arbol) continue;
    const auto escrito = render(*arbol);
    ASSERT_TRUE(escrito.has_value());
    SCOPED_TRACE(*escrito);
    const auto otra_vez = parse::parsear(*escrito);
    ASSERT_TRUE(otra_vez.has_value()) << error::debug_string(otra_vez.error());
    // The printed forms are compared first because a mismatch there is readable; the tree equality
    // after it is the actual requirement.
    EXPECT_EQ(prueba::sexpr(*otra_vez), prueba::sexpr(*arbol));
    EXPECT_TRUE(*otra_vez == *arbol);
    ++comprobadas;
  }
  // Guards against a test that passes by skipping: more than 250 of the 300 seeds must have made
  // the whole round trip.
  EXPECT_GT(comprobadas, 250);
}
}  // namespace
}  // namespace vesko_expr::render
