#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vesko_expr/dimension.hpp"
#include "vesko_expr/error.hpp"
#include "vesko_expr/magnitud.hpp"

namespace vesko_expr::valor {
struct Valor;
}

namespace vesko_expr::unidad {
using dimension::Dimension;
using magnitud::Decimal;
using magnitud::Magnitud;

/// The exact ratio num / den, never reduced.
struct FactorExacto {
  Decimal num{};
  Decimal den{};
};
/// A factor known only as a double.
struct FactorAproximado {
  double valor = 0.0;
};

/// Base units per unit.
struct Factor {
  std::variant<FactorExacto, FactorAproximado> v{};

  static Factor exacto(Decimal num, Decimal den = Decimal::from_i64(1)) { return {FactorExacto{num, den}}; }
  static Factor aproximado(double x) { return {FactorAproximado{x}}; }
  /// The product; exact unless a product of parts cannot be held exactly, then a double.
  static Factor mul(const Factor& a, const Factor& b);
  /// num / den swapped, or 1 / the double.
  Factor inverso() const;
  /// The factor raised to n by squaring.
  Factor pow(std::int64_t n) const;
  double a_f64() const;
  /// Same kind with numerically equal parts.
  friend bool operator==(const Factor& a, const Factor& b);
};

/// A unit: x read in it is (x + desplazamiento) × factor in base units.
struct Unidad {
  std::string simbolo{};
  Factor factor = Factor::exacto(Decimal::from_i64(1));
  Decimal desplazamiento{};
  Dimension dimension{};

  error::Resultado<Magnitud> a_base(const Magnitud& x) const;
  error::Resultado<Magnitud> desde_base(const Magnitud& b) const;
  /// Factor exactly one, no offset, and an empty or base symbol.
  bool es_base() const;
  /// A unit named `simbolo` worth `valor`, checked against the definition rules.
  static error::Resultado<Unidad> derivada(std::string_view simbolo, const valor::Valor& valor);
  friend bool operator==(const Unidad& a, const Unidad& b);
};

/// What the built-in table says of one name.
struct Entrada {
  Factor factor{};
  Decimal desplazamiento{};
  Dimension dimension{};
};

/// The built-in table entry of exactly this name.
std::optional<Entrada> catalogo(std::string_view nombre);
/// The row's symbol for a name of the table, else the name itself.
std::string_view canonico(std::string_view nombre);
/// A built-in unit, prefixed unit or currency of this name.
std::optional<Unidad> buscar(std::string_view nombre);

/// One piece of a unit expression.
struct Pieza {
  std::string nombre{};
  std::int32_t exponente = 1;
  bool divide = false;
};

/// Units defined by the caller, in order of first definition, symbols unique.
struct Catalogo {
  std::vector<Unidad> unidades{};

  /// A built-in unit, else a copy of the user unit of exactly this symbol.
  std::optional<Unidad> resolver(std::string_view nombre) const;
  /// Adds or replaces the unit `simbolo` worth `valor`; unchanged on failure.
  error::Resultado<void> definir(std::string_view simbolo, const valor::Valor& valor);
  /// Adds or replaces the unit `simbolo` worth the value of `expresion`; unchanged on failure.
  error::Resultado<void> definir_texto(std::string_view simbolo, std::string_view expresion);

  /// The user unit of exactly this symbol.
  const Unidad* propia(std::string_view simbolo) const;
};

/// A unit expression over the built-in units (km/h, kg·m^2, m/s^2).
error::Resultado<Unidad> parsear(std::string_view texto);
/// A unit expression over the built-in units and those of `catalogo`.
error::Resultado<Unidad> parsear_con(std::string_view texto, const Catalogo& catalogo);
}  // namespace vesko_expr::unidad
