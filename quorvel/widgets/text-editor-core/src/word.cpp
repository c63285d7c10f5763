/*
 * Sorts single characters into word characters, meaning Unicode alphanumerics plus the underscore,
 * and Unicode white space.
 */
#include "quorvel_widget_text_editor_core/word.hpp"

#include "platform/unicode/properties.hpp"

namespace quorvel_widget_text_editor_core {
bool is_word_char(char32_t c) { return c == U'_' || platform::unicode::is_alphanumeric(c); }
bool is_blank_char(char32_t c) { return platform::unicode::is_white_space(c); }
}  // namespace quorvel_widget_text_editor_core
