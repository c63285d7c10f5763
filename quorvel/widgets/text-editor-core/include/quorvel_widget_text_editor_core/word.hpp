#pragma once

namespace quorvel_widget_text_editor_core {
/// Alphabetic or numeric in the Unicode sense (Alphabetic, Nd, Nl, No), or '_'.
bool is_word_char(char32_t c);
/// Unicode White_Space.
bool is_blank_char(char32_t c);
}  // namespace quorvel_widget_text_editor_core
