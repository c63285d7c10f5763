/*
 * Checks the parser through its public functions: the shape and positions of the tree, the choice
 * of number kind, escape decoding, the exact message and position of each error, and the depth
 * limit. The tables of cases pin error wording and columns, so changing where the parser's cursor
 * stands at a failure shows up here.
 */
#include "platform/json/parser.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {
using platform::json::Node;
using platform::json::parse;
using platform::json::Position;

// The repeated key "b" must stay as two members, in text order; folding repeats is the job of
// to_value().
TEST(JsonParser, keeps_members_in_order_with_repeats_and_positions) {
  const auto node = parse("{\n  \"b\": 1,\n  \"a\": [true, null],\n  \"b\": \"x\"\n}");
  ASSERT_TRUE(node.has_value());
  ASSERT_EQ(node->kind, Node::Kind::Object);
  ASSERT_EQ(node->members.size(), 3u);
  EXPECT_EQ(node->members[0].key, "b");
  EXPECT_EQ(node->members[1].key, "a");
  EXPECT_EQ(node->members[2].key, "b");
  // The fourth line is two spaces, then "b": "x". The key's quote is byte 3 and the value's quote
  // byte 8.
  EXPECT_EQ(node->members[2].key_pos, (Position{4, 3}));
  EXPECT_EQ(node->members[2].value.pos, (Position{4, 8}));
  // On the third line the bracket is byte 8 and true fills 9 to 12, so after the comma and space
  // null starts at 15.
  EXPECT_EQ(node->members[1].value.items[1].pos, (Position{3, 15}));
}

// The long integers sit on the edges of the 64-bit types: the largest unsigned value stays an
// integer, while one more, or one below the smallest signed value, becomes a float. "1e-400" is
// too small for a double, yet parses as a Float.
TEST(JsonParser, tells_number_kinds_apart) {
  const struct {
    std::string text;
    Node::Kind kind;
  } cases[] = {
      {"0", Node::Kind::Unsigned},
      {"18446744073709551615", Node::Kind::Unsigned},
      {"18446744073709551616", Node::Kind::Float},
      {"-1", Node::Kind::Negative},
      {"-0", Node::Kind::Unsigned},
      {"24.0", Node::Kind::Float},
      {"1e2", Node::Kind::Float},
      {"-9223372036854775809", Node::Kind::Float},
      {"1e-400", Node::Kind::Float},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto node = parse(c.text);
    ASSERT_TRUE(node.has_value()) << node.error().message;
    EXPECT_EQ(node->kind, c.kind);
  }
  EXPECT_EQ(parse("-7")->negative_value, -7);
  EXPECT_EQ(parse("2.5")->float_value, 2.5);
}

TEST(JsonParser, decodes_escapes_and_surrogate_pairs) {
  // The raw literal passes the backslashes through to the parser instead of letting the compiler
  // decode them.
  const auto node = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(node.has_value());
  // U+00E9 becomes the bytes C3 A9, and the surrogate pair joins into the single character
  // U+1F600, four bytes long, rather than two of three bytes.
  EXPECT_EQ(node->string, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

// Positions follow the cursor, not always the start of the bad token: "01" fails at column 2,
// behind the zero, while "1e999" is reported at the start of the number.
TEST(JsonParser, rejects_malformed_text_with_its_position) {
  const struct {
    std::string text;
    std::string message;
    Position pos;
  } cases[] = {
      {"", "EOF while parsing a value", {1, 1}},
      {"\xef\xbb\xbf{}", "expected value", {1, 1}},
      {"{} x", "trailing characters", {1, 4}},
      {"[1,\n 2,]", "trailing comma", {2, 4}},
      {"{\"a\" 1}", "expected `:`", {1, 6}},
      {"{1: 2}", "key must be a string", {1, 2}},
      {"[1 2]", "expected `,` or `]`", {1, 4}},
      {"01", "invalid number", {1, 2}},
      {"1.", "invalid number", {1, 3}},
      {"1e999", "number out of range", {1, 1}},
      {"\"\\ud800\"", "lone leading surrogate in hex escape", {1, 8}},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape", {1, 8}},
      {"\"\\x\"", "invalid escape", {1, 4}},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", {1, 3}},
      {"\"ab\xc0\xaf\"", "invalid unicode code point", {1, 4}},
      {"\"\xed\xa0\x80\"", "invalid unicode code point", {1, 2}},
      {"[tru]", "expected value", {1, 2}},
      {"\"abc", "EOF while parsing a string", {1, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto node = parse(c.text);
    ASSERT_FALSE(node.has_value());
    EXPECT_EQ(node.error().message, c.message);
    EXPECT_EQ(node.error().pos, c.pos);
  }
}

TEST(JsonParser, limits_nesting_depth) {
  // Exactly kMaxDepth arrays must pass, and one more must fail, which pins the comparison in
  // array() as "greater than".
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  const auto node = parse(deep);
  ASSERT_FALSE(node.has_value());
  EXPECT_EQ(node.error().message, "recursion limit exceeded");
  const std::string hostile(100000, '{');
  EXPECT_FALSE(parse(hostile).has_value());
}

TEST(JsonParser, error_text_names_line_and_column) {
  const auto node = parse("{\n}\n,");
  ASSERT_FALSE(node.has_value());
  EXPECT_EQ(to_string(node.error()), "trailing characters at line 3 column 1");
}
}  // namespace
