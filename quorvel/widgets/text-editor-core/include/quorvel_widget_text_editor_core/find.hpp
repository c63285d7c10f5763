#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel_widget_text_editor_core/buffer/buffer.hpp"
#include "quorvel_widget_text_editor_core/cursor.hpp"
#include "quorvel_widget_text_editor_core/ops.hpp"

namespace quorvel_widget_text_editor_core::find {
/// A plain-text search; without case sensitivity both sides compare in Unicode lower case.
struct FindQuery {
  std::string needle;
  bool case_sensitive = false;
};

/// A match as char offsets [start, end) of the buffer's text.
using Match = std::pair<std::size_t, std::size_t>;
using Found = std::pair<cursor::Pos, cursor::Pos>;

/// Non-overlapping matches in text order; none for an empty needle.
std::vector<Match> all_matches(const buffer::Buffer& b, const FindQuery& q);
/// The first match starting at or after the caret, wrapping to the first of the text.
std::optional<Found> find_next(const buffer::Buffer& b, const FindQuery& q, const cursor::Cursor& c);
/// The last match ending before the caret, wrapping to the last of the text.
std::optional<Found> find_prev(const buffer::Buffer& b, const FindQuery& q, const cursor::Cursor& c);
/// Selects the match `find_next` gives and replaces it.
std::optional<ops::EditDelta> replace_next(buffer::Buffer& b, const FindQuery& q, cursor::Cursor& c,
                                           std::string_view replacement);
/// Replaces every match as one edit; the second value is the number of matches.
std::optional<std::pair<ops::EditDelta, std::size_t>> replace_all(buffer::Buffer& b, const FindQuery& q,
                                                                  cursor::Cursor& c,
                                                                  std::string_view replacement);
}  // namespace quorvel_widget_text_editor_core::find
