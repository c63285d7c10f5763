#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/vector/geom/bez_path.hpp"

namespace platform::vector::geom {
enum class SvgPathErrorKind { ExpectedCommand, ExpectedNumber, ExpectedFlag, MissingMoveTo };

/// Why path data was refused; `offset` is the byte at which reading stopped.
struct [[nodiscard]] SvgPathError {
  SvgPathErrorKind kind = SvgPathErrorKind::ExpectedCommand;
  std::size_t offset = 0;
  friend bool operator==(const SvgPathError&, const SvgPathError&) = default;
};

std::string to_string(const SvgPathError& error);

/// Parses SVG path data (M L H V C S Q T A Z, absolute and relative). Arcs become cubics of at most
/// 90 degrees each. Any error refuses the whole text.
[[nodiscard]] std::expected<BezPath, SvgPathError> parse_svg_path(std::string_view text);
}  // namespace platform::vector::geom
