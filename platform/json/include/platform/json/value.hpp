#pragma once

#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json/node.hpp"
#include "platform/json/parser.hpp"

namespace platform::json {
/// The value tree: objects keep their keys in ascending byte order.
using Value = nlohmann::json;
/// A tree whose objects keep the order in which keys were inserted.
using OrderedValue = nlohmann::ordered_json;

/// Folds a parsed value into a tree; of a repeated key the last occurrence wins.
Value to_value(const Node& node);
/// The parsed form of a tree, without positions.
Node to_node(const Value& value);
/// Parses text straight into a tree.
[[nodiscard]] std::expected<Value, ParseError> parse_value(std::string_view text);

/// Equality that tells number kinds apart: 1 and 1.0 differ, two floats compare as doubles.
bool same(const Value& a, const Value& b);
}  // namespace platform::json
