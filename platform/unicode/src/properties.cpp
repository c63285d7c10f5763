/*
 * Answers character property questions and maps case through ICU. The property functions pass a
 * code point straight to ICU, while the case functions share one path: UTF-8 to UTF-32, then to
 * the UTF-16 that ICU works on, through map_case and back again. No state is kept between calls.
 */
#include "platform/unicode/properties.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/unicode/utf8.hpp"

namespace platform::unicode {
namespace {
using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string to_utf16(std::u32string_view text) {
  std::u16string out;
  for (const char32_t c : text) {
    if (c >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its top bits, 0x3D, give the unit D83D and its low ten
      // bits, 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u32string from_utf16(std::u16string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    // A high surrogate in last place has no partner to read, so it is passed on alone and to_utf8
    // later refuses it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u32string map_case(std::u32string_view text, CaseFn fn) {
  const std::u16string in = to_utf16(text);
  // Case mapping can lengthen a text, as ß becomes SS, so the buffer starts with three units for
  // each input unit and a few spare.
  std::vector<UChar> out(in.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = fn(out.data(), static_cast<int32_t>(out.size()), reinterpret_cast<const UChar*>(in.data()),
                 static_cast<int32_t>(in.size()), "", &status);
  // On overflow ICU still returns the length it needs, so a second call with exactly that much
  // room is enough. The status must be reset first, since ICU functions do nothing when handed a
  // failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(n));
    status = U_ZERO_ERROR;
    n = fn(out.data(), n, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), "",
           &status);
  }
  // A failed mapping gives the text back unchanged instead of an error.
  if (U_FAILURE(status)) return std::u32string(text);
  return from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(out.data()), static_cast<std::size_t>(n)));
}
}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }
bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }
bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }
bool is_numeric(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// Mapped as a text of one character, so rules that look at neighbours see none: a lone capital
// sigma becomes σ, not the final ς.
std::u32string to_lower_char(char32_t c) { return map_case(std::u32string_view(&c, 1), u_strToLower); }

std::string to_lower(std::string_view text) {
  return to_utf8(map_case(to_utf32(text), u_strToLower)).value_or(std::string(text));
}
std::string to_upper(std::string_view text) {
  return to_utf8(map_case(to_utf32(text), u_strToUpper)).value_or(std::string(text));
}
}  // namespace platform::unicode
