/*
 * Pins the behaviour of Decimal in parsing, arithmetic, rounding, ordering, text and conversions,
 * mostly through tables of text operands and expected text. Operands go in through dec and results
 * come out through text, so a check covers the scale as well as the value ("0.0" is not "0") and a
 * refusal reads as "none". Comparing Decimals directly would miss a changed scale, since their
 * equality goes by value. The last two tests widen the input with a file of reference cases and
 * with seeded random integers checked against built-in integer arithmetic.
 */
#include "platform/decimal/decimal.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace platform::decimal {
namespace {
// Parses a plain decimal; a leading "-" negates it.
Decimal dec(std::string_view text) {
  // The sign is taken off here because Decimal::parse refuses signed text, as the "-1" and "+1"
  // cases below require.
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  auto d = Decimal::parse(text);
  if (d && negative) d = d->neg();
  // A malformed operand records a failure without stopping the test; the zero-argument Decimal
  // returned below lets the remaining cases run.
  if (!d) ADD_FAILURE() << "not a decimal: " << text;
  return d.value_or(Decimal{});
}

// Trailing zeros survive to_string, so comparing this text also checks the scale of a result.
std::string text(const std::optional<Decimal>& d) { return d ? d->to_string() : "none"; }

// The bounds are a 96-bit mantissa, at most 2^96 - 1 = 79228162514264337593543950335, and 28
// fractional digits. One more than that mantissa is refused, and so is a nonzero 29th fractional
// digit. Leading zeros do not count towards the limit, while signs, spaces and exponents are
// refused.
TEST(DecimalParse, accepts_only_exactly_representable_texts) {
  const struct {
    std::string_view in;
    std::string_view want;  // "none" when refused
  } cases[] = {
      {"0", "0"},
      {"1.50", "1.50"},
      {".5", "0.5"},
      {"5.", "5"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"79228162514264337593543950336", "none"},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"0.00000000000000000000000000001", "none"},
      // Trailing fractional zeros beyond the scale limit are dropped, never rounded.
      {"1.00000000000000000000000000000", "1.0000000000000000000000000000"},
      {"0.10000000000000000000000000001", "none"},
      {"00000000000000000000000000000000000000001", "1"},
      {"792281625142643375935439503350", "none"},
      {"", "none"},
      {".", "none"},
      {"1.2.3", "none"},
      {"-1", "none"},
      {"+1", "none"},
      {" 1", "none"},
      {"1e3", "none"},
  };
  for (const auto& c : cases) {
    // Names the input in a failure message, since all the cases share one EXPECT line.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text(Decimal::parse(c.in)), c.want);
  }
}

// The limits apply to the value after the exponent is worked in: 100e-30 equals 1e-28 and is
// accepted, while 1e-29 is refused. 1e28 lies below 2^96 (about 7.9e28) and 1e29 above it. Zero
// takes any negative exponent, ending at scale 28, and a text without an exponent is refused.
TEST(DecimalParse, scientific_notation_is_exact_or_refused) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"1.5e-3", "0.0015"},
      {"1.5E+3", "1500"},
      {"2e0", "2"},
      {"1e28", "10000000000000000000000000000"},
      {"1e29", "none"},
      {"1e30", "none"},
      {"1e-28", "0.0000000000000000000000000001"},
      {"1e-29", "none"},
      {"100e-30", "0.0000000000000000000000000001"},
      {"0e-999999999999", "0.0000000000000000000000000000"},
      {"1e999999999999999999999", "none"},
      {"1e", "none"},
      {"1e+", "none"},
      {"e5", "none"},
      {"1.5", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text(Decimal::parse_scientific(c.in)), c.want);
  }
}

// One sum, difference or product and its expected text ("none" when refused).
struct Operation {
  std::string_view a;
  // One of '+', '-' or '*'; check_operations leaves the result empty for any other character,
  // which then reads as "none".
  char op;
  std::string_view b;
  std::string_view want;
};

// Checks each case by the rounding (checked_*) or the exact (exact_*) operations.
void check_operations(std::span<const Operation> cases, bool exact) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + c.op + std::string(c.b));
    const Decimal a = dec(c.a), b = dec(c.b);
    std::optional<Decimal> r;
    // The two families differ once a result does not fit: checked_* drops fractional digits with
    // rounding, exact_* returns nothing.
    if (c.op == '+') r = exact ? a.exact_add(b) : a.checked_add(b);
    if (c.op == '-') r = exact ? a.exact_sub(b) : a.checked_sub(b);
    if (c.op == '*') r = exact ? a.exact_mul(b) : a.checked_mul(b);
    EXPECT_EQ(text(r), c.want);
  }
}

