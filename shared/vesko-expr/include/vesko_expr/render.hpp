#pragma once

#include <cstdint>
#include <string>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/error.hpp"

namespace vesko_expr::render {
/// The tree in the engine's notation with the fewest parentheses that keep its meaning, so that
/// parsing the text gives back an equal tree; `DemasiadoAnidada` beyond the tree depth limit.
[[nodiscard]] error::Resultado<std::string> render(const ast::Expr& expr);
/// Appends the text of `expr` standing at precedence level `contexto` (0 at the top).
[[nodiscard]] error::Resultado<void> escribir(const ast::Expr& expr, std::uint8_t contexto, std::string& salida);
}  // namespace vesko_expr::render
