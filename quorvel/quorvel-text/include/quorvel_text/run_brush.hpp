#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel_text {
/// The colour of one run of a brushed layout: sRGB red, green, blue, alpha, straight alpha.
struct RunBrush {
  std::array<float, 4> color{0, 0, 0, 1};
  bool operator==(const RunBrush&) const = default;
};

/// A style override over bytes [start, end) of a text; absent fields inherit.
struct TextSpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<float> size{};
  std::optional<float> weight{};
  std::optional<bool> italic{};
  std::optional<std::string> family{};
  std::optional<RunBrush> brush{};
  std::optional<bool> underline{};
  std::optional<bool> strikethrough{};
};

/// A colour over bytes [start, end) of a text, for layouts with coloured runs.
struct ColoredRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  RunBrush brush;
};
}  // namespace quorvel_text
