#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvel_widget_text_editor_core::highlight {
/// What a highlighted piece is.
enum class SpanKind : std::uint8_t {
  Keyword,
  Type,
  Function,
  String,
  Number,
  Comment,
  Operator,
  Punctuation,
  Identifier,
  Plain,
};

/// One highlighted piece of one line: columns [start, end) in chars.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  SpanKind kind = SpanKind::Plain;
  friend bool operator==(const Span&, const Span&) = default;
};

/// One gapless, ordered span list per line.
using SpanLines = std::vector<std::vector<Span>>;

/// The lines of a text split at every LF, each without its LF and without a CR right before it.
std::vector<std::string_view> iterate_lines(std::string_view text);
/// Makes a line's spans gapless: gaps become Plain, an earlier span wins over a later one it overlaps.
std::vector<Span> fill_gaps(const std::vector<Span>& spans, std::size_t line_len);
/// One Plain span per line.
SpanLines plain_lines(std::string_view text);
/// Lines [first, first + count) of span lines, clamped to the lines there are.
SpanLines slice_lines(const SpanLines& all, std::size_t first, std::size_t count);
}  // namespace quorvel_widget_text_editor_core::highlight
