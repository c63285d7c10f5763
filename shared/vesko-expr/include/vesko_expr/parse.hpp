#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/error.hpp"
#include "vesko_expr/lex.hpp"
#include "vesko_expr/unidad.hpp"

namespace vesko_expr::parse {
/// A formula over the built-in units.
[[nodiscard]] error::Resultado<ast::Expr> parsear(std::string_view texto);
/// A formula over the built-in units and those of `catalogo`.
[[nodiscard]] error::Resultado<ast::Expr> parsear_con(std::string_view texto,
                                                      const unidad::Catalogo& catalogo);

/// The state of one parse by recursive descent, one method per precedence level.
class Parser {
 public:
  Parser(std::string_view texto, std::span<const lex::Marcada> marcas, const unidad::Catalogo& catalogo)
      : texto_(texto), marcas_(marcas), catalogo_(catalogo) {}

  /// An expression with an optional trailing conversion (`-> km`, `en km`).
  error::Resultado<ast::Expr> conversion();
  /// The index of the next unread token.
  std::size_t pos() const { return pos_; }

 private:
  error::Resultado<ast::Expr> comparacion();
  error::Resultado<ast::Expr> suma();
  error::Resultado<ast::Expr> producto();
  error::Resultado<ast::Expr> unario();
  error::Resultado<ast::Expr> potencia();
  error::Resultado<ast::Expr> atomo();
  error::Resultado<ast::Expr> argumentos(std::string nombre, std::size_t posicion_nombre);
  /// Applies a unit written right after an operand, when the next tokens spell one.
  error::Resultado<ast::Expr> sufijo_unidad(ast::Expr operando);

  const lex::Marcada* actual() const { return pos_ < marcas_.size() ? &marcas_[pos_] : nullptr; }
  const lex::Marcada* en(std::size_t i) const { return i < marcas_.size() ? &marcas_[i] : nullptr; }
  bool es_unidad(const lex::Marcada* m) const;

  std::string_view texto_;
  std::span<const lex::Marcada> marcas_;
  const unidad::Catalogo& catalogo_;
  std::size_t pos_ = 0;
  std::size_t anidamiento_ = 0;  // open recursive levels (parentheses, signs, exponents, calls)
};
}  // namespace vesko_expr::parse
