#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/json/node.hpp"
#include "platform/json/value.hpp"

namespace nuro_config {
using Json = platform::json::Value;

/// One step from a value to a value inside it: an object key or an array index.
using PathSegment = std::variant<std::string, std::size_t>;

/// Why a settings record could not be read. Read from text, the error carries the position of the
/// value at fault; read from a value tree, it carries none.
struct [[nodiscard]] DecodeError {
  std::string message;  ///< e.g. "invalid type: string \"24\", expected u32"
  std::optional<platform::json::Position> pos;
  std::vector<PathSegment> path;  ///< where the value at fault stands, from the record's top
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

/// The message, then " at line L column C" when the error has a position.
std::string to_string(const DecodeError& error);

/// The path as text, e.g. "ai.ias[0].model".
std::string path_text(const std::vector<PathSegment>& path);

/// Reads a settings record from a value tree (the layered load's path).
template <class R>
[[nodiscard]] std::expected<R, DecodeError> from_value(const Json& value);

/// Reads a settings record straight from JSON text: repeated keys are errors, and only white space
/// may follow the record.
template <class R>
[[nodiscard]] std::expected<R, DecodeError> from_text(std::string_view text);
}  // namespace nuro_config

template <>
struct fmt::formatter<nuro_config::DecodeError> : fmt::formatter<std::string_view> {
  auto format(const nuro_config::DecodeError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(nuro_config::to_string(e), ctx);
  }
};
