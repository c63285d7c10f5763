/*
 * Turns the text of a formula in x into an expression tree that can be evaluated point by point,
 * refusing text that is too long, does not parse, names another variable or carries units.
 */
#include "tolvane_core/formula.hpp"

#include <limits>

#include "vesko_expr/parse.hpp"

namespace tolvane_core::formula {
namespace ast = vesko_expr::ast;
using vesko_expr::magnitud::Magnitud;
using vesko_expr::valor::Valor;

std::optional<Valor> SoloX::valor(std::string_view nombre) const {
  if (nombre != "x") return std::nullopt;
  return x;
}

bool lleva_unidades(const ast::Expr& e) {
  // Looks at literals with a dimension and at En nodes anywhere in the tree.
  return e.alguno([](const ast::Expr& n) {
    if (const Valor* v = n.literal()) return !v->dimension.es_adimensional();
    return std::holds_alternative<ast::En>(n.v);
  });
}

std::optional<Formula> Formula::compilar(std::string_view texto) {
  if (texto.size() > kLargoMaximo) return std::nullopt;
  auto arbol = vesko_expr::parse::parsear(texto);
  if (!arbol) return std::nullopt;
  for (const auto& nombre : arbol->variables_libres()) {
    if (nombre != "x") return std::nullopt;
  }
  if (lleva_unidades(*arbol)) return std::nullopt;
  return Formula{std::move(*arbol)};
}

float Formula::eval(float x) const {
  SoloX r;
  r.x = Valor::numero(Magnitud::aproximada(static_cast<double>(x)));
  const auto v = vesko_expr::eval::evaluar(expr, r);
  // Failure is reported as NaN, so callers have to expect gaps in a curve.
  if (!v || !v->dimension.es_adimensional()) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(v->magnitud.a_f64());
}
}  // namespace tolvane_core::formula
