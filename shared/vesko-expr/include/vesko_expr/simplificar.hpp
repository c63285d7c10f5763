#pragma once

#include <utility>
#include <vector>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/error.hpp"
#include "vesko_expr/magnitud.hpp"

namespace vesko_expr::simplificar {
/// A signed summand of a flattened sum.
struct Termino {
  bool positivo = true;
  ast::Expr expr{};
};
/// A coefficient and the rest it multiplies.
struct Par {
  magnitud::Magnitud coeficiente{};
  ast::Expr resto{};
};

/// An equal but simpler tree: literal operations folded, neutral elements dropped, like terms
/// collected. Wherever the formula has a value the result has the same one, and every operation
/// that can fail for some value of its variables (a division, a remainder, a power, a call) is kept
/// unless literals show it cannot fail. Fails only beyond the tree depth limit.
[[nodiscard]] error::Resultado<ast::Expr> simplificar(const ast::Expr& expr);

/// The collected sum (or difference, when `restar`) of two simplified trees.
ast::Expr recolectar(ast::Expr izquierda, ast::Expr derecha, bool restar);
/// Appends the signed summands of `expr` to `lista`.
void extraer_terminos(ast::Expr expr, bool positivo, std::vector<Termino>& lista);
/// The numeric coefficient of a term and the rest.
Par factor_numerico(ast::Expr expr);
/// The tree of `coeficiente` times `resto`.
ast::Expr termino(const magnitud::Magnitud& coeficiente, ast::Expr resto);
/// A dimensionless exact -1.
bool es_menos_uno_adim(const ast::Expr& expr);
/// Whether evaluating `expr` may fail or give a non-number for some finite values of its
/// variables: it divides, takes a remainder or power, or calls a function.
bool puede_fallar(const ast::Expr& expr);
}  // namespace vesko_expr::simplificar
