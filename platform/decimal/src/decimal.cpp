/*
 * Implements exact decimal arithmetic by working on integer mantissas in 256 bits and then
 * bringing each result back to 96 bits and at most 28 fractional digits. Addition, multiplication
 * and powers share helpers that take the last step as a function: fit rounds, fit_exact refuses
 * to. Division, square root and conversion from double instead try scales from 28 downwards and
 * keep the first result that fits. Both parsers reduce their text to digits and a scale, which
 * from_digits turns into a value. Operands are never changed, and failure is an empty optional.
 */
#include "platform/decimal/decimal.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "u256.hpp"

namespace platform::decimal {
using detail::kPow10;
using detail::U256;
using u128 = Decimal::u128;

// Lets the local helpers reach the private constructor. It checks nothing, so callers must already
// have the mantissa and scale in range.
struct Access {
  static Decimal make(u128 m, std::uint32_t s, bool n) { return Decimal(m, s, n); }
};

namespace {
constexpr U256 kMax = U256::from(Decimal::kMaxMantissa);

// 10^0 to 10^38, the powers that fit 128 bits.
constexpr std::array<u128, 39> kPow10u128 = [] {
  std::array<u128, 39> t{};
  t[0] = 1;
  for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}();

bool add_one(U256& v) { return detail::add(v, U256::from(1), v); }

/// v / 10^k rounded to the nearest integer, a tie going to the even one.
U256 div_pow10_round(const U256& v, int k) {
  if (k == 0) return v;
  if (k >= static_cast<int>(kPow10.size())) return U256{};  // v < 2^256 < 10^78 / 2
  const U256& p = kPow10[static_cast<std::size_t>(k)];
  U256 q, r;
  detail::divmod(v, p, q, r);
  U256 half;
  detail::divmod_small(p, 2, half);
  // A tie moves only an odd quotient: 125 / 10 stays 12, while 135 / 10 becomes 14.
  if (r > half || (r == half && q.bit(0))) add_one(q);
  return q;
}

/// The decimal nearest to v / 10^scale that fits, dropping as few fractional digits as needed.
std::optional<Decimal> fit(const U256& v, int scale, bool negative) {
  // At least the digits beyond scale 28 have to go.
  int k = std::max(0, scale - static_cast<int>(Decimal::kMaxScale));
  const int width = v.bit_width();
  // Skips values of k that cannot be enough. The factor is just under log10(2) and the result is
  // cut down, so the guess may be low but never too high: a width of 192 starts at 28.
  if (width > 97) k = std::max(k, static_cast<int>((width - 97) * 0.30102999));
  for (; k <= scale; ++k) {
    // Each attempt rounds v itself, not the previous quotient, to avoid rounding twice: 2451 by
    // 100 gives 25, but going through 245 would give 24. Rounding up can also push q past the
    // limit, and then the next k is tried.
    const U256 q = div_pow10_round(v, k);
    if (q <= kMax) return Access::make(q.low128(), static_cast<std::uint32_t>(scale - k), negative);
  }
  // Dropping every fractional digit was not enough, so the integer part is too large.
  return std::nullopt;
}

/// v / 10^scale itself when it fits, dropping only trailing zeros; nothing when it would need rounding.
std::optional<Decimal> fit_exact(const U256& v, int scale, bool negative) {
  U256 m = v;
  while (scale > static_cast<int>(Decimal::kMaxScale) || m > kMax) {
    U256 q;
    // At scale 0 a trailing zero belongs to the integer part and must stay.
    if (scale == 0 || detail::divmod_small(m, 10, q) != 0) return std::nullopt;
    m = q;
    --scale;
  }
  return Access::make(m.low128(), static_cast<std::uint32_t>(scale), negative);
}

/// The mantissas of a and b brought to the larger of their scales.
struct Aligned {
  // One of the two keeps its original mantissa below 2^96; the other may grow to about 2^190.
  U256 a, b;
  int scale = 0;
};
Aligned align(const Decimal& a, const Decimal& b) {
  Aligned r{U256::from(a.mantissa()), U256::from(b.mantissa()),
            static_cast<int>(std::max(a.scale(), b.scale()))};
  // Scales differ by at most 28 and mantissas are below 2^96, so these products fit.
  if (a.scale() < b.scale()) detail::mul(r.a, kPow10[b.scale() - a.scale()], r.a);
  if (b.scale() < a.scale()) detail::mul(r.b, kPow10[a.scale() - b.scale()], r.b);
  return r;
}

/// How a result with more digits than a decimal holds is brought to fit: `fit` or `fit_exact`.
using Fitting = std::optional<Decimal> (*)(const U256&, int, bool);

std::optional<Decimal> add_signed(const Decimal& a, const Decimal& b, bool b_negative, Fitting fit_to) {
  const Aligned al = align(a, b);
  if (a.is_negative() == b_negative) {
    U256 sum;
    // Both terms are below 2^190, so no carry can be lost.
    detail::add(al.a, al.b, sum);
    return fit_to(sum, al.scale, a.is_negative());
  }
  // Opposite values give a positive zero at the common scale: 1.50 - 1.5 is 0.00. Without this
  // line the zero would take the sign of b.
  if (al.a == al.b) return Access::make(0, static_cast<std::uint32_t>(al.scale), false);
  if (al.a > al.b) return fit_to(detail::sub(al.a, al.b), al.scale, a.is_negative());
  // The larger magnitude decides the sign.
  return fit_to(detail::sub(al.b, al.a), al.scale, b_negative);
}

std::optional<Decimal> mul_fitted(const Decimal& a, const Decimal& b, Fitting fit_to) {
  U256 p;
  // Two 96-bit mantissas need at most 192 bits, so this cannot fail.
  detail::mul(U256::from(a.mantissa()), U256::from(b.mantissa()), p);
  return fit_to(p, static_cast<int>(a.scale() + b.scale()), a.is_negative() != b.is_negative());
}

/// The exact mantissa and scale of a power, before it is brought to fit.
struct Wide {
  U256 mantissa;
  int scale = 0;
};

/// |base|^n exactly, while its mantissa fits 256 bits and its scale stays where a decimal can still
/// round it to something other than zero; nothing past that.
std::optional<Wide> powi_wide(const Decimal& base, std::uint64_t n) {
  constexpr std::uint64_t kMaxWideScale = Decimal::kMaxScale + 78;  // 2^256 < 10^78
  U256 result = U256::from(1), square = U256::from(base.mantissa());
  std::uint64_t scale = 0, square_scale = base.scale();
  for (std::uint64_t e = n; e != 0;) {
    if ((e & 1U) != 0) {
      // mul collects its product in a local array before writing, so an operand may also be the
      // output.
      if (!detail::mul(result, square, result)) return std::nullopt;
      scale += square_scale;
      if (scale > kMaxWideScale) return std::nullopt;
    }
    e >>= 1;
    // Stops before a square that no remaining bit needs; its overflow would refuse a power that
    // fits.
    if (e == 0) break;
    if (!detail::mul(square, square, square)) return std::nullopt;
    square_scale *= 2;
    if (square_scale > kMaxWideScale) return std::nullopt;
  }
  // Holds the magnitude only; the caller works out the sign. An exponent of 0 gives 1, even for a
  // zero base.
  return Wide{result, static_cast<int>(scale)};
}

/// base^n by squaring, each product brought to fit by `fit_to`; nothing once one does not fit.
std::optional<Decimal> powi_fitted(const Decimal& base, std::uint64_t n, Fitting fit_to) {
  // Here the sign travels along, since mul_fitted derives it for each product.
  Decimal result = Access::make(1, 0, false);
  Decimal square = base;
  for (std::uint64_t e = n; e != 0;) {
    if ((e & 1U) != 0) {
      const auto next = mul_fitted(result, square, fit_to);
      if (!next) return std::nullopt;
      result = *next;
    }
    e >>= 1;
    if (e == 0) break;
    const auto sq = mul_fitted(square, square, fit_to);
    if (!sq) return std::nullopt;
    square = *sq;
  }
  return result;
}

/// Digits with an implied scale (value = digits / 10^scale); the exact decimal or nothing.
std::optional<Decimal> from_digits(std::string_view digits, std::int64_t scale) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  if (digits.empty()) {
    // A zero keeps its written scale as far as possible, so "0.00" has scale 2.
    return Access::make(0, static_cast<std::uint32_t>(std::clamp<std::int64_t>(scale, 0, 28)), false);
  }
  // Trailing zeros of the fraction are dropped only as far as the value needs to fit.
  while (scale > 0 && digits.back() == '0' && (scale > Decimal::kMaxScale || digits.size() > 29)) {
    // The first digit is not zero by now, so this loop stops before the text is empty.
    digits.remove_suffix(1);
    --scale;
  }
  if (scale > Decimal::kMaxScale) return std::nullopt;
  const std::int64_t total = static_cast<std::int64_t>(digits.size()) + std::max<std::int64_t>(0, -scale);
  // The largest mantissa has 29 digits. This bound also keeps m within 128 bits and -scale within
  // the power table below.
  if (total > 29) return std::nullopt;
  u128 m = 0;
  for (const char c : digits) m = m * 10 + static_cast<u128>(c - '0');
  if (scale < 0) {
    // A negative scale stands for zeros before the point: digits 15 at scale -2 are 1500.
    m *= kPow10u128[static_cast<std::size_t>(-scale)];
    scale = 0;
  }
  // A number of 29 digits can still exceed 2^96 - 1. An 8 followed by a point and 28 zeros does,
  // and fits once one zero is dropped.
  while (m > Decimal::kMaxMantissa && scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  if (m > Decimal::kMaxMantissa) return std::nullopt;
  return Access::make(m, static_cast<std::uint32_t>(scale), false);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Splits `digits[.digits]` into its digits without the point and the count of fractional digits.
bool split_plain(std::string_view text, std::string& digits, std::int64_t& frac) {
  // At least one digit is required, so "." and an empty text fail, while ".5" and "5." pass.
  // "12.50" yields the digits 1250 and a count of 2.
  bool point = false, any = false;
  digits.clear();
  frac = 0;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (is_digit(c)) {
      digits.push_back(c);
      any = true;
      if (point) ++frac;
    } else {
      // Reached by signs, spaces and a second point.
      return false;
    }
  }
  return any;
}

/// Square root of v rounded to the nearest integer (no ties: v is an integer).
U256 isqrt_rounded(U256 v) {
  U256 res;
  int top = v.bit_width();
  if (top == 0) return res;
  // Rounds down to an even position, so that bit starts as the largest power of four not above v.
  top = (top - 1) & ~1;
  U256 bit = detail::shl(U256::from(1), top);
  while (!bit.is_zero()) {
    U256 trial;
    detail::add(res, bit, trial);
    if (v >= trial) {
      v = detail::sub(v, trial);
      res = detail::shr(res, 1);
      detail::add(res, bit, res);
    } else {
      res = detail::shr(res, 1);
    }
    bit = detail::shr(bit, 2);
  }
  // By now res is the root rounded down and v is what remains after its square. The true root lies
  // past res + 1/2 exactly when v > res: 7 leaves 3 over 2 and gives 3, while 6 leaves 2 and stays
  // at 2.
  if (v > res) add_one(res);
  return res;
}
}  // namespace

std::optional<Decimal> Decimal::from_parts(u128 mantissa, std::uint32_t scale, bool negative) {
  if (mantissa > kMaxMantissa || scale > kMaxScale) return std::nullopt;
  return Decimal(mantissa, scale, negative);
}

Decimal Decimal::from_i64(std::int64_t v) {
  const bool negative = v < 0;
  // Adding 1 before negating avoids overflow for the smallest value, whose magnitude of 2^63 does
  // not fit the signed type.
  const u128 m = negative ? static_cast<u128>(-(v + 1)) + 1 : static_cast<u128>(v);
  return Decimal(m, 0, negative);
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
  std::string digits;
  std::int64_t frac = 0;
  if (!split_plain(text, digits, frac)) return std::nullopt;
  return from_digits(digits, frac);
}

std::optional<Decimal> Decimal::parse_scientific(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return std::nullopt;
  std::string digits;
  std::int64_t frac = 0;
  if (!split_plain(text.substr(0, e), digits, frac)) return std::nullopt;
  std::string_view exp = text.substr(e + 1);
  bool exp_negative = false;
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    exp_negative = exp.front() == '-';
    exp.remove_prefix(1);
  }
  if (exp.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : exp) {
    if (!is_digit(c)) return std::nullopt;
    // The cap prevents overflow on a long exponent, while the loop still checks the remaining
    // characters. It is far beyond the scales a decimal can hold.
    magnitude = std::min<std::int64_t>(magnitude * 10 + (c - '0'), 1'000'000'000);
  }
  // The exponent moves the point: "1.5e3" has digits 15 and scale 1 - 3 = -2, and "1.5e-3" has
  // scale 4.
  return from_digits(digits, frac + (exp_negative ? magnitude : -magnitude));
}

std::optional<Decimal> Decimal::from_f64(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  const bool negative = std::signbit(v);
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto exp_bits = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t m = bits & ((std::uint64_t{1} << 52) - 1);
  // From here on the value is m · 2^e. This exponent serves zero and the subnormals, which have no
  // implicit leading bit.
  int e = -1074;
  if (exp_bits != 0) {
    m |= std::uint64_t{1} << 52;
    e = exp_bits - 1075;
  }
  if (m == 0) return Decimal(0, 0, negative);
  if (e >= 0) {
    // Tested before the shift, which would otherwise lose high bits.
    if (static_cast<int>(std::bit_width(m)) + e > 96) return std::nullopt;
    return Decimal(static_cast<u128>(m) << e, 0, negative);
  }
  const int k = -e;
  // Takes m · 10^s / 2^k at the finest scale that fits. For 0.1 that is scale 28, giving
  // 0.1000000000000000055511151231, the double's own value and not the short decimal.
  for (std::size_t s = kMaxScale + 1; s-- > 0;) {
    U256 n;
    detail::mul(U256::from(m), kPow10[s], n);
    U256 q;
    // The product stays below 2^147, so for larger k the quotient rounds to the zero already in q.
    // The shifts also need a count below 256.
    if (k < 256) {
      q = detail::shr(n, k);
      const U256 rest = detail::sub(n, detail::shl(q, k));
      const U256 half = detail::shl(U256::from(1), k - 1);
      if (rest > half || (rest == half && q.bit(0))) add_one(q);
    }
    if (q <= kMax) return Decimal(q.low128(), static_cast<std::uint32_t>(s), negative).normalise();
  }
  return std::nullopt;
}

std::optional<Decimal> Decimal::checked_add(const Decimal& other) const {
  return add_signed(*this, other, other.negative_, fit);
}

std::optional<Decimal> Decimal::checked_sub(const Decimal& other) const {
  // Subtraction is addition with the other sign flipped.
  return add_signed(*this, other, !other.negative_, fit);
}

std::optional<Decimal> Decimal::checked_mul(const Decimal& other) const { return mul_fitted(*this, other, fit); }

std::optional<Decimal> Decimal::exact_add(const Decimal& other) const {
  return add_signed(*this, other, other.negative_, fit_exact);
}

std::optional<Decimal> Decimal::exact_sub(const Decimal& other) const {
  return add_signed(*this, other, !other.negative_, fit_exact);
}

std::optional<Decimal> Decimal::exact_mul(const Decimal& other) const {
  return mul_fitted(*this, other, fit_exact);
}

std::optional<Decimal> Decimal::exact_powi(std::uint64_t n) const {
  // Squaring meets only powers below n, and a power that cannot be held exactly stays so for every
  // higher exponent, so failing early refuses no power that would have fitted.
  return powi_fitted(*this, n, fit_exact);
}

std::optional<Decimal> Decimal::checked_div(const Decimal& other) const {
  if (other.is_zero()) return std::nullopt;
  const bool negative = negative_ != other.negative_;
  if (is_zero()) return Decimal(0, 0, negative);
  const U256 a = U256::from(mantissa_), b = U256::from(other.mantissa_);
  int s = static_cast<int>(kMaxScale);
  while (s >= 0) {
    // The quotient at scale s is a · 10^e / b.
    const int e = s - static_cast<int>(scale_) + static_cast<int>(other.scale_);
    U256 n = a, d = b;
    // A numerator beyond 256 bits calls for a smaller scale.
    if (e >= 0 && !detail::mul(a, kPow10[static_cast<std::size_t>(e)], n)) {
      --s;
      continue;
    }
    if (e < 0) detail::mul(b, kPow10[static_cast<std::size_t>(-e)], d);
    U256 q, r;
    detail::divmod(n, d, q, r);
    if (q > kMax) {
      const int excess = q.bit_width() > 97 ? static_cast<int>((q.bit_width() - 97) * 0.30102999) : 0;
      // Jumps by a low estimate of the surplus digits, but by at least one so that the loop
      // advances. For 10 / 1, scale 28 gives 10^29, which is too large, and scale 27 then fits.
      s -= std::max(1, excess);
      continue;
    }
    const U256 rest = detail::sub(d, r);
    // Comparing r with d - r tests for more than half without needing d / 2, which is not whole
    // for an odd d.
    if (r > rest || (r == rest && q.bit(0))) add_one(q);
    // Rounding up may have carried q to 2^96.
    if (q > kMax) {
      --s;
      continue;
    }
    // Trailing zeros stay: 1 / 4 comes back as 0.25 at scale 28.
    return Decimal(q.low128(), static_cast<std::uint32_t>(s), negative);
  }
  return std::nullopt;
}

std::optional<Decimal> Decimal::checked_rem(const Decimal& other) const {
  if (other.is_zero()) return std::nullopt;
  const Aligned al = align(*this, other);
  U256 q, r;
  // At a common scale the integer remainder is the decimal one: for 7.5 and 2, 75 mod 20 is 15, so
  // 1.5.
  detail::divmod(al.a, al.b, q, r);
  // r exceeds neither aligned mantissa, and one of those is below 2^96, so nothing is rounded
  // here.
  return fit(r, al.scale, negative_);
}

std::optional<Decimal> Decimal::checked_powi(std::int64_t n) const {
  if (n >= 0) {
    const auto e = static_cast<std::uint64_t>(n);
    // Only an odd power of a negative base is negative.
    if (const auto w = powi_wide(*this, e)) return fit(w->mantissa, w->scale, negative_ && (e & 1U) != 0);
    return powi_fitted(*this, e, fit);
  }
  const auto p = powi_fitted(*this, static_cast<std::uint64_t>(-(n + 1)) + 1, fit);
  if (!p) return std::nullopt;
  // Gives nothing when the power is zero, either from a zero base or because it was rounded down
  // to zero.
  return Access::make(1, 0, false).checked_div(*p);
}

std::optional<Decimal> Decimal::sqrt() const {
  // Comes before the sign test so that a negative zero has a root.
  if (is_zero()) return Decimal(0, 0, false);
  if (negative_) return std::nullopt;
  // The root at scale s is the integer root of mantissa · 10^(2s - scale); that radicand must stay
  // below 2^192 for the root to fit the mantissa.
  for (int s = static_cast<int>(kMaxScale); s >= 0; --s) {
    const int e = 2 * s - static_cast<int>(scale_);
    // Smaller scales only lower e further.
    if (e < 0) break;
    U256 n;
    // Too large a radicand moves on to the next smaller scale. For 2 the first try works: the root
    // of 2 · 10^56 is about 1.414 · 10^28.
    if (!detail::mul(U256::from(mantissa_), kPow10[static_cast<std::size_t>(e)], n) || n.bit_width() > 192)
      continue;
    const U256 r = isqrt_rounded(n);
    if (r <= kMax) return Decimal(r.low128(), static_cast<std::uint32_t>(s), false);
  }
  return std::nullopt;
}

Decimal Decimal::normalise() const {
  u128 m = mantissa_;
  std::uint32_t s = scale_;
  while (s > 0 && m % 10 == 0) {
    m /= 10;
    --s;
  }
  // A zero has lost its whole scale in the loop and loses its sign here.
  if (m == 0) return Decimal(0, 0, false);
  return Decimal(m, s, negative_);
}

Decimal Decimal::abs() const { return Decimal(mantissa_, scale_, false); }

Decimal Decimal::neg() const { return Decimal(mantissa_, scale_, !negative_); }

// The sign is kept, so -0.5 becomes a negative zero.
Decimal Decimal::trunc() const { return Decimal(mantissa_ / kPow10u128[scale_], 0, negative_); }

Decimal Decimal::fract() const { return Decimal(mantissa_ % kPow10u128[scale_], scale_, negative_); }

Decimal Decimal::floor() const {
  const Decimal t = trunc();
  // Truncation moves towards zero, so a negative value with a fraction goes one further: -1.2
  // gives -2. A fraction implies a scale of at least 1, which leaves room for the added 1.
  if (negative_ && !fract().is_zero()) return Decimal(t.mantissa_ + 1, 0, true);
  return t;
}

Decimal Decimal::ceil() const {
  const Decimal t = trunc();
  if (!negative_ && !fract().is_zero()) return Decimal(t.mantissa_ + 1, 0, false);
  return t;
}

Decimal Decimal::round_dp(std::uint32_t dp) const {
  // A value with fewer digits is returned as it is, not padded.
  if (dp >= scale_) return *this;
  const u128 p = kPow10u128[scale_ - dp];
  u128 q = mantissa_ / p;
  const u128 r = mantissa_ % p;
  const u128 half = p / 2;
  // With dp 0, 2.5 gives 2 and 3.5 gives 4. The half is exact because p is a multiple of ten.
  if (r > half || (r == half && (q & 1U) != 0)) ++q;
  return Decimal(q, dp, negative_);
}

std::optional<std::int64_t> Decimal::to_i64() const {
  const u128 t = mantissa_ / kPow10u128[scale_];
  constexpr u128 kMaxI64 = static_cast<u128>(INT64_MAX);
  if (!negative_) {
    if (t > kMaxI64) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  if (t > kMaxI64 + 1) return std::nullopt;
  // The magnitude 2^63 has no positive counterpart in 64 bits, so it cannot be negated like the
  // others.
  if (t == kMaxI64 + 1) return INT64_MIN;
  return -static_cast<std::int64_t>(t);
}

std::optional<double> Decimal::to_f64() const {
  // Going through text leaves the rounding to from_chars, which rounds once from the full decimal.
  // A negative zero comes out as 0.0, since its text has no sign.
  const std::string text = to_string();
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string Decimal::to_string() const {
  // Digits are stored lowest first. Both the mantissa and the zero padding reach at most 29
  // characters.
  char buf[40];
  int n = 0;
  u128 m = mantissa_;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  while (n <= static_cast<int>(scale_)) buf[n++] = '0';
  std::string out;
  out.reserve(static_cast<std::size_t>(n) + 2);
  if (negative_ && mantissa_ != 0) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(buf[i]);
    // Mantissa 1 at scale 3 is padded to four digits and read backwards as 0001, with the point
    // after the first: 0.001. At scale 0 no point is written.
    if (i == static_cast<int>(scale_) && i != 0) out.push_back('.');
  }
  return out;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  // A negative zero counts as zero, so it equals the positive one.
  const bool a_neg = a.negative_ && !a.is_zero();
  const bool b_neg = b.negative_ && !b.is_zero();
  if (a_neg != b_neg) return a_neg ? std::strong_ordering::less : std::strong_ordering::greater;
  const Aligned al = align(a, b);
  const auto order = al.a <=> al.b;
  if (!a_neg) return order;
  // Between two negatives the larger magnitude is the smaller number, so the order is reversed.
  return 0 <=> order;
}
}  // namespace platform::decimal
