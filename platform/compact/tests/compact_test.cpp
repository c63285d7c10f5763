/*
 * Checks a compact binary format from both ends: the exact bytes a Writer produces, the values and
 * errors a Reader gives back, and round trips through the two. The encode helper runs a callback
 * on a fresh Writer and returns its bytes, which the first test compares with arrays written by
 * hand. A Reader moves forward with each call, so reads must follow the order of the writes; the
 * bytes carry no field names or types that could reveal a mix-up.
 */
#include <bit>
#include <cmath>
#include <functional>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace {
using platform::compact::DecodeError;
using platform::compact::Reader;
using platform::compact::Writer;
using Bytes = std::vector<std::uint8_t>;

template <class F>
Bytes encode(F&& f) {
  Writer w;
  f(w);
  return w.take();
}

TEST(CompactWriter, writes_the_exact_bytes) {
  // Wider unsigned integers go out in groups of seven bits, lowest first, with the top bit set on
  // each byte but the last: 300 is 2 · 128 + 0x2C, hence 0xAC 0x02. Signed ones are first folded
  // to unsigned so that small negatives stay short: -1 becomes 1, 1 becomes 2 and -64 becomes 127,
  // the largest value that fits one byte. Lengths count bytes, not characters, so "añ" has length
  // 3.
  const struct {
    std::string_view name;
    Bytes got;
    Bytes want;
  } cases[] = {
      {"bool true", encode([](Writer& w) { w.boolean(true); }), {0x01}},
      {"u8", encode([](Writer& w) { w.u8(0xFF); }), {0xFF}},
      {"i8 -1", encode([](Writer& w) { w.i8(-1); }), {0xFF}},
      {"u32 0", encode([](Writer& w) { w.u32(0); }), {0x00}},
      {"u32 127", encode([](Writer& w) { w.u32(127); }), {0x7F}},
      {"u32 128", encode([](Writer& w) { w.u32(128); }), {0x80, 0x01}},
      {"u32 300", encode([](Writer& w) { w.u32(300); }), {0xAC, 0x02}},
      {"u16 max", encode([](Writer& w) { w.u16(0xFFFF); }), {0xFF, 0xFF, 0x03}},
      {"u32 max", encode([](Writer& w) { w.u32(0xFFFFFFFF); }), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {"u64 max",
       encode([](Writer& w) { w.u64(std::numeric_limits<std::uint64_t>::max()); }),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"i32 0", encode([](Writer& w) { w.i32(0); }), {0x00}},
      {"i32 -1", encode([](Writer& w) { w.i32(-1); }), {0x01}},
      {"i32 1", encode([](Writer& w) { w.i32(1); }), {0x02}},
      {"i32 -64", encode([](Writer& w) { w.i32(-64); }), {0x7F}},
      {"i32 64", encode([](Writer& w) { w.i32(64); }), {0x80, 0x01}},
      {"i64 min",
       encode([](Writer& w) { w.i64(std::numeric_limits<std::int64_t>::min()); }),
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {"f32 1.5", encode([](Writer& w) { w.f32(1.5f); }), {0x00, 0x00, 0xC0, 0x3F}},
      {"f64 -2", encode([](Writer& w) { w.f64(-2.0); }), {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
      {"string", encode([](Writer& w) { w.str("añ"); }), {0x03, 'a', 0xC3, 0xB1}},
      {"bytes", encode([](Writer& w) { w.bytes(Bytes{9, 8}); }), {0x02, 9, 8}},
      {"fixed", encode([](Writer& w) { w.fixed(Bytes{9, 8}); }), {9, 8}},
      {"none", encode([](Writer& w) { w.option(std::optional<std::uint32_t>{}, [](Writer&, auto) {}); }), {0x00}},
      {"some 5",
       encode([](Writer& w) { w.option(std::optional<std::uint32_t>{5}, [](Writer& ww, auto v) { ww.u32(v); }); }),
       {0x01, 0x05}},
      {"sequence",
       encode([](Writer& w) { w.seq(std::vector<std::uint16_t>{1, 200}, [](Writer& ww, auto v) { ww.u16(v); }); }),
       {0x02, 0x01, 0xC8, 0x01}},
      {"variant 2 with a field", encode([](Writer& w) { w.variant(2); w.boolean(false); }), {0x02, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(CompactReader, reads_back_what_was_written) {
  // The fixed seed draws the same values on each run, so a failing round can be replayed.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    // The random shift spreads the values over all bit widths; unshifted 64-bit draws would nearly
    // all need nine or ten bytes and leave the short encodings untested.
    const std::uint64_t a = rng() >> (rng() % 64);
    // The shift comes after the cast to a signed type, so it keeps the sign and yields small
    // negatives too.
    const auto b = static_cast<std::int64_t>(rng()) >> (rng() % 64);
    const auto c = static_cast<std::uint16_t>(rng());
    const auto d = static_cast<std::int32_t>(rng());
    // Any bit pattern can turn up here, NaN and negative zero included.
    const double e = std::bit_cast<double>(rng());
    const std::string s(rng() % 40, 'x');
    Writer w;
    w.u64(a);
    w.i64(b);
    w.u16(c);
    w.i32(d);
    w.f64(e);
    w.str(s);
    const Bytes bytes = w.take();
    Reader r(bytes);
    EXPECT_EQ(r.u64(), a);
    EXPECT_EQ(r.i64(), b);
    EXPECT_EQ(r.u16(), c);
    EXPECT_EQ(r.i32(), d);
    const auto got_e = r.f64();
    ASSERT_TRUE(got_e.has_value());
    // Compared as bits because a NaN is unequal to itself, while 0.0 and -0.0 would pass as equal.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got_e), std::bit_cast<std::uint64_t>(e));
    EXPECT_EQ(r.str(), s);
    // Shows that the reads consumed exactly what the writes produced.
    EXPECT_TRUE(r.at_end());
  }
}

TEST(CompactReader, accepts_non_minimal_varints_and_ignores_trailing_bytes) {
  // The first byte gives 1, the second adds an empty group and still announces another, and 0x00
  // ends the number. 0xEE is left unread.
  const Bytes bytes{0x81, 0x80, 0x00, 0xEE};
  Reader r(bytes);
  EXPECT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.remaining(), 1u);
}

TEST(CompactReader, reports_malformed_input) {
  using Read = std::function<DecodeError(Reader&)>;
  // Reduces results of different value types to their error, so that one table can hold reads of
  // every kind.
  const auto err = [](auto result) { return result.has_value() ? DecodeError{} : result.error(); };
  // The varint cases sit at the edge of each width. Three groups cover 16 bits with only two bits
  // used in the third byte, so 0x04 there is bit 16 and a fourth byte is refused even when it is
  // zero. Likewise 0x10 in a fifth byte is bit 32, and 0x02 in a tenth is bit 64.
  const struct {
    std::string_view name;
    Bytes bytes;
    Read read;
    DecodeError want;
  } cases[] = {
      {"empty u32", {}, [&](Reader& r) { return err(r.u32()); }, DecodeError::UnexpectedEnd},
      {"cut varint", {0x80}, [&](Reader& r) { return err(r.u64()); }, DecodeError::UnexpectedEnd},
      {"u16 fourth byte", {0x80, 0x80, 0x80, 0x00}, [&](Reader& r) { return err(r.u16()); }, DecodeError::BadVarint},
      {"u16 high bits", {0xFF, 0xFF, 0x04}, [&](Reader& r) { return err(r.u16()); }, DecodeError::BadVarint},
      {"u32 high bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, [&](Reader& r) { return err(r.u32()); }, DecodeError::BadVarint},
      {"u64 eleventh byte", Bytes(10, 0x80), [&](Reader& r) { return err(r.u64()); }, DecodeError::BadVarint},
      {"u64 high bits", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       [&](Reader& r) { return err(r.u64()); }, DecodeError::BadVarint},
      {"bool 2", {0x02}, [&](Reader& r) { return err(r.boolean()); }, DecodeError::BadBool},
      {"option 2", {0x02}, [&](Reader& r) { return err(r.option_tag()); }, DecodeError::BadOption},
      {"short f64", {1, 2, 3}, [&](Reader& r) { return err(r.f64()); }, DecodeError::UnexpectedEnd},
      {"short string", {0x05, 'a'}, [&](Reader& r) { return err(r.str()); }, DecodeError::UnexpectedEnd},
      {"bad utf-8", {0x02, 0xC0, 0xAF}, [&](Reader& r) { return err(r.str()); }, DecodeError::BadUtf8},
      {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       [&](Reader& r) { return err(r.length(8)); }, DecodeError::UnexpectedEnd},
      {"count beyond bytes", {0x03, 0x01, 0x02},
       [&](Reader& r) { return err(r.seq(1, [](Reader& rr) { return rr.u8(); })); }, DecodeError::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reader r(c.bytes);
    EXPECT_EQ(c.read(r), c.want);
  }
}

TEST(CompactReader, repairing_strings_replace_ill_formed_utf8_and_keep_their_place) {
  // Four strings, each behind its length: "ab" with a cut two-byte sequence, which gives one
  // replacement character; two bytes that are ill-formed on their own, which give one each; "z",
  // which shows that the repairs did not shift the position; and a length of 4 with one byte left,
  // which repairing does not excuse.
  const Bytes bytes{0x03, 'a', 'b', 0xC3, 0x02, 0xC0, 0xAF, 0x01, 'z', 0x04, 'x'};
  Reader r(bytes);
  EXPECT_EQ(r.str_repaired(), "ab\uFFFD");
  EXPECT_EQ(r.str_repaired(), "\uFFFD\uFFFD");
  EXPECT_EQ(r.str_repaired(), "z");
  EXPECT_EQ(r.str_repaired(), std::unexpected(DecodeError::UnexpectedEnd));
}

TEST(CompactReader, decodes_options_and_sequences) {
  // A present option holding 7, then a count of 3 and its three elements.
  const Bytes bytes{0x01, 0x07, 0x03, 0x01, 0x02, 0x03};
  Reader r(bytes);
  const auto option = r.option([](Reader& rr) { return rr.u32(); });
  ASSERT_TRUE(option.has_value());
  EXPECT_EQ(*option, std::optional<std::uint32_t>{7});
  const auto seq = r.seq(1, [](Reader& rr) { return rr.u8(); });
  ASSERT_TRUE(seq.has_value());
  EXPECT_EQ(*seq, (std::vector<std::uint8_t>{1, 2, 3}));
}
}  // namespace
