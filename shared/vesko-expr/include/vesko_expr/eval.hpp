#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vesko_expr/ast.hpp"
#include "vesko_expr/error.hpp"
#include "vesko_expr/unidad.hpp"
#include "vesko_expr/valor.hpp"

namespace vesko_expr::eval {
using valor::Valor;

/// Answers the value of a variable by its exact name.
class Resolvedor {
 public:
  virtual ~Resolvedor() = default;
  virtual std::optional<Valor> valor(std::string_view nombre) const = 0;
};

/// Variables from an ordered map of names to values.
class Mapa final : public Resolvedor {
 public:
  /// The map with `nombre` set to `v`, replacing any earlier value.
  Mapa con(std::string_view nombre, Valor v) &&;
  std::optional<Valor> valor(std::string_view nombre) const override;

 private:
  std::map<std::string, Valor, std::less<>> valores_;
};

/// Knows no variable.
class SinVariables final : public Resolvedor {
 public:
  std::optional<Valor> valor(std::string_view) const override { return std::nullopt; }
};

/// The value of a tree, variables answered by `resolvedor`.
[[nodiscard]] error::Resultado<Valor> evaluar(const ast::Expr& expr, const Resolvedor& resolvedor);
/// Parses (built-in units only) and evaluates `texto`.
[[nodiscard]] error::Resultado<Valor> calcular(std::string_view texto, const Resolvedor& resolvedor);
/// Parses with the units of `catalogo` and evaluates `texto`.
[[nodiscard]] error::Resultado<Valor> calcular_con(std::string_view texto, const Resolvedor& resolvedor,
                                                   const unidad::Catalogo& catalogo);
}  // namespace vesko_expr::eval
