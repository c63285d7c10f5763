#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::unicode {
/// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

/// True when `text` is well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool is_valid_utf8(std::string_view text);

/// `text` as well-formed UTF-8: every ill-formed sequence becomes U+FFFD, one for each maximal
/// subpart (the longest start of a well-formed sequence, else one byte), as Unicode recommends.
std::string repair_utf8(std::string_view text);

/// Decodes the code point starting at byte `pos` of valid UTF-8 and advances `pos` past it.
/// Inline: text layout decodes every character of every paragraph it lays out.
inline char32_t decode_at(std::string_view text, std::size_t& pos) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i])); };
  const char32_t b0 = b(0);
  char32_t c;
  if (b0 < 0x80) {
    c = b0;
    pos += 1;
  } else if (b0 < 0xE0) {
    c = ((b0 & 0x1F) << 6) | (b(1) & 0x3F);
    pos += 2;
  } else if (b0 < 0xF0) {
    c = ((b0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    pos += 3;
  } else {
    c = ((b0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    pos += 4;
  }
  return c;
}

/// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

/// The UTF-8 form of a UTF-32 text; nothing when it holds a surrogate or a value above U+10FFFF.
std::optional<std::string> to_utf8(std::u32string_view text);

/// The code points of valid UTF-8.
std::u32string to_utf32(std::string_view text);

/// Number of code points in valid UTF-8.
std::size_t char_count(std::string_view text);
}  // namespace platform::unicode
