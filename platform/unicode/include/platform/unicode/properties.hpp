#pragma once

#include <string>
#include <string_view>

namespace platform::unicode {
/// Unicode White_Space.
bool is_white_space(char32_t c);
/// Unicode Alphabetic.
bool is_alphabetic(char32_t c);
/// General category Nd, Nl or No.
bool is_numeric(char32_t c);
/// Unicode Uppercase.
bool is_uppercase(char32_t c);
/// Alphabetic or numeric.
bool is_alphanumeric(char32_t c);

/// The text without White_Space at either end; bytes that are not UTF-8 lose only ASCII blanks.
std::string_view trim(std::string_view text);

/// Full lowercase mapping of one code point in the root locale (U+0130 gives two code points).
std::u32string to_lower_char(char32_t c);

/// Lowercase of a whole valid UTF-8 text in the root locale (final sigma handled).
std::string to_lower(std::string_view text);
/// Uppercase of a whole valid UTF-8 text in the root locale.
std::string to_upper(std::string_view text);
}  // namespace platform::unicode
