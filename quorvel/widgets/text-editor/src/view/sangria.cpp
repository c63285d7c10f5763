/*
 * Finds the indent in force at a line: its own, or that of the nearest line above that has one, up
 * to 64 lines back.
 */
#include "quorvel_widget_text_editor/view/sangria.hpp"

#include "quorvel_widget_text_editor_core/plegado.hpp"

namespace quorvel_widget_text_editor::view {
std::size_t sangria_efectiva(const state::EditorState& state, std::size_t linea) {
  const std::size_t stop = linea > 64 ? linea - 64 : 0;
  for (std::size_t l = linea;; --l) {
    if (const auto width = quorvel_widget_text_editor_core::plegado::sangria(state.buffer.line(l)))
      return *width;
    // Tested before --l, so l cannot wrap below zero.
    if (l == stop) return 0;
  }
}
}  // namespace quorvel_widget_text_editor::view
