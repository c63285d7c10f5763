#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/json/node.hpp"

namespace platform::json {
/// Nesting deeper than this many arrays and objects is refused.
inline constexpr std::size_t kMaxDepth = 128;

/// Why a text is not one JSON value.
struct [[nodiscard]] ParseError {
  std::string message;  ///< e.g. "trailing characters"
  Position pos;
  friend bool operator==(const ParseError&, const ParseError&) = default;
};

/// The message followed by " at line L column C".
std::string to_string(const ParseError& error);

/// Parses one JSON value followed only by white space. Strings must be valid UTF-8 with paired
/// surrogate escapes; a byte-order mark is refused.
[[nodiscard]] std::expected<Node, ParseError> parse(std::string_view text);
}  // namespace platform::json