TEST(DecimalArithmetic, sums_and_products_round_ties_to_even_when_they_do_not_fit) {
  const Operation cases[] = {
      {"0.1", '+', "0.2", "0.3"},
      {"1.5", '-', "2.25", "-0.75"},
      {"2.5", '-', "2.5", "0.0"},
      {"1.1", '*', "1.1", "1.21"},
      {"-3", '*', "0.5", "-1.5"},
      // Exact results need 30 digits; one is dropped, a tie goes to the even digit.
      {"3922816251426433759354395033.5", '+', "0.05", "3922816251426433759354395033.6"},
      {"3922816251426433759354395033.5", '+', "0.04", "3922816251426433759354395033.5"},
      {"3922816251426433759354395032.4", '+', "0.05", "3922816251426433759354395032.4"},
      // Rounding the last kept digit up would overflow the mantissa: one more digit goes.
      {"7922816251426433759354395033.5", '+', "0.05", "7922816251426433759354395034"},
      {"79228162514264337593543950334", '+', "0.5", "79228162514264337593543950334"},
      {"79228162514264337593543950334", '+', "0.6", "79228162514264337593543950335"},
      {"0.0000000000000000000000000001", '*', "0.5", "0.0000000000000000000000000000"},
      {"0.0000000000000000000000000003", '*', "0.5", "0.0000000000000000000000000002"},
      {"0.0000000000000000000000000005", '*', "0.5", "0.0000000000000000000000000002"},
      {"1.0000000000000000000000000001", '*', "1.0000000000000000000000000001",
       "1.0000000000000000000000000002"},
      // The integer part does not fit.
      {"79228162514264337593543950335", '+', "1", "none"},
      {"79228162514264337593543950335", '+', "0.5", "none"},
      {"79000000000000000000000000000", '*', "10", "none"},
      {"79228162514264337593543950335", '-', "-1", "none"},
  };
  // With false the checked_* operations run, so a lost fraction is rounded and "none" is left for
  // an integer part that does not fit.
  check_operations(cases, false);
}

// A result is refused as soon as a nonzero digit would be lost: 1e-14 * 1e-14 = 1e-28 just fits,
// and 1e-14 * 1e-15 = 1e-29 does not. A product of scale 15 + 14 = 29 still passes when its last
// digit is zero. Sums keep the larger scale, so 5033.5 + 0.5 gives 5034.0.
TEST(DecimalArithmetic, exact_operations_refuse_what_they_would_round) {
  const Operation cases[] = {
      {"0.1", '+', "0.2", "0.3"},
      {"2.5", '-', "2.5", "0.0"},
      {"1.1", '*', "1.1", "1.21"},
      {"3922816251426433759354395033.5", '+', "0.05", "none"},
      {"3922816251426433759354395033.5", '+', "0.5", "3922816251426433759354395034.0"},
      {"79228162514264337593543950335", '-', "0.5", "none"},
      {"0.0000000000000000000000000001", '*', "0.5", "none"},
      {"0.00000000000001", '*', "0.00000000000001", "0.0000000000000000000000000001"},
      {"0.000000000000010", '*', "0.00000000000001", "0.0000000000000000000000000001"},
      {"0.00000000000001", '*', "0.000000000000001", "none"},
      {"1.0000000000000000000000000001", '*', "1.0000000000000000000000000001", "none"},
      // Trailing zeros of the exact product go before the scale limit is checked.
      {"0.5000000000000000000000000000", '*', "0.2000000000000000000000000000", "0.1000000000000000000000000000"},
      {"79000000000000000000000000000", '*', "10", "none"},
      {"7900000000000000000000000000", '*', "10", "79000000000000000000000000000"},
  };
  check_operations(cases, true);
  // 0.5^28 is 5^28 at scale 28 and just fits, while 0.5^29 needs a 29th fractional digit. The
  // UINT64_MAX rows also rule out multiplying once per unit of the exponent, which would never
  // finish in practice; that exponent is odd, so -1 stays -1.
  const struct {
    std::string_view base;
    std::uint64_t n;
    std::string_view want;
  } powers[] = {
      {"2", 95, "39614081257132168796771975168"},
      {"2", 96, "none"},
      {"0.5", 28, "0.0000000037252902984619140625"},
      {"0.5", 29, "none"},
      {"0.5", 100, "none"},
      {"-0.1", 3, "-0.001"},
      {"10", 28, "10000000000000000000000000000"},
      {"-1", UINT64_MAX, "-1"},
      {"0", UINT64_MAX, "0"},
      {"7", 0, "1"},
  };
  for (const auto& c : powers) {
    SCOPED_TRACE(std::string(c.base) + "^" + std::to_string(c.n));
    EXPECT_EQ(text(dec(c.base).exact_powi(c.n)), c.want);
  }
}

