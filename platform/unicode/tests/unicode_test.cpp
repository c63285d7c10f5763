#include <string>

#include <gtest/gtest.h>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"

namespace {
using namespace platform::unicode;

TEST(Utf8, validates_strictly) {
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

TEST(Utf8, round_trips_through_utf32) {
  const std::string text = "añ€😀";
  EXPECT_EQ(to_utf32(text), U"añ€😀");
  EXPECT_EQ(to_utf8(U"añ€😀"), text);
  EXPECT_EQ(char_count(text), 4u);
  EXPECT_FALSE(to_utf8(std::u32string(1, char32_t{0xD800})).has_value());
}

TEST(Properties, classify_and_lowercase) {
  EXPECT_TRUE(is_white_space(U'\u00A0'));
  EXPECT_TRUE(is_white_space(U'\u3000'));
  EXPECT_FALSE(is_white_space(U'\u200B'));
  EXPECT_TRUE(is_alphabetic(U'ñ'));
  EXPECT_TRUE(is_numeric(U'½'));
  EXPECT_TRUE(is_uppercase(U'Á'));
  EXPECT_EQ(to_lower_char(U'\u0130'), U"i\u0307");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
}
}  // namespace
