#pragma once

#include <unicode/uchar.h>

#include <cstdint>

namespace platform::textlayout::engine {
constexpr std::uint32_t bidi_bit(UCharDirection d) { return std::uint32_t{1} << d; }
static_assert(U_CHAR_DIRECTION_COUNT <= 32);

/// Levels of a text that the set of its bidi classes settles without running the algorithm.
enum class PlainLevels : std::uint8_t {
  /// Every level 0: nothing right to left, no number that could sit in such text, no embedding.
  LeftToRight,
  /// Every level 1 in one right-to-left paragraph: right-to-left letters, and besides them only
  /// neutrals, separators and marks, which resolve to the direction around them (W1, W6, N1).
  RightToLeft,
  /// Anything else: ICU's bidi algorithm decides.
  Mixed,
};

/// `classes`: the bidi_bit of every code point of the text, or-ed together.
constexpr PlainLevels plain_levels(std::uint32_t classes) {
  constexpr std::uint32_t explicit_formatting =
      bidi_bit(U_LEFT_TO_RIGHT_EMBEDDING) | bidi_bit(U_LEFT_TO_RIGHT_OVERRIDE) |
      bidi_bit(U_RIGHT_TO_LEFT_EMBEDDING) | bidi_bit(U_RIGHT_TO_LEFT_OVERRIDE) | bidi_bit(U_POP_DIRECTIONAL_FORMAT) |
      bidi_bit(U_LEFT_TO_RIGHT_ISOLATE) | bidi_bit(U_RIGHT_TO_LEFT_ISOLATE) | bidi_bit(U_FIRST_STRONG_ISOLATE) |
      bidi_bit(U_POP_DIRECTIONAL_ISOLATE);
  constexpr std::uint32_t right_to_left = bidi_bit(U_RIGHT_TO_LEFT) | bidi_bit(U_RIGHT_TO_LEFT_ARABIC);
  if ((classes & (right_to_left | bidi_bit(U_ARABIC_NUMBER) | explicit_formatting)) == 0) {
    return PlainLevels::LeftToRight;
  }
  // Paragraph separators start paragraphs of their own direction; boundary neutrals are set
  // aside by the algorithm (X9) and given levels of its own choosing.
  constexpr std::uint32_t other = bidi_bit(U_LEFT_TO_RIGHT) | bidi_bit(U_EUROPEAN_NUMBER) |
                                  bidi_bit(U_ARABIC_NUMBER) | explicit_formatting | bidi_bit(U_BLOCK_SEPARATOR) |
                                  bidi_bit(U_BOUNDARY_NEUTRAL);
  return (classes & other) == 0 ? PlainLevels::RightToLeft : PlainLevels::Mixed;
}
}  // namespace platform::textlayout::engine
