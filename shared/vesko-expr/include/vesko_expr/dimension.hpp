#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vesko_expr::dimension {
/// A currency code: 2 to 4 upper-case ASCII letters, left-aligned, the rest zero bytes.
struct Moneda {
  std::array<char, 4> letras{};

  /// The code of a text of 2 to 4 ASCII letters, upper-cased; nothing for anything else.
  static std::optional<Moneda> nueva(std::string_view texto);
  /// The letters up to the first zero byte.
  std::string codigo() const;
  friend bool operator==(const Moneda&, const Moneda&) = default;
};

std::string to_string(const Moneda& moneda);
/// "Moneda(USD)".
std::string debug_string(const Moneda& moneda);

/// Exponent positions: m, kg, s, A, K, mol, cd, bit.
enum class Base : std::uint8_t { m, kg, s, A, K, mol, cd, bit };
using Exponentes = std::array<std::int8_t, 8>;

/// What a value measures: eight base exponents and, for money, one currency.
struct Dimension {
  std::optional<Moneda> moneda{};
  Exponentes exponentes{};

  /// The dimension of one base quantity raised to `e`.
  static Dimension de(Base base, std::int8_t e = 1);
  /// The dimension of money in `moneda`.
  static Dimension dinero(Moneda moneda);
  /// No currency and every exponent zero.
  bool es_adimensional() const;
  /// Every exponent zero (a currency allowed).
  bool exponentes_nulos() const;
  /// The Spanish name of the quantity, where it has one.
  std::optional<std::string_view> nombre() const;
  friend bool operator==(const Dimension&, const Dimension&) = default;
};

/// Pairwise sum, difference and product by n; nothing when an exponent leaves -128..127.
std::optional<Exponentes> sumar(const Exponentes& a, const Exponentes& b);
std::optional<Exponentes> restar(const Exponentes& a, const Exponentes& b);
std::optional<Exponentes> multiplicar(const Exponentes& a, std::int64_t n);

/// Displays a dimension by its base-unit symbols ("m^2·kg/(s^3·A)").
struct SimbolosDimension {
  const Dimension& dimension;
};

std::string to_string(SimbolosDimension simbolos);
/// The name when the dimension has one, else its base-unit symbols.
std::string to_string(const Dimension& dimension);
}  // namespace vesko_expr::dimension

template <>
struct fmt::formatter<vesko_expr::dimension::Moneda> : fmt::formatter<std::string_view> {
  auto format(const vesko_expr::dimension::Moneda& m, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesko_expr::dimension::to_string(m), ctx);
  }
};
template <>
struct fmt::formatter<vesko_expr::dimension::Dimension> : fmt::formatter<std::string_view> {
  auto format(const vesko_expr::dimension::Dimension& d, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesko_expr::dimension::to_string(d), ctx);
  }
};
template <>
struct fmt::formatter<vesko_expr::dimension::SimbolosDimension> : fmt::formatter<std::string_view> {
  auto format(vesko_expr::dimension::SimbolosDimension s, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(vesko_expr::dimension::to_string(s), ctx);
  }
};
