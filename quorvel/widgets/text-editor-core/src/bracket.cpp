/*
 * Finds the bracket beside the caret and scans the buffer char by char for its partner. The caret
 * becomes a clamped offset, kind_of picks the scan direction, partner_of counts nesting, and
 * pos_of turns both offsets back into positions. Brackets inside strings or comments count like
 * the rest.
 */
#include "quorvel_widget_text_editor_core/bracket.hpp"

namespace quorvel_widget_text_editor_core::bracket {
namespace {
struct Kind {
  char32_t self = 0;
  char32_t partner = 0;
  bool opening = false;
};

std::optional<Kind> kind_of(std::optional<char32_t> c) {
  if (!c) return std::nullopt;
  switch (*c) {
    case U'(':
      return Kind{U'(', U')', true};
    case U'[':
      return Kind{U'[', U']', true};
    case U'{':
      return Kind{U'{', U'}', true};
    case U')':
      return Kind{U')', U'(', false};
    case U']':
      return Kind{U']', U'[', false};
    case U'}':
      return Kind{U'}', U'{', false};
    default:
      return std::nullopt;
  }
}

// Only k's own two chars change the depth: in "(])" from offset 0 the ']' is passed over and the
// result is 2.
std::optional<std::size_t> partner_of(const buffer::Buffer& b, std::size_t q, const Kind& k) {
  std::size_t depth = 1;
  const auto step = [&](std::size_t i) -> bool {
    const char32_t c = *b.char_at(i);
    if (c == k.self) ++depth;
    if (c == k.partner) return --depth == 0;
    return false;
  };
  if (k.opening) {
    for (std::size_t i = q + 1; i < b.len_chars(); ++i) {
      if (step(i)) return i;
    }
  } else {
    // The test compares i before decrementing it, so the scan starts at q - 1 and still visits 0.
    for (std::size_t i = q; i-- > 0;) {
      if (step(i)) return i;
    }
  }
  return std::nullopt;
}

cursor::Pos pos_of(const buffer::Buffer& b, std::size_t o) {
  const auto [line, col] = b.offset_to_pos(o);
  return {line, col};
}
}  // namespace

std::optional<std::pair<cursor::Pos, cursor::Pos>> find_bracket_pair(const buffer::Buffer& b,
                                                                     const cursor::Cursor& c) {
  const std::size_t o = b.pos_to_offset(c.line, c.col);
  if (const auto k = kind_of(b.char_at(o))) {
    if (!k->opening && o == 0) return std::nullopt;
    if (const auto p = partner_of(b, o, *k)) return std::pair{pos_of(b, o), pos_of(b, *p)};
  }
  // Also reached when the bracket at the caret has no partner: in "()(" with the caret at 2, this
  // pairs 1 with 0.
  if (o > 0) {
    if (const auto k = kind_of(b.char_at(o - 1))) {
      if (const auto p = partner_of(b, o - 1, *k)) return std::pair{pos_of(b, o - 1), pos_of(b, *p)};
    }
  }
  return std::nullopt;
}
}  // namespace quorvel_widget_text_editor_core::bracket
