/*
 * Tests UTF-8 checking, repair and conversion, then character properties, case mapping and
 * trimming. The larger sets are tables of named or quoted rows run in a loop, with each row traced
 * so that a failure tells which one it was. Expected values are written out as literals, not
 * worked out by the code under test.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"

namespace {
using namespace platform::unicode;

TEST(Utf8, validates_strictly) {
  // The ill-formed rows each break another rule: a lead byte that is never valid, a second byte
  // out of its range, a missing byte, or a continuation byte with no lead.
  const struct {
    std::string_view name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"ascii", "hola", true},
      {"two bytes", "ñ", true},
      {"four bytes", "\xF0\x9F\x98\x80", true},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above max", "\xF4\x90\x80\x80", false},
      {"truncated", "\xE2\x82", false},
      {"lone continuation", "\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// The number of replacements shows where each subpart ends. A cut-off F0 9F 98 is one subpart and
// gives one, but ED cannot be followed by A0, so ED A0 80 falls into three single bytes and gives
// three.
TEST(Utf8, repairs_each_maximal_subpart_with_one_replacement_character) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string_view name;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"valid stays", "añ€😀", "añ€😀"},
      {"truncated at the end", "ab\xC3", "ab" + r},
      {"truncated four-byte sequence", "\xF0\x9F\x98", r},
      {"truncated then ascii", "\xE2\x82x", r + "x"},
      {"lone continuations", "\x80\xBF", r + r},
      {"overlong", "\xC0\xAF", r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above max", "\xF4\x90\x80\x80", r + r + r + r},
      {"bytes never used", std::string("a\xFE") + "b\xFF", "a" + r + "b" + r},
      // The Unicode standard's own example of maximal subparts (section 3.9).
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string repaired = repair_utf8(c.bytes);
    EXPECT_EQ(repaired, c.want);
    // Repaired text must pass the strict check too, whatever the input was.
    EXPECT_TRUE(is_valid_utf8(repaired));
  }
}

TEST(Utf8, round_trips_through_utf32) {
  const std::string text = "añ€😀";
  EXPECT_EQ(to_utf32(text), U"añ€😀");
  EXPECT_EQ(to_utf8(U"añ€😀"), text);
  // The four characters take 1, 2, 3 and 4 bytes, so every encoded length is covered and a byte
  // count would give 10.
  EXPECT_EQ(char_count(text), 4u);
  EXPECT_FALSE(to_utf8(std::u32string(1, char32_t{0xD800})).has_value());
}

TEST(Properties, classify_and_lowercase) {
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  // ZERO WIDTH SPACE does not have the White_Space property, which is also why the trimming test
  // expects it to stay.
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_TRUE(is_alphabetic(U'ñ'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_uppercase(U'Á'));
  // One code point becomes two here, an i and a combining dot above.
  EXPECT_EQ(to_lower_char(U'\u0130'), U"i\u0307");
  // The capital sigma ends the word, so it must become ς and not σ; this needs the whole text
  // mapped at once.
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
}

// The row with \\xff is not valid UTF-8 and so takes the byte-by-byte path, which still removes
// the ASCII blanks around it.
TEST(Properties, trimming_removes_white_space_at_both_ends_only) {
  const struct {
    std::string_view in;
    std::string_view want;
  } cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"\u3000 natural\u00A0", "natural"},
      {" a b ", "a b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {" \xff ", "\xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(trim(c.in), c.want);
  }
}
}  // namespace
