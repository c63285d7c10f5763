#pragma once

#include <cstddef>
#include <string_view>

#include "platform/rope/rope.hpp"

// Counting helpers over UTF-8 chunks. A CR at the very end of a chunk counts as a lone CR: the rope never
// lets a CR LF straddle two chunks, so that reading is always right.
namespace platform::rope::detail {
constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

TextInfo info_of(std::string_view text);
std::size_t count_chars(std::string_view text);
std::size_t count_breaks(std::string_view text);

/// Byte offset of char `c` of `text` (c ≤ its char count).
std::size_t byte_of_char(std::string_view text, std::size_t c);

/// Breaks of text[0, byte); a CR at byte − 1 followed by an LF at byte is not yet a break.
std::size_t breaks_before(std::string_view text, std::size_t byte);

/// Byte and char offsets just after the r-th break of `text` (1 ≤ r ≤ its break count).
struct Offsets {
  std::size_t byte = 0;
  std::size_t chars = 0;
};
Offsets after_break(std::string_view text, std::size_t r);

/// Whether two adjacent pieces form a CR LF across their seam.
inline bool crlf_seam(std::string_view left, std::string_view right) {
  return !left.empty() && !right.empty() && left.back() == '\r' && right.front() == '\n';
}
}  // namespace platform::rope::detail
