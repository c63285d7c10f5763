#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vector/color.hpp"
#include "quorvel_text/run_brush.hpp"

namespace quorvel_compositor {
using Color = platform::vector::Color;

/// A coloured byte range [start, end) of a node's text.
struct TextRun {
  std::size_t start = 0;
  std::size_t end = 0;
  Color color;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

/// The text a node draws inside its rectangle. A text with coloured runs is laid out on one
/// unwrapped line and never measured; the node must then be sized by its style.
struct TextSpec {
  std::optional<std::uint64_t> max_lines;
  std::string text;
  /// Font feature and variation settings as source strings; empty means none.
  std::string features;
  std::string variations;
  /// None: the typesetter's default sans-serif.
  std::optional<std::string> family;
  std::optional<std::vector<TextRun>> runs;
  std::optional<std::vector<quorvel_text::TextSpan>> spans;
  Color color;
  float size = 0;
  float weight = 400;
  float line_height = 1.2f;
  float letter_spacing = 0;
  float word_spacing = 0;
  /// Font width in percent of normal.
  float width = 100;
  bool italic = false;
  /// When `max_lines` cuts the text, it ends in "…".
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  /// Laid out without a maximum width: one line per hard break.
  bool no_wrap = false;
  /// Lines may break inside words.
  bool overflow_anywhere = false;
  /// 0 start, 1 centre, 2 end, 3 justify.
  std::uint8_t align = 1;

  /// A deep copy: every string, run list and span list is duplicated.
  TextSpec clone() const { return *this; }
};
}  // namespace quorvel_compositor
