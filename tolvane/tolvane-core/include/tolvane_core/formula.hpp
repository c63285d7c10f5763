#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/eval.hpp"
#include "vesko_expr/valor.hpp"

namespace tolvane_core::formula {
/// The longest formula text that compiles, in bytes: far beyond what a person types, short enough
/// that compiling and evaluating one never holds up a frame.
inline constexpr std::size_t kLargoMaximo = 4096;

/// Answers the one variable of a plot, the lower-case x.
struct SoloX final : vesko_expr::eval::Resolvedor {
  vesko_expr::valor::Valor x{};

  std::optional<vesko_expr::valor::Valor> valor(std::string_view nombre) const override;
};

/// A dimensionless formula in x, checked when it was compiled.
struct Formula {
  vesko_expr::ast::Expr expr{};

  /// The formula of `texto`; nothing when it is longer than `kLargoMaximo`, does not parse, has a
  /// variable other than x, or carries a unit, a currency or a conversion.
  static std::optional<Formula> compilar(std::string_view texto);
  /// The value at x, evaluated in doubles; NaN where evaluation fails or the result has a dimension.
  float eval(float x) const;
};

/// Whether the tree has a dimensioned literal or a conversion anywhere.
bool lleva_unidades(const vesko_expr::ast::Expr& expr);
}  // namespace tolvane_core::formula
