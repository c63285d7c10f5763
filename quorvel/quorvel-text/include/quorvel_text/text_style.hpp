#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel_text {
/// Where the lines of a paragraph sit in its width.
enum class TextAlign : std::uint8_t { Start = 0, Centre = 1, End = 2, Justify = 3 };

/// Everything but the text that a plain layout depends on, given its wrap width: the record a
/// node's text, its measuring copy and a measuring request share, passed whole to the typesetter.
struct TextStyle {
  /// At most this many lines (absent or 0: no limit); only `layout_clamped` cuts.
  std::optional<std::uint64_t> max_lines;
  /// Font feature and variation settings as source strings; empty means none.
  std::string features;
  std::string variations;
  /// None: the typesetter's default sans-serif.
  std::optional<std::string> family;
  float size = 16;
  float weight = 400;
  /// Relative to the size.
  float line_height = 1.2f;
  /// Extra pixels between letters and between words.
  float letter_spacing = 0;
  float word_spacing = 0;
  /// Font width in percent of normal.
  float width = 100;
  bool italic = false;
  /// When `max_lines` cuts the text, it ends in "…".
  bool ellipsis = false;
  bool underline = false;
  bool strikethrough = false;
  /// Lines may break inside words.
  bool overflow_anywhere = false;
  TextAlign align = TextAlign::Start;

  std::optional<std::string_view> family_name() const {
    return family ? std::optional<std::string_view>(*family) : std::nullopt;
  }
};
}  // namespace quorvel_text
