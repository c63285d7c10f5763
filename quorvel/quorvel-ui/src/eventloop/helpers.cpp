/*
 * Lays out a text at the given width, passing the whole TextSpec along with its string.
 */
#include "quorvel_ui/detail/eventloop/helpers.hpp"

namespace quorvel_ui::eventloop::helpers {
quorvel_text::Layout build_selectable_layout(quorvel_text::Typesetter& typesetter,
                                             const quorvel_compositor::TextSpec& text, float width) {
  return typesetter.layout_inner(text.text, width, text);
}
}  // namespace quorvel_ui::eventloop::helpers
