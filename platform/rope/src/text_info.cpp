/*
 * Counts the chars and breaks of one UTF-8 chunk and turns char or break numbers into offsets by
 * scanning the chunk from its start.
 */
#include "text_info.hpp"

namespace platform::rope::detail {
namespace {
// Length in bytes of the break starting at i, or 0. A CR followed by LF is a two-byte break.
std::size_t break_len(std::string_view t, std::size_t i) {
  const auto b = static_cast<unsigned char>(t[i]);
  switch (b) {
    case '\n':
    case 0x0B:
    case 0x0C:
      return 1;
    case '\r':
      return i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
    // NEL is C2 85 in UTF-8; other chars led by C2 give 0.
    case 0xC2:
      return i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85 ? 2 : 0;
    case 0xE2:
      // LS and PS are E2 80 A8 and E2 80 A9.
      if (i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80) {
        const auto c = static_cast<unsigned char>(t[i + 2]);
        return c == 0xA8 || c == 0xA9 ? 3 : 0;
      }
      return 0;
    default:
      return 0;
  }
}

// A cheap filter ahead of break_len. Each first byte that break_len accepts must be listed here,
// or the scans would step over that break.
bool may_start_break(unsigned char b) {
  return b == '\n' || b == '\r' || b == 0x0B || b == 0x0C || b == 0xC2 || b == 0xE2;
}
}  // namespace

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (const char ch : text) n += is_continuation(static_cast<unsigned char>(ch)) ? 0U : 1U;
  return n;
}

std::size_t count_breaks(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (!may_start_break(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t len = break_len(text, i);
    if (len == 0) {
      ++i;
      continue;
    }
    ++n;
    i += len;
  }
  return n;
}

TextInfo info_of(std::string_view text) {
  return {.bytes = text.size(), .chars = count_chars(text), .breaks = count_breaks(text)};
}

// With c equal to the char count the loop runs out and gives text.size(). In "éa", char 1 is at
// byte 2, as the continuation byte is not counted.
std::size_t byte_of_char(std::string_view text, std::size_t c) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) {
      if (c == 0) return i;
      --c;
    }
  }
  return i;
}

std::size_t breaks_before(std::string_view text, std::size_t byte) {
  std::size_t n = count_breaks(text.substr(0, byte));
  // The prefix ends in what looks like a lone CR: "ab\r\ncd" up to byte 3 counts 1, which is taken
  // back to 0.
  if (byte > 0 && byte < text.size() && text[byte - 1] == '\r' && text[byte] == '\n') --n;
  return n;
}

Offsets after_break(std::string_view text, std::size_t r) {
  // Find the break by its lead bytes alone, then count the chars before it in one tight pass.
  std::size_t i = 0;
  while (i < text.size()) {
    if (!may_start_break(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    const std::size_t len = break_len(text, i);
    i += len == 0 ? 1 : len;
    // r must be at least 1, or the decrement wraps. In "a\r\nb\n" with r = 2, the scan passes the
    // pair to byte 3 and stops at byte 5.
    if (len > 0 && --r == 0) break;
  }
  return {.byte = i, .chars = count_chars(text.substr(0, i))};
}
}  // namespace platform::rope::detail