// Quotients are written with 28 fractional digits, even when exact (1/4), unless the mantissa
// leaves room for fewer: the largest value divided by 3 already takes 29 integer digits, so its
// scale is 0. A zero dividend gives plain "0", but a zero divisor is refused whatever the
// dividend.
TEST(DecimalArithmetic, quotients_keep_28_digits_rounded_to_even) {
  const struct {
    std::string_view a, b, want;
  } cases[] = {
      {"1", "4", "0.2500000000000000000000000000"},
      {"1", "3", "0.3333333333333333333333333333"},
      {"2", "3", "0.6666666666666666666666666667"},
      {"-10", "4", "-2.5000000000000000000000000000"},
      {"0", "5", "0"},
      {"1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {"79228162514264337593543950335", "0.5", "none"},
      {"79228162514264337593543950335", "3", "26409387504754779197847983445"},
      {"1", "0", "none"},
      {"0", "0", "none"},
      // Quotient 1.00000000000000000000000000005 exactly: a tie, kept even.
      {"1.00000000000000000000000000010", "1", "1.0000000000000000000000000001"},
      {"10000000000000000000000000001", "20000000000000000000000000000", "0.5000000000000000000000000000"},
      {"30000000000000000000000000001", "20000000000000000000000000000", "1.5000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "/" + std::string(c.b));
    EXPECT_EQ(text(dec(c.a).checked_div(dec(c.b))), c.want);
  }
}

// The quotient is truncated towards zero: -7 / 3 gives -2, leaving -7 + 6 = -1. The row with
// divisor 7e-28 has a quotient near 1e56, far beyond 96 bits, so the remainder must not depend on
// that quotient being representable. It is zero because 2^96 - 1 is a multiple of 7.
TEST(DecimalArithmetic, remainder_takes_the_sign_of_the_dividend) {
  const struct {
    std::string_view a, b, want;
  } cases[] = {
      {"-7", "3", "-1"},
      {"7", "-3", "1"},
      {"7.5", "2", "1.5"},
      {"1", "0.3", "0.1"},
      {"79228162514264337593543950335", "0.0000000000000000000000000007", "0.0000000000000000000000000000"},
      {"5", "0", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + "%" + std::string(c.b));
    EXPECT_EQ(text(dec(c.a).checked_rem(dec(c.b))), c.want);
  }
}

// A negative exponent gives a result in quotient form, so 2^-2 has 28 fractional digits and 0^-1
// is refused like a division by zero, while 0^0 is 1. INT64_MIN has no positive counterpart in 64
// bits, so its magnitude cannot be had by plain negation. Too large a power is refused, but too
// small a one becomes zero, as with 0.5^INT64_MAX.
TEST(DecimalArithmetic, integer_powers_square_and_detect_overflow) {
  const struct {
    std::string_view base;
    std::int64_t n;
    std::string_view want;
  } cases[] = {
      {"2", 10, "1024"},
      {"2", 95, "39614081257132168796771975168"},
      {"2", 96, "none"},
      {"2", 100, "none"},
      {"-2", 3, "-8"},
      {"1.1", 2, "1.21"},
      {"5", 0, "1"},
      {"0", 0, "1"},
      {"2", -2, "0.2500000000000000000000000000"},
      {"0", -1, "none"},
      {"1", INT64_MAX, "1"},
      {"-1", INT64_MAX, "-1"},
      {"1", INT64_MIN, "1.0000000000000000000000000000"},
      {"0.5", INT64_MAX, "0.0000000000000000000000000000"},
      {"1.0000000001", INT64_MAX, "none"},
      // A power past 28 fractional digits is its exact value rounded once (exact fractions give
      // these), not the product of rounded squares.
      {"1.01", 20, "1.2201900399479668244827490916"},
      {"1.23", 17, "33.758791744665371559659295882"},
      {"-1.01", 21, "-1.2323919403474464927275765825"},
      {"0.99", 30, "0.7397003733882804227300150923"},
      {"1.0000000000001", 3, "1.0000000000003000000000000300"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + "^" + std::to_string(c.n));
    EXPECT_EQ(text(dec(c.base).checked_powi(c.n)), c.want);
  }
}

// Roots of nonzero values also carry up to 28 fractional digits, fewer when the integer part is
// long. The root of 2^96 - 1 is about 1.8e-15 below 2^48 = 281474976710656; with 15 integer digits
// only 14 fractional ones fit, so it rounds to 2^48 itself.
TEST(DecimalArithmetic, square_roots_round_to_nearest) {
  const struct {
    std::string_view in, want;
  } cases[] = {
      {"2.25", "1.5000000000000000000000000000"},
      {"4", "2.0000000000000000000000000000"},
      {"2", "1.4142135623730950488016887242"},
      {"0", "0"},
      {"79228162514264337593543950335", "281474976710656.00000000000000"},
      {"0.0000000000000000000000000001", "0.0000000000000100000000000000"},
      {"-1", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(text(dec(c.in).sqrt()), c.want);
  }
}

// On negatives floor and ceil part ways with trunc: -2.5 floors to -3 and has ceiling -2. Both
// trunc and fract keep the sign, so -7 and -0.25 add back to -7.25. round_dp sends ties to the
// even digit (1.225 to 1.22, 1.235 to 1.24) and does not pad a value that has fewer places.
TEST(DecimalRounding, floor_ceil_fract_and_round_dp) {
  EXPECT_EQ(dec("-2.5").floor().to_string(), "-3");
  EXPECT_EQ(dec("-2.5").ceil().to_string(), "-2");
  EXPECT_EQ(dec("2.5").floor().to_string(), "2");
  EXPECT_EQ(dec("2.5").ceil().to_string(), "3");
  EXPECT_EQ(dec("-7.25").fract().to_string(), "-0.25");
  EXPECT_EQ(dec("-7.25").trunc().to_string(), "-7");
  const struct {
    std::string_view in;
    std::uint32_t dp;
    std::string_view want;
  } cases[] = {
      {"2.5", 0, "2"},       {"3.5", 0, "4"},      {"-2.5", 0, "-2"},    {"2.51", 0, "3"},
      {"1.2345", 2, "1.23"}, {"1.235", 2, "1.24"}, {"1.225", 2, "1.22"}, {"1.5", 3, "1.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(dec(c.in).round_dp(c.dp).to_string(), c.want);
  }
}

TEST(DecimalOrder, compares_by_value_whatever_the_scale_or_zero_sign) {
  EXPECT_EQ(dec("1.50"), dec("1.5"));
  EXPECT_EQ(dec("0").neg(), dec("0.000"));
  EXPECT_LT(dec("-1"), dec("0.5"));
  EXPECT_LT(dec("-2"), dec("-1.5"));
  // Both operands have the same digits and differ only in scale, so comparing mantissas alone
  // would call them equal.
  EXPECT_GT(dec("79228162514264337593543950335"), dec("7922816251426433759354395033.5"));
  EXPECT_LT(dec("0.0000000000000000000000000001"), dec("0.000000000000000000000000001"));
}

// normalise removes fractional trailing zeros only, so 100 stays 100, and it clears the sign of a
// negative zero.
TEST(DecimalText, writes_plain_positional_form) {
  EXPECT_EQ(dec("-0.0020").to_string(), "-0.0020");
  EXPECT_EQ(dec("-0.0020").normalise().to_string(), "-0.002");
  EXPECT_EQ(dec("100").normalise().to_string(), "100");
  EXPECT_EQ(dec("0.000").neg().normalise().to_string(), "0");
  EXPECT_FALSE(dec("0.000").neg().normalise().is_negative());
  EXPECT_EQ(dec("0.50").neg().to_string(), "-0.50");
}

// The double nearest 0.1 is slightly above it, and its expansion shows in the 28 digits kept. A
// magnitude below the smallest step turns into 0 and is not refused, unlike 2^96, NaN and
// infinity. In the other direction to_f64 must give the same double as the matching literal.
TEST(DecimalConversion, doubles_convert_by_their_exact_binary_value) {
  EXPECT_EQ(text(Decimal::from_f64(0.1)), "0.1000000000000000055511151231");
  EXPECT_EQ(text(Decimal::from_f64(0.5)), "0.5");
  EXPECT_EQ(text(Decimal::from_f64(-2.0)), "-2");
  EXPECT_EQ(text(Decimal::from_f64(std::ldexp(1.0, 95))), "39614081257132168796771975168");
  EXPECT_EQ(text(Decimal::from_f64(std::ldexp(1.0, 96))), "none");
  EXPECT_EQ(text(Decimal::from_f64(1e-30)), "0");
  EXPECT_EQ(text(Decimal::from_f64(123456789.123456789)), "123456789.12345679104328155518");
  EXPECT_EQ(text(Decimal::from_f64(NAN)), "none");
  EXPECT_EQ(text(Decimal::from_f64(INFINITY)), "none");
  EXPECT_EQ(dec("0.1").to_f64(), 0.1);
  EXPECT_EQ(dec("79228162514264337593543950335").to_f64(), 79228162514264337593543950335.0);
  EXPECT_EQ(dec("-0.0000000000000000000000000001").to_f64(), -1e-28);
}

// The fraction is cut towards zero. 9223372036854775808 is one past INT64_MAX and is refused, yet
// its negation is exactly INT64_MIN, so the range check has to take the sign into account.
TEST(DecimalConversion, integer_part_to_i64) {
  EXPECT_EQ(dec("-7.9").to_i64(), -7);
  EXPECT_EQ(dec("9223372036854775807").to_i64(), INT64_MAX);
  EXPECT_EQ(dec("9223372036854775808").to_i64(), std::nullopt);
  EXPECT_EQ(dec("9223372036854775808").neg().to_i64(), INT64_MIN);
  EXPECT_EQ(Decimal::from_i64(INT64_MIN).to_string(), "-9223372036854775808");
}

// Random operands of every magnitude and scale against a reference computed offline with exact
// fractions: the largest scale up to 28 whose rounded (ties-to-even) mantissa fits 96 bits.
TEST(DecimalArithmetic, matches_the_exact_fraction_reference) {
  std::ifstream in(std::string(TEST_DATA_DIR) + "/decimal_cases.txt");
  ASSERT_TRUE(in.is_open());
  std::string linea;
  int filas = 0;
  while (std::getline(in, linea)) {
    // Blank lines and lines starting with '#' are skipped and not counted.
    if (linea.empty() || linea.front() == '#') continue;
    std::istringstream campos(linea);
    std::string a, op, b, want;
    // Each case is four fields separated by whitespace: operand, operator, operand, expected text.
    campos >> a >> op >> b >> want;
    SCOPED_TRACE(linea);
    const Decimal x = dec(a), y = dec(b);
    // An operator other than "+", "-" and "*" is taken as division.
    const auto r = op == "+"   ? x.checked_add(y)
                   : op == "-" ? x.checked_sub(y)
                   : op == "*" ? x.checked_mul(y)
                               : x.checked_div(y);
    EXPECT_EQ(text(r), want);
    ++filas;
  }
  // Guards against a truncated data file, which would otherwise pass with few or no checks.
  EXPECT_GT(filas, 900);
}

// Sums, products and quotients of small integers against exact integer arithmetic.
TEST(DecimalArithmetic, matches_integer_arithmetic_on_random_operands) {
  // The fixed seed repeats the same generator sequence on every run, so a failure can be
  // reproduced.
  std::mt19937_64 rng(7);
  // With operands up to 10^12, sums stay well within 64 bits and products reach 10^24, below 2^96,
  // so the results dereferenced below are expected to exist.
  std::uniform_int_distribution<std::int64_t> dist(-1'000'000'000'000, 1'000'000'000'000);
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t a = dist(rng), b = dist(rng);
    SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
    const Decimal da = Decimal::from_i64(a), db = Decimal::from_i64(b);
    EXPECT_EQ(da.checked_add(db)->to_i64(), a + b);
    EXPECT_EQ(da.checked_sub(db)->to_i64(), a - b);
    // Widened before multiplying, because 10^24 is far beyond the 64-bit range.
    const __int128 p = static_cast<__int128>(a) * b;
    EXPECT_EQ(da.checked_mul(db)->signed_mantissa(), p);
    // Integer % and / by zero are undefined, and checked_div would have no value to dereference.
    if (b != 0) {
      // a = q·b + r, all exact in the decimal's terms.
      const Decimal q = *da.checked_div(db);
      EXPECT_EQ(da.checked_rem(db)->to_i64(), a % b);
      // The quotient is rounded, yet truncation still matches a / b: a non-integer quotient is at
      // least 10^-12 away from the next integer, while at least 16 fractional digits are kept.
      EXPECT_EQ(q.trunc().to_i64(), a / b);
    }
  }
}
}  // namespace
}  // namespace platform::decimal
