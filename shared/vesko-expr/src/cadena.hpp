#pragma once

#include <array>
#include <span>
#include <vector>

#include "vesko_expr/ast.hpp"

namespace vesko_expr::detail {
/// A left-associated chain (1 + 2 + … + n, or a · b / c): its links from the top down and the operand
/// where it starts. Walking the links back up in a loop costs no stack for the chain's length.
class Cadena {
 public:
  /// The chain that goes down the left operands from `raiz` while each is a binary node that
  /// `sigue` accepts.
  template <class Sigue>
  Cadena(const ast::Binaria& raiz, Sigue&& sigue) : inicio_(&*raiz.izquierda) {
    agregar(raiz);
    while (const auto* b = std::get_if<ast::Binaria>(&inicio_->v)) {
      if (!sigue(*b)) break;
      agregar(*b);
      inicio_ = &*b->izquierda;
    }
  }
  explicit Cadena(const ast::Binaria& raiz) : Cadena(raiz, [](const ast::Binaria&) { return true; }) {}

  /// The links, the top node first.
  std::span<const ast::Binaria* const> eslabones() const {
    if (largos_.empty()) return std::span(cortos_).first(n_);
    return largos_;
  }
  /// The left operand of the last link.
  const ast::Expr& inicio() const { return *inicio_; }

 private:
  void agregar(const ast::Binaria& b) {
    // Most chains are short: they stay in place, and only a long one takes the heap.
    if (n_ < cortos_.size()) {
      cortos_[n_++] = &b;
      return;
    }
    if (largos_.empty()) largos_.assign(cortos_.begin(), cortos_.end());
    largos_.push_back(&b);
  }

  const ast::Expr* inicio_;
  std::size_t n_ = 0;
  std::array<const ast::Binaria*, 8> cortos_;  // the first n_ are set
  std::vector<const ast::Binaria*> largos_;
};
}  // namespace vesko_expr::detail
