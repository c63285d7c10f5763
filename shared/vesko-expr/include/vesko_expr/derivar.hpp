#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/error.hpp"

namespace vesko_expr::derivar {
/// The derivative of `expr` with respect to `variable`, built by the rules without simplifying.
/// A derivative the rules cannot give (a call without its arguments, a name that is no function)
/// is an error, as is a tree beyond the depth limit, and `Desbordamiento` a derivative whose rules
/// would copy more than 250,000 operand nodes (a product of thousands of factors).
[[nodiscard]] error::Resultado<ast::Expr> derivar(const ast::Expr& expr, std::string_view variable);
/// The derivatives with respect to each name, in order.
[[nodiscard]] error::Resultado<std::vector<ast::Expr>> gradiente(const ast::Expr& expr,
                                                                 std::span<const std::string> variables);
/// Whether the tree contains the variable `variable`.
bool depende(const ast::Expr& expr, std::string_view variable);

ast::Expr suma(ast::Expr a, ast::Expr b);
ast::Expr resta(ast::Expr a, ast::Expr b);
ast::Expr mult(ast::Expr a, ast::Expr b);
ast::Expr div(ast::Expr a, ast::Expr b);
ast::Expr pot(ast::Expr a, ast::Expr b);
ast::Expr llama(std::string_view nombre, std::vector<ast::Expr> argumentos);
}  // namespace vesko_expr::derivar
