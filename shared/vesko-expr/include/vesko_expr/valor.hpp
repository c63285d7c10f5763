#pragma once

#include <compare>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "vesko_expr/dimension.hpp"
#include "vesko_expr/error.hpp"
#include "vesko_expr/magnitud.hpp"
#include "vesko_expr/unidad.hpp"

namespace vesko_expr::valor {
using dimension::Dimension;
using magnitud::Magnitud;
using unidad::Unidad;

/// A number in base units with what it measures and, optionally, the unit it is shown in.
/// A display unit, when present, has the value's dimension and is never a base unit.
struct Valor {
  std::optional<Unidad> unidad{};
  Magnitud magnitud = Magnitud::entero(0);
  Dimension dimension{};
  /// The exact number as read in the display unit, kept only while the base number is a double
  /// because the unit's conversion is not exact (0 °F is 255.3722… K): it is what the value shows
  /// and what a conversion to another unit starts from.
  std::optional<magnitud::Decimal> lectura{};

  /// A plain dimensionless number.
  static Valor numero(Magnitud m) { return Valor{.magnitud = m}; }
  /// `n` read in `u`, shown in `u` unless it is a base unit.
  static error::Resultado<Valor> con_unidad(const Magnitud& n, Unidad u);
  /// The same value shown in `u`; `ConversionImposible` across dimensions.
  error::Resultado<Valor> presentar_en(Unidad u) const;
  /// The number read in the display unit: the exact reading when the value keeps one.
  error::Resultado<Magnitud> en_presentacion() const;
  /// The number of a dimensionless value, else `ArgumentoConDimension(contexto, posicion)`.
  error::Resultado<Magnitud> exigir_adimensional(std::string_view contexto, std::size_t posicion) const;

  error::Resultado<Valor> suma(const Valor& b) const;
  error::Resultado<Valor> resta(const Valor& b) const;
  error::Resultado<Valor> mult(const Valor& b) const;
  error::Resultado<Valor> div(const Valor& b) const;
  error::Resultado<Valor> pot(const Valor& exponente) const;
  /// The sign of the number flipped; on a display scale with an offset, of the number as read.
  Valor neg() const;
  error::Resultado<std::strong_ordering> comparar(const Valor& b) const;

  /// Whether the number as displayed is exact.
  bool se_muestra_exacto() const;
  /// The display text, after "≈" when the displayed number is not exact.
  std::string rotulo() const;

  /// Same number (kind and value), dimension, display unit and exact reading.
  friend bool operator==(const Valor& a, const Valor& b);
};

/// Nothing when a and b may be added or compared, else the dimension error for `operacion`.
error::Resultado<void> exigir_misma_dimension(const Valor& a, const Valor& b, std::string_view operacion);

/// "5 km", "2 m/s", "12 USD", "0.5".
std::string to_string(const Valor& v);
}  // namespace vesko_expr::valor

template <>
struct fmt::formatter<vesko_expr::valor::Valor> : fmt::formatter<std::string_view> {
  auto format(const vesko_expr::valor::Valor& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesko_expr::valor::to_string(v), ctx);
  }
};
