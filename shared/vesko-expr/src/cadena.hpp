#pragma once

#include <vector>

#include "vesko_expr/ast.hpp"

namespace vesko_expr::detail {
/// A left-associated chain (1 + 2 + … + n, or a · b / c): its links from the top down and the operand
/// where it starts. Walking the links back up in a loop costs no stack for the chain's length.
struct Cadena {
  std::vector<const ast::Binaria*> eslabones;  ///< the top node first
  const ast::Expr* inicio = nullptr;           ///< the left operand of the last link
};

/// The chain that goes down the left operands from `raiz` while each is a binary node that
/// `sigue` accepts.
template <class Sigue>
Cadena cadena_izquierda(const ast::Binaria& raiz, Sigue&& sigue) {
  Cadena c{.eslabones = {&raiz}, .inicio = &*raiz.izquierda};
  while (const auto* b = std::get_if<ast::Binaria>(&c.inicio->v)) {
    if (!sigue(*b)) break;
    c.eslabones.push_back(b);
    c.inicio = &*b->izquierda;
  }
  return c;
}

inline Cadena cadena_izquierda(const ast::Binaria& raiz) {
  return cadena_izquierda(raiz, [](const ast::Binaria&) { return true; });
}
}  // namespace vesko_expr::detail
