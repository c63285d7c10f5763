#include "quorvel_ui/detail/eventloop/helpers.hpp"

namespace quorvel_ui::eventloop::helpers {
quorvel_text::Layout build_selectable_layout(quorvel_text::Typesetter& typesetter,
                                             const quorvel_compositor::TextSpec& text, float width) {
  const std::optional<std::string_view> family =
      text.family ? std::optional<std::string_view>(*text.family) : std::nullopt;
  return typesetter.layout_inner(text.text, text.size, width, text.align, text.line_height, text.italic, family,
                                 text.weight, text.underline, text.strikethrough, text.letter_spacing,
                                 text.word_spacing, text.overflow_anywhere, text.features, text.variations,
                                 text.width);
}
}  // namespace quorvel_ui::eventloop::helpers
