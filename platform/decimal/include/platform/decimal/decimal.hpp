#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace platform::decimal {
/// An exact decimal: a sign, a mantissa below 2^96 and a scale of 0 to 28 fractional digits, so
/// the value is ±mantissa / 10^scale. A negative zero can exist; `normalise` removes it.
class Decimal {
 public:
  using u128 = unsigned __int128;
  static constexpr u128 kMaxMantissa = (u128{1} << 96) - 1;
  static constexpr std::uint32_t kMaxScale = 28;

  constexpr Decimal() = default;
  /// The value ±mantissa / 10^scale; nothing when the mantissa or the scale is out of range.
  static std::optional<Decimal> from_parts(u128 mantissa, std::uint32_t scale, bool negative);
  static Decimal from_i64(std::int64_t v);
  /// Plain `digits[.digits]`; nothing unless the text's value is exactly representable.
  static std::optional<Decimal> parse(std::string_view text);
  /// `digits[.digits](e|E)[+|-]digits`; nothing unless the value is exactly representable.
  static std::optional<Decimal> parse_scientific(std::string_view text);
  /// The double's exact binary value rounded (ties-to-even) to 28 fractional digits and the
  /// mantissa, trailing fractional zeros dropped; nothing for NaN, the infinities and values beyond the
  /// range.
  static std::optional<Decimal> from_f64(double v);

  constexpr u128 mantissa() const { return mantissa_; }
  constexpr std::uint32_t scale() const { return scale_; }
  constexpr bool is_negative() const { return negative_; }
  constexpr bool is_zero() const { return mantissa_ == 0; }
  /// The mantissa with its sign.
  constexpr __int128 signed_mantissa() const {
    return negative_ ? -static_cast<__int128>(mantissa_) : static_cast<__int128>(mantissa_);
  }

  /// Sum, difference and product; the scale is reduced (ties-to-even) when the exact result does
  /// not fit, and nothing is returned only when the integer part cannot fit.
  std::optional<Decimal> checked_add(const Decimal& other) const;
  std::optional<Decimal> checked_sub(const Decimal& other) const;
  std::optional<Decimal> checked_mul(const Decimal& other) const;
  /// Quotient with up to 28 fractional digits, the last rounded ties-to-even; nothing for a zero
  /// divisor or a quotient beyond the range.
  std::optional<Decimal> checked_div(const Decimal& other) const;
  /// Remainder of the truncated quotient, with the sign of the dividend; nothing for a zero divisor.
  std::optional<Decimal> checked_rem(const Decimal& other) const;
  /// this^n: the exact power rounded once (ties-to-even) when its digits fit 256 bits, else by
  /// squaring with each product rounded; a negative n gives 1 / this^|n|.
  std::optional<Decimal> checked_powi(std::int64_t n) const;
  /// Sum, difference, product and power with the exact result only: nothing when that result
  /// would need rounding to fit, or lies beyond the range.
  std::optional<Decimal> exact_add(const Decimal& other) const;
  std::optional<Decimal> exact_sub(const Decimal& other) const;
  std::optional<Decimal> exact_mul(const Decimal& other) const;
  std::optional<Decimal> exact_powi(std::uint64_t n) const;
  /// Square root rounded to the nearest representable value; nothing for a negative number.
  std::optional<Decimal> sqrt() const;

  /// Trailing fractional zeros dropped; a negative zero becomes zero.
  Decimal normalise() const;
  Decimal abs() const;
  Decimal neg() const;
  Decimal trunc() const;
  Decimal fract() const;
  Decimal floor() const;
  Decimal ceil() const;
  /// Rounded to `dp` fractional digits, a tie going to the even neighbour.
  Decimal round_dp(std::uint32_t dp) const;

  /// The integer part when it fits 64 bits.
  std::optional<std::int64_t> to_i64() const;
  /// The nearest double; nothing when the value has none.
  std::optional<double> to_f64() const;
  /// Plain positional form at the stored scale: "-1.50", "0.001".
  std::string to_string() const;

  /// Numeric order, whatever the scales and the sign of zero.
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);
  friend bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

 private:
  constexpr Decimal(u128 mantissa, std::uint32_t scale, bool negative)
      : mantissa_(mantissa), scale_(scale), negative_(negative) {}
  friend struct Access;

  u128 mantissa_ = 0;
  std::uint32_t scale_ = 0;
  bool negative_ = false;
};
}  // namespace platform::decimal

template <>
struct fmt::formatter<platform::decimal::Decimal> : fmt::formatter<std::string_view> {
  auto format(const platform::decimal::Decimal& d, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
  }
};
