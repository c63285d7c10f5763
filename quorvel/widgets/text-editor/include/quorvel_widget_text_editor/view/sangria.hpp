#pragma once

#include <cstddef>

#include "quorvel_widget_text_editor/state/editor_state.hpp"

namespace quorvel_widget_text_editor::view {
/// Indentation in columns to show guides for: the line's own, or a blank line's nearest non-blank line
/// above (looking back at most 64 lines); 0 when there is none.
std::size_t sangria_efectiva(const state::EditorState& state, std::size_t linea);
}  // namespace quorvel_widget_text_editor::view
