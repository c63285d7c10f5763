#include "platform/json/value.hpp"

#include <utility>

namespace platform::json {
// Each number is returned with its own C++ type, and that type decides whether the library tags it
// unsigned, signed or float. Merging these cases would lose the kind.
Value to_value(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Null:
      return nullptr;
    case Node::Kind::Bool:
      return node.boolean;
    case Node::Kind::Unsigned:
      return node.unsigned_value;
    case Node::Kind::Negative:
      return node.negative_value;
    case Node::Kind::Float:
      return node.float_value;
    case Node::Kind::String:
      return node.string;
    case Node::Kind::Array: {
      Value out = Value::array();
      for (const Node& item : node.items) out.push_back(to_value(item));
      return out;
    }
    case Node::Kind::Object: {
      Value out = Value::object();
      // Assigning through operator[] overwrites an earlier entry, which is how the last repeat
      // wins: {"b": 1, "b": 4} ends with 4.
      for (const Member& m : node.members) out[m.key] = to_value(m.value);
      return out;
    }
  }
  return nullptr;
}

Node to_node(const Value& value) {
  Node out;
  switch (value.type()) {
    // These three leave out as it was built, which is a Null node.
    case Value::value_t::null:
    case Value::value_t::discarded:
    case Value::value_t::binary:
      break;
    case Value::value_t::boolean:
      out.kind = Node::Kind::Bool;
      out.boolean = value.get<bool>();
      break;
    case Value::value_t::number_unsigned:
      out.kind = Node::Kind::Unsigned;
      out.unsigned_value = value.get<std::uint64_t>();
      break;
    // A tree built in code, such as Value(0), holds a signed zero. It is turned into Unsigned
    // here, the kind the parser gives for "0".
    case Value::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      if (v >= 0) {
        out.kind = Node::Kind::Unsigned;
        out.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        out.kind = Node::Kind::Negative;
        out.negative_value = v;
      }
      break;
    }
    case Value::value_t::number_float:
      out.kind = Node::Kind::Float;
      out.float_value = value.get<double>();
      break;
    case Value::value_t::string:
      out.kind = Node::Kind::String;
      out.string = value.get_ref<const std::string&>();
      break;
    case Value::value_t::array:
      out.kind = Node::Kind::Array;
      out.items.reserve(value.size());
      for (const Value& item : value) out.items.push_back(to_node(item));
      break;
    case Value::value_t::object:
      out.kind = Node::Kind::Object;
      out.members.reserve(value.size());
      for (const auto& [key, child] : value.items()) out.members.push_back(Member{key, {}, to_node(child)});
      break;
  }
  return out;
}

std::expected<Value, ParseError> parse_value(std::string_view text) {
  auto node = parse(text);
  if (!node) return std::unexpected(node.error());
  return to_value(*node);
}

namespace {
enum class NumberKind { Unsigned, Negative, Float, None };

NumberKind number_kind(const Value& v) {
  switch (v.type()) {
    case Value::value_t::number_unsigned:
      return NumberKind::Unsigned;
    case Value::value_t::number_integer:
      return v.get<std::int64_t>() >= 0 ? NumberKind::Unsigned : NumberKind::Negative;
    case Value::value_t::number_float:
      return NumberKind::Float;
    default:
      return NumberKind::None;
  }
}
}  // namespace

bool same(const Value& a, const Value& b) {
  const NumberKind ka = number_kind(a);
  const NumberKind kb = number_kind(b);
  // Entered if either side is a number, so a number against a string compares a real kind with
  // None and is unequal. With equal kinds, neither can be None below, and the default case is left
  // with floats alone.
  if (ka != NumberKind::None || kb != NumberKind::None) {
    if (ka != kb) return false;
    switch (ka) {
      case NumberKind::Unsigned:
        // A signed value in this branch is known to be non-negative, so reading it as unsigned
        // loses nothing.
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
      case NumberKind::Negative:
        return a.get<std::int64_t>() == b.get<std::int64_t>();
      default:
        return a.get<double>() == b.get<double>();
    }
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::value_t::array: {
      // Must come before the loop, which indexes b with positions taken from a.
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i])) return false;
      }
      return true;
    }
    case Value::value_t::object: {
      if (a.size() != b.size()) return false;
      // Walking both sides in step works because objects sort their keys the same way; equal sizes
      // keep ib in range.
      auto ia = a.begin();
      auto ib = b.begin();
      for (; ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key() || !same(*ia, *ib)) return false;
      }
      return true;
    }
    default:
      // Only null, booleans, strings and other non-numeric scalars get here, so the library's
      // loose number equality plays no part.
      return a == b;
  }
}
}  // namespace platform::json
