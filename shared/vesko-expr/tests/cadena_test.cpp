// Long flat chains (1 + 1 + … + 1) nest nothing: every tree operation takes them, however long.
#include <string>

#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "vesko_expr/derivar.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/parse.hpp"
#include "vesko_expr/render.hpp"
#include "vesko_expr/simplificar.hpp"

namespace vesko_expr {
namespace {
using prueba::ex;

/// `primero`, then `n` times `resto`.
std::string cadena(std::string_view primero, std::string_view resto, int n) {
  // The result has n + 1 terms, because `primero` is one of them: cadena("1", " + 1", 256) is a
  // sum of 257 ones.
  std::string t(primero);
  for (int i = 0; i < n; ++i) t += resto;
  return t;
}

// Folds success, exactness and error into one string, so a failed evaluation shows its error in
// the comparison instead of dereferencing an empty result.
std::string valor_de(const error::Resultado<valor::Valor>& v) {
  if (!v) return error::debug_string(v.error());
  return std::string(v->magnitud.es_exacta() ? "Exacta " : "Aproximada ") + valor::to_string(*v);
}

// The map is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const eval::Mapa& x_vale_1() {
  static const eval::Mapa m = eval::Mapa{}.con("x", valor::Valor::numero(ex("1")));
  return m;
}

TEST(Cadena, long_chains_evaluate_render_and_copy) {
  const struct {
    const char* nombre;
    std::string texto;
    std::string valor;
  } cases[] = {
      {"257 terms", cadena("1", " + 1", 256), "Exacta 257"},
      {"301 factors", cadena("x", " * x", 300), "Exacta 1"},
      {"10,000 terms", cadena("1", " + 1", 9'999), "Exacta 10000"},
      {"alternating signs", cadena("5", " - 1 + 1", 5'000), "Exacta 5"},
      {"quotients", cadena("1", " / 1", 10'000), "Exacta 1"},
      {"comparisons", cadena("x", " < x", 10'000), "Exacta 1"},
      {"powers in a sum", cadena("x^2", " + x^2", 10'000), "Exacta 10001"},
      {"conversion of a sum", cadena("1 m", " + 1 m", 10'000) + " en km", "Exacta 10.001 km"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    const auto e = parse::parsear(c.texto);
    ASSERT_TRUE(e.has_value()) << error::debug_string(e.error());
    EXPECT_EQ(valor_de(eval::evaluar(*e, x_vale_1())), c.valor);
    // Rendering must return the source text itself, which works because the cases are already
    // written with the renderer's spacing and without spare parentheses.
    const auto texto = render::render(*e);
    ASSERT_TRUE(texto.has_value()) << error::debug_string(texto.error());
    EXPECT_EQ(*texto, c.texto);
    const ast::Expr copia = *e;
    EXPECT_EQ(copia, *e);
    EXPECT_EQ(copia.tamano(), e->tamano());
  }
}

TEST(Cadena, chains_keep_their_walk_order) {
  std::string texto = "v0";
  // Term i brings in the new name v(i) and repeats v(i / 2), which an earlier term has already
  // used. The list of free variables must therefore drop repeats and keep the order of first
  // appearance: v0, v1, v2 and so on.
  for (int i = 1; i < 10'000; ++i) texto += " + v" + std::to_string(i) + " * v" + std::to_string(i / 2);
  const auto e = parse::parsear(texto);
  ASSERT_TRUE(e.has_value());
  const auto nombres = e->variables_libres();
  ASSERT_EQ(nombres.size(), 10'000U);
  for (std::size_t i = 0; i < nombres.size(); ++i) EXPECT_EQ(nombres[i], "v" + std::to_string(i));
  EXPECT_FALSE(e->es_constante());
  // One node for v0, then four for each further term: the sum, the product and its two variables.
  EXPECT_EQ(e->tamano(), 1 + 9'999U * 4);
  EXPECT_NE(*e, *parse::parsear(texto + " + v1"));
}

TEST(Cadena, long_chains_simplify_and_differentiate) {
  // The first x plus 9,999 more make 10,000 terms, hence the coefficient 10000 and the same number
  // as derivative.
  const auto sumas = parse::parsear(cadena("x", " + x", 9'999));
  ASSERT_TRUE(sumas.has_value());
  const auto simple = simplificar::simplificar(*sumas);
  ASSERT_TRUE(simple.has_value());
  EXPECT_EQ(render::render(*simple), "10000 * x");
  const auto derivada = derivar::derivar(*sumas, "x");
  ASSERT_TRUE(derivada.has_value());
  EXPECT_EQ(render::render(*simplificar::simplificar(*derivada)), "10000");

  // The product rule copies the factors before each one: a chain of 301 factors makes a tree of
  // some 45,000 products, still walked link by link.
  const auto producto = parse::parsear(cadena("x", " * x", 300));
  ASSERT_TRUE(producto.has_value());
  const auto d = derivar::derivar(*producto, "x");
  ASSERT_TRUE(d.has_value());
  // The derivative of x^301 is 301 * x^300, which is 301 at x = 1. It is evaluated without
  // simplifying, so the evaluator has to walk the full tree.
  EXPECT_EQ(valor_de(eval::evaluar(*d, x_vale_1())), "Exacta 301");
  // Thousands of factors would copy their prefixes into millions of nodes: refused.
  const auto enorme = parse::parsear(cadena("x", " * x", 5'000));
  ASSERT_TRUE(enorme.has_value());
  const auto rechazo = derivar::derivar(*enorme, "x");
  ASSERT_FALSE(rechazo.has_value());
  EXPECT_EQ(rechazo.error(), error::ErrorVesko(error::Desbordamiento{}));
  const auto factores = simplificar::simplificar(*producto);
  ASSERT_TRUE(factores.has_value());
  // Simplifying does not gather repeated factors into a power: the product comes back equal to its
  // input.
  EXPECT_EQ(*factores, *producto);
}
}  // namespace
}  // namespace vesko_expr
