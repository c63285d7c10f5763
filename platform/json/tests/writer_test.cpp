/*
 * Checks the exact text the writer produces: number notation, indentation and escapes, replacement
 * of broken UTF-8, and key order for both tree types. Expected strings are compared whole, so any
 * change in spacing or digits fails.
 */
#include "platform/json/writer.hpp"

#include "platform/json/parser.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {
using platform::json::format_double;
using platform::json::OrderedValue;
using platform::json::pretty;
using platform::json::Value;

// Cases sit on both sides of the switch in notation: 9999999999999998.0 is the last double below
// 1e16 and stays fixed, while 1e16 gets an exponent. At the low end 1e-5 is still fixed.
TEST(JsonWriter, formats_doubles_in_shortest_round_trip_form) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {24.0, "24.0"},
      {0.1, "0.1"},
      {1.5e15, "1500000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.25e17, "1.25e17"},
      {1e-5, "0.00001"},
      {1e-7, "1e-7"},
      {-2.5e-9, "-2.5e-9"},
      {1710000000.123, "1710000000.123"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_double(c.value), c.text);
  }
}

TEST(JsonWriter, pretty_form_has_two_space_indent_and_no_trailing_newline) {
  Value v = Value::object();
  // Inserted before "a" but expected after it, because Value sorts its keys.
  v["b"] = Value::array({1, -2, 0.5});
  v["a"] = Value::object();
  v["c"] = Value::array();
  // Mixes a control character without a short escape, a quote, a two-byte character that must stay
  // raw, and a line break with a short escape.
  v["d"] = "x\x01y\"/é\n";
  v["e"] = Value::object({{"z", true}, {"y", nullptr}});
  EXPECT_EQ(pretty(v),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    -2,\n"
            "    0.5\n"
            "  ],\n"
            "  \"c\": [],\n"
            "  \"d\": \"x\\u0001y\\\"/é\\n\",\n"
            "  \"e\": {\n"
            "    \"y\": null,\n"
            "    \"z\": true\n"
            "  }\n"
            "}");
  EXPECT_EQ(pretty(Value::object()), "{}");
}

TEST(JsonWriter, bytes_that_are_not_utf8_are_replaced_so_the_text_reads_back) {
  Value v = Value::object();
  // C3 announces two bytes but '(' cannot continue it, so only C3 is replaced. The encoded
  // surrogate ED A0 80 gives three replacements, and the valid four-byte character at the end is
  // kept.
  v["k\xff"] = "a\xc3(\xed\xa0\x80z\xf0\x9f\x98\x80";
  const std::string text = pretty(v);
  EXPECT_EQ(
      text,
      "{\n  \"k\xef\xbf\xbd\": \"a\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz\xf0\x9f\x98\x80\"\n}");
  EXPECT_TRUE(platform::json::parse(text).has_value());
}

TEST(JsonWriter, ordered_tree_keeps_insertion_order) {
  OrderedValue v = OrderedValue::object();
  v["z"] = 1.0;
  v["a"] = nullptr;
  // "z" stays ahead of "a", where a Value would have swapped them.
  EXPECT_EQ(pretty(v), "{\n  \"z\": 1.0,\n  \"a\": null\n}");
}
}  // namespace
