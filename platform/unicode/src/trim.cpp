/*
 * Trims white space from both ends of a text and returns a view into the caller's bytes, so
 * nothing is copied and the result lives no longer than they do. Valid UTF-8 is decoded and tested
 * by code point, other bytes one by one.
 */
#include "platform/unicode/properties.hpp"
#include "platform/unicode/utf8.hpp"

namespace platform::unicode {
std::string_view trim(std::string_view text) {
  if (!is_valid_utf8(text)) {
    // Only the ASCII blanks can be told apart in bytes that are not UTF-8.
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
  }
  std::size_t begin = 0;
  std::size_t end = 0;
  bool found = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = decode_at(text, pos);
    if (is_white_space(c)) continue;
    if (!found) begin = at;
    found = true;
    // Moves past each character that is not white space, so it ends up after the last one: \" a b
    // \" gives begin 1 and end 4, and the inner blank stays.
    end = pos;
  }
  return found ? text.substr(begin, end - begin) : std::string_view{};
}
}  // namespace platform::unicode
