#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::json {
/// Where a value starts in its text: line and column are 1-based, the column counts bytes.
/// A value that did not come from text has line 0.
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Member;

/// One parsed JSON value with its position. Objects keep their members in text order, repeated keys
/// included; integers keep their kind (non-negative or negative) apart from floats.
struct Node {
  enum class Kind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;  ///< below zero
  double float_value = 0;
  std::string string;
  std::vector<Node> items;
  std::vector<Member> members;
  Position pos;
};

struct Member {
  std::string key;
  Position key_pos;
  Node value;
};
}  // namespace platform::json
