#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel_wire_escena::texto {
/// A styled byte range [start, end) of a text in flat form; absent fields inherit.
struct RangoWire {
  std::optional<std::string> family;
  std::optional<float> size;
  std::optional<float> weight;
  std::optional<bool> italic;
  std::optional<bool> underline;
  std::optional<bool> strikethrough;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
}  // namespace quorvel_wire_escena::texto
