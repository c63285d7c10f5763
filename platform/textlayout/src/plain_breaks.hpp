#pragma once

#include <unicode/uchar.h>

#include <cstddef>
#include <cstdint>

namespace platform::textlayout::engine {
/// What the line break classes alone say about a stretch of text.
struct PlainBreak {
  enum Kind : std::uint8_t {
    Undecided,  ///< the stretch holds classes these rules leave to ICU
    None,       ///< no break opportunity
    At,         ///< the last opportunity is before code point `at`
  };
  Kind kind = Undecided;
  std::size_t at = 0;
};

namespace plain_breaks {
inline bool word(std::uint8_t c) { return c == U_LB_ALPHABETIC || c == U_LB_HEBREW_LETTER || c == U_LB_NUMERIC; }
inline bool word_or_mark(std::uint8_t c) { return word(c) || c == U_LB_COMBINING_MARK; }

/// Classes a break is never taken before (UAX #14 LB13).
inline bool closes(std::uint8_t c) {
  return c == U_LB_CLOSE_PUNCTUATION || c == U_LB_CLOSE_PARENTHESIS || c == U_LB_EXCLAMATION ||
         c == U_LB_INFIX_NUMERIC || c == U_LB_BREAK_SYMBOLS;
}

/// Classes that, before a run of spaces, leave the break after the spaces to LB18: every class
/// but those LB8 and LB14-LB17 name, of which only the common ones are listed.
inline bool ends_before_spaces(std::uint8_t c) {
  return word(c) || closes(c) || c == U_LB_QUOTATION || c == U_LB_HYPHEN || c == U_LB_BREAK_AFTER;
}
}  // namespace plain_breaks

/// The last line break opportunity before one of the code points (lo, hi], given `class_at(k)`,
/// the line break class (ULineBreak) of code point k. Most lines of prose end in words of letters,
/// digits and combining marks after a space, where UAX #14 decides from the classes alone: no
/// break inside such a word (LB9, LB23, LB25, LB28), none before a closing mark (LB13), a break
/// after spaces (LB18) unless an opening mark stands before them (LB14). Anything else is left to
/// ICU, which holds the full rules and their tailorings.
template <typename ClassAt>
PlainBreak last_plain_break(std::size_t lo, std::size_t hi, ClassAt&& class_at) {
  using namespace plain_breaks;
  for (std::size_t k = hi; k > lo; --k) {
    const std::uint8_t here = class_at(k);
    const std::uint8_t before = class_at(k - 1);
    if (before == U_LB_SPACE) {
      // A mark after a space stands alone (LB10), which these rules leave to ICU.
      if (!word(here)) return {};
      std::size_t first_space = k - 1;
      while (first_space > 0 && class_at(first_space - 1) == U_LB_SPACE) --first_space;
      if (first_space == 0) return {};
      std::size_t base = first_space - 1;  // LB9: a combining sequence takes its base's class
      while (base > 0 && class_at(base) == U_LB_COMBINING_MARK) --base;
      if (!ends_before_spaces(class_at(base))) return {};
      return {PlainBreak::At, k};
    }
    if (!word_or_mark(before)) return {};
    if (!(word_or_mark(here) || (k == hi && closes(here)))) return {};
  }
  // A mark opening the stretch belongs to a base before it, which must be part of a word too.
  std::size_t base = lo;
  while (base > 0 && class_at(base) == U_LB_COMBINING_MARK) --base;
  if (!word(class_at(base))) return {};
  return {PlainBreak::None, 0};
}
}  // namespace platform::textlayout::engine
