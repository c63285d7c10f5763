#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vector/color.hpp"
#include "quorvel_text/run_brush.hpp"
#include "quorvel_text/text_style.hpp"

namespace quorvel_compositor {
using Color = platform::vector::Color;

/// A coloured byte range [start, end) of a node's text.
struct TextRun {
  std::size_t start = 0;
  std::size_t end = 0;
  Color color;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

using quorvel_text::TextAlign;
struct TextSpec;

/// The measuring inputs of a node's text: its style, the text, its styled spans and whether it
/// wraps (everything of a `TextSpec` but the colour and the coloured runs). Without a size, and
/// centred unless said otherwise.
struct TextMeasure : quorvel_text::TextStyle {
  TextMeasure() {
    size = 0;
    align = TextAlign::Centre;
  }

  std::string text;
  std::optional<std::vector<quorvel_text::TextSpan>> spans;
  /// Laid out without a maximum width: one line per hard break.
  bool no_wrap = false;

  /// The measuring copy of a node's text.
  static TextMeasure of(const TextSpec& text);
};

/// The text a node draws inside its rectangle. A text with coloured runs is laid out on one
/// unwrapped line and never measured; the node must then be sized by its style. With
/// `TextAlign::Centre` the text block is also centred vertically in the node, unless it has runs.
struct TextSpec : TextMeasure {
  std::optional<std::vector<TextRun>> runs;
  Color color;

  /// A deep copy: every string, run list and span list is duplicated.
  TextSpec clone() const { return *this; }
};

inline TextMeasure TextMeasure::of(const TextSpec& text) { return static_cast<const TextMeasure&>(text); }
}  // namespace quorvel_compositor
