#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"
#include "quorvel_widget_text_editor_core/highlight/span.hpp"

// Column scanning helpers shared by the hand-written tokenizers.
namespace quorvel_widget_text_editor_core::sintaxis::scan {
using highlight::Span;
using highlight::SpanKind;
using Line = std::u32string_view;

inline bool ws(char32_t c) { return platform::unicode::is_white_space(c); }
inline bool alpha(char32_t c) { return platform::unicode::is_alphabetic(c); }
inline bool alnum(char32_t c) { return platform::unicode::is_alphanumeric(c); }
inline bool ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool hex_digit(char32_t c) {
  return ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
inline bool one_of(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

/// End (exclusive) of the one-line string opened at `i`: through the next unescaped same quote, or the line
/// end.
inline std::size_t string_end(Line line, std::size_t i) {
  std::size_t e = i + 1;
  while (e < line.size() && line[e] != line[i]) e += line[e] == U'\\' ? 2U : 1U;
  return std::min(e + 1, line.size());
}

template <class Pred>
std::size_t run(Line line, std::size_t i, Pred pred) {
  while (i < line.size() && pred(line[i])) ++i;
  return i;
}

inline std::size_t first_non_blank(Line line) { return run(line, 0, ws); }

/// Column of `needle` at or after `from`.
inline std::size_t find(Line line, std::size_t from, std::u32string_view needle) {
  return from > line.size() ? std::u32string_view::npos : line.find(needle, from);
}

/// Applies `tokenize_line` to every line's chars and fills the gaps.
template <class F>
highlight::SpanLines by_line(std::string_view text, F&& tokenize_line) {
  highlight::SpanLines out;
  for (const std::string_view l : highlight::iterate_lines(text)) {
    const std::u32string chars = platform::unicode::to_utf32(l);
    std::vector<Span> spans;
    tokenize_line(Line(chars), spans);
    out.push_back(highlight::fill_gaps(spans, chars.size()));
  }
  return out;
}
}  // namespace quorvel_widget_text_editor_core::sintaxis::scan
