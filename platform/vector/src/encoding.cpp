/*
 * Narrows affine coefficients to floats and converts between 32-bit and 16-bit floats by moving
 * sign, exponent and mantissa bits, rounding on the way down only.
 */
#include "platform/vector/encoding.hpp"

#include <bit>
#include <cmath>

namespace platform::vector {
Transform Transform::from_affine(const geom::Affine& a) {
  return {{static_cast<float>(a.a), static_cast<float>(a.b), static_cast<float>(a.c), static_cast<float>(a.d),
           static_cast<float>(a.e), static_cast<float>(a.f)}};
}

std::uint16_t f32_to_f16(float v) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  // Tested before the exponent, which for a NaN would pass as overflow and give infinity; the
  // payload is dropped.
  if (std::isnan(v)) return static_cast<std::uint16_t>(sign | 0x7e00u);
  const int exp = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  std::uint32_t mant = x & 0x7fffffu;
  if (exp >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
  if (exp <= 0) {
    // Magnitudes below 2^-25 become signed zero. 2^-25 itself has exp -10 and shift 24, and rounds
    // up to 0x0001.
    if (exp < -10) return sign;
    mant |= 0x800000u;
    const int shift = 14 - exp;
    std::uint32_t half = mant >> shift;
    if ((mant >> (shift - 1)) & 1u) ++half;  // round half up
    return static_cast<std::uint16_t>(sign | half);
  }
  std::uint32_t half = (static_cast<std::uint32_t>(exp) << 10) | (mant >> 13);
  // 65520 gives 0x7bff before this step and 0x7c00, infinity, after it.
  if (mant & 0x1000u) ++half;  // carries into the exponent when needed
  return static_cast<std::uint16_t>(sign | half);
}

float f16_to_f32(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const int exp = (h >> 10) & 0x1f;
  const std::uint32_t mant = h & 0x3ffu;
  if (exp == 0) {
    // Zero takes this way too, and the negation below keeps its sign.
    const float v = std::ldexp(static_cast<float>(mant), -24);
    return sign ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mant << 13));
  return std::bit_cast<float>(sign | (static_cast<std::uint32_t>(exp + 112) << 23) | (mant << 13));
}
}  // namespace platform::vector
