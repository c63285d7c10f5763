#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "platform/decimal/decimal.hpp"
#include "vesko_expr/error.hpp"

namespace vesko_expr::magnitud {
using platform::decimal::Decimal;

/// An exact number.
struct Exacta {
  Decimal valor{};
};
/// A number known only as a double (NaN and the infinities included).
struct Aproximada {
  double valor = 0.0;
};

/// The engine's number: exact while the arithmetic can keep it exact, a double after that.
struct Magnitud {
  std::variant<Exacta, Aproximada> v{};

  static Magnitud exacta(Decimal d) { return {Exacta{d}}; }
  static Magnitud aproximada(double x) { return {Aproximada{x}}; }
  static Magnitud entero(std::int64_t n) { return exacta(Decimal::from_i64(n)); }

  bool es_exacta() const { return std::holds_alternative<Exacta>(v); }
  /// The decimal of an exact number, else null.
  const Decimal* decimal() const {
    const auto* e = std::get_if<Exacta>(&v);
    return e ? &e->valor : nullptr;
  }
  /// Exact zero (any sign or scale) or a double equal to 0.0.
  bool es_cero() const;

  error::Resultado<Magnitud> suma(const Magnitud& b) const;
  error::Resultado<Magnitud> resta(const Magnitud& b) const;
  error::Resultado<Magnitud> mult(const Magnitud& b) const;
  error::Resultado<Magnitud> div(const Magnitud& b) const;
  error::Resultado<Magnitud> resto(const Magnitud& b) const;
  error::Resultado<Magnitud> pow(const Magnitud& exponente) const;
  error::Resultado<Magnitud> pow_entero(std::int32_t n) const;
  error::Resultado<Magnitud> raiz() const;
  /// The integer when the number is integral and inside the signed 32-bit range.
  std::optional<std::int32_t> entero_exacto() const;
  /// Exact order when both are exact, else the doubles' order; nothing when a NaN is involved.
  std::optional<std::strong_ordering> comparar(const Magnitud& b) const;
  /// The double of the number (NaN for a decimal without one).
  double a_f64() const;
  /// The decimal, or the exact binary value of the double rounded to fit.
  std::optional<Decimal> a_decimal() const;
  /// The sign flipped; an exact zero becomes a negative zero.
  Magnitud neg() const;

  /// Same kind and equal value (exact 1.0 equals exact 1.00, never the double 1.0).
  friend bool operator==(const Magnitud& a, const Magnitud& b);
};

/// The number as the engine writes it: "1.5", "0.3333333333", "1.0000e-11".
std::string to_string(const Magnitud& m);
}  // namespace vesko_expr::magnitud

template <>
struct fmt::formatter<vesko_expr::magnitud::Magnitud> : fmt::formatter<std::string_view> {
  auto format(const vesko_expr::magnitud::Magnitud& m, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesko_expr::magnitud::to_string(m), ctx);
  }
};
