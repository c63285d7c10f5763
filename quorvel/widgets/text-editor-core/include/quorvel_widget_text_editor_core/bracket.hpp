#pragma once

#include <optional>
#include <utility>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"
#include "quorvel_widget_text_editor_core/cursor.hpp"

namespace quorvel_widget_text_editor_core::bracket {
/// The bracket at (or else just before) the caret and its partner, by (), [] and {} nesting alone.
std::optional<std::pair<cursor::Pos, cursor::Pos>> find_bracket_pair(const buffer::Buffer& b,
                                                                     const cursor::Cursor& c);
}  // namespace quorvel_widget_text_editor_core::bracket
