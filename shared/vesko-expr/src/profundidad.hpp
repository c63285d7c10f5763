#pragma once

#include <cstddef>
#include <expected>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/error.hpp"

namespace vesko_expr::detail {
/// Runs `paso` one tree level deeper; past ast::kProfundidadArbol levels it fails with
/// DemasiadoAnidada instead.
template <class R, class Paso>
R un_nivel_mas(std::size_t& profundidad, Paso&& paso) {
  if (profundidad >= ast::kProfundidadArbol) return std::unexpected(error::DemasiadoAnidada{ast::kProfundidadArbol});
  ++profundidad;
  R r = paso();
  --profundidad;
  return r;
}
}  // namespace vesko_expr::detail
