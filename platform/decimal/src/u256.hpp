#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform::decimal::detail {
using u128 = unsigned __int128;

/// Fixed 256-bit unsigned integer for the wide products and dividends of the decimal type.
/// Every operation that can exceed 256 bits reports it instead of wrapping.
struct U256 {
  std::array<std::uint64_t, 4> w{};  // little-endian limbs

  static constexpr U256 from(u128 v) {
    U256 r;
    r.w[0] = static_cast<std::uint64_t>(v);
    r.w[1] = static_cast<std::uint64_t>(v >> 64);
    return r;
  }
  constexpr bool is_zero() const { return (w[0] | w[1] | w[2] | w[3]) == 0; }
  constexpr bool fits_u128() const { return (w[2] | w[3]) == 0; }
  constexpr u128 low128() const { return (static_cast<u128>(w[1]) << 64) | w[0]; }
  constexpr int bit_width() const {
    for (std::size_t i = 4; i-- > 0;) {
      if (w[i] != 0) return static_cast<int>(i * 64 + std::bit_width(w[i]));
    }
    return 0;
  }
  constexpr bool bit(int i) const {
    const auto u = static_cast<std::size_t>(i);
    return ((w[u / 64] >> (u % 64)) & 1U) != 0;
  }
  constexpr void set_bit(int i) {
    const auto u = static_cast<std::size_t>(i);
    w[u / 64] |= std::uint64_t{1} << (u % 64);
  }

  friend constexpr bool operator==(const U256&, const U256&) = default;
  friend constexpr auto operator<=>(const U256& a, const U256& b) {
    for (std::size_t i = 4; i-- > 0;) {
      if (a.w[i] != b.w[i]) return a.w[i] <=> b.w[i];
    }
    return std::strong_ordering::equal;
  }
};

/// a + b; false on a carry out of 256 bits.
constexpr bool add(const U256& a, const U256& b, U256& out) {
  u128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 s = static_cast<u128>(a.w[i]) + b.w[i] + carry;
    out.w[i] = static_cast<std::uint64_t>(s);
    carry = s >> 64;
  }
  return carry == 0;
}

/// a - b for a >= b.
constexpr U256 sub(const U256& a, const U256& b) {
  U256 out;
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 d = static_cast<u128>(a.w[i]) - b.w[i] - borrow;
    out.w[i] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1U;
  }
  return out;
}

/// a × m; false when the product needs more than 256 bits.
constexpr bool mul_small(const U256& a, std::uint64_t m, U256& out) {
  u128 carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const u128 p = static_cast<u128>(a.w[i]) * m + carry;
    out.w[i] = static_cast<std::uint64_t>(p);
    carry = p >> 64;
  }
  return carry == 0;
}

/// a × b; false when the product needs more than 256 bits.
constexpr bool mul(const U256& a, const U256& b, U256& out) {
  std::array<std::uint64_t, 8> r{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (a.w[i] == 0) continue;
    u128 carry = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const u128 p = static_cast<u128>(a.w[i]) * b.w[j] + r[i + j] + carry;
      r[i + j] = static_cast<std::uint64_t>(p);
      carry = p >> 64;
    }
    r[i + 4] = static_cast<std::uint64_t>(carry);
  }
  if ((r[4] | r[5] | r[6] | r[7]) != 0) return false;
  for (std::size_t i = 0; i < 4; ++i) out.w[i] = r[i];
  return true;
}

/// a shifted left by n < 256 bits (bits above 256 are lost).
constexpr U256 shl(const U256& a, int n) {
  U256 r;
  const auto u = static_cast<std::size_t>(n);
  const std::size_t limbs = u / 64, bits = u % 64;
  for (std::size_t i = 4; i-- > limbs;) {
    std::uint64_t v = a.w[i - limbs] << bits;
    if (bits != 0 && i > limbs) v |= a.w[i - limbs - 1] >> (64 - bits);
    r.w[i] = v;
  }
  return r;
}

/// a shifted right by n < 256 bits.
constexpr U256 shr(const U256& a, int n) {
  U256 r;
  const auto u = static_cast<std::size_t>(n);
  const std::size_t limbs = u / 64, bits = u % 64;
  for (std::size_t i = 0; i + limbs < 4; ++i) {
    std::uint64_t v = a.w[i + limbs] >> bits;
    if (bits != 0 && i + limbs + 1 < 4) v |= a.w[i + limbs + 1] << (64 - bits);
    r.w[i] = v;
  }
  return r;
}

/// Quotient and remainder by a 64-bit divisor (non-zero).
constexpr std::uint64_t divmod_small(const U256& a, std::uint64_t d, U256& quotient) {
  u128 rem = 0;
  for (std::size_t i = 4; i-- > 0;) {
    const u128 cur = (rem << 64) | a.w[i];
    quotient.w[i] = static_cast<std::uint64_t>(cur / d);
    rem = cur % d;
  }
  return static_cast<std::uint64_t>(rem);
}

/// Quotient and remainder by a non-zero divisor below 2^255.
constexpr void divmod(const U256& a, const U256& d, U256& quotient, U256& remainder) {
  if (a.fits_u128() && d.fits_u128()) {
    quotient = U256::from(a.low128() / d.low128());
    remainder = U256::from(a.low128() % d.low128());
    return;
  }
  if ((d.w[1] | d.w[2] | d.w[3]) == 0) {
    remainder = U256::from(divmod_small(a, d.w[0], quotient));
    return;
  }
  quotient = U256{};
  remainder = U256{};
  for (int i = a.bit_width() - 1; i >= 0; --i) {
    // remainder = remainder * 2 + bit; it stays below 2·d, which fits since d < 2^255 here.
    U256 shifted;
    mul_small(remainder, 2, shifted);
    if (a.bit(i)) shifted.w[0] |= 1U;
    remainder = shifted;
    if (remainder >= d) {
      remainder = sub(remainder, d);
      quotient.set_bit(i);
    }
  }
}

/// Powers of ten up to 10^77, the largest below 2^256.
inline constexpr std::array<U256, 78> kPow10 = [] {
  std::array<U256, 78> t{};
  t[0] = U256::from(1);
  for (std::size_t i = 1; i < t.size(); ++i) mul_small(t[i - 1], 10, t[i]);
  return t;
}();
}  // namespace platform::decimal::detail
