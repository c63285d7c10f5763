/*
 * Checks the step from text to tree, the kind-aware equality and the way back through Node. Most
 * cases start from parse_value(), so they cover the parser and to_value() together.
 */
#include "platform/json/value.hpp"

#include <gtest/gtest.h>

namespace {
using platform::json::parse_value;
using platform::json::same;
using platform::json::Value;

TEST(JsonValue, last_repeated_key_wins_and_keys_are_byte_ordered) {
  // Order goes by byte value: 'B' is 0x42, 'a' is 0x61, and "é" starts with 0xC3, behind all ASCII
  // keys.
  const auto v = parse_value(R"({"b": 1, "B": 2, "a": 3, "b": 4, "é": 5})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->dump(), R"({"B":2,"a":3,"b":4,"é":5})");
}

// The nested pair with 2 and 2.0 shows that kinds are compared inside containers too, not just at
// the root.
TEST(JsonValue, equality_tells_number_kinds_apart) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"-1", "-1", true},
      {"-1", "-1.0", false},
      {"[1, {\"a\": 2}]", "[1, {\"a\": 2}]", true},
      {"[1, {\"a\": 2}]", "[1, {\"a\": 2.0}]", false},
      {"[1]", "[1, 1]", false},
      {"{\"a\": null}", "{\"b\": null}", false},
      {"\"1\"", "1", false},
      {"true", "true", true},
      {"null", "false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(same(*parse_value(c.a), *parse_value(c.b)), c.equal);
  }
  // A signed zero built in code equals the parsed unsigned zero.
  EXPECT_TRUE(same(Value(0), *parse_value("0")));
  EXPECT_FALSE(Value(1) != Value(1.0));  // the library's own equality, which must not be used
}

TEST(JsonValue, node_round_trip_keeps_kinds) {
  const auto v = parse_value(R"({"a": [1, -2, 3.5, "x", null, false], "b": {}})");
  ASSERT_TRUE(v.has_value());
  // Compared with same(), since plain equality would miss an integer that came back as a float.
  EXPECT_TRUE(same(platform::json::to_value(platform::json::to_node(*v)), *v));
}
}  // namespace
