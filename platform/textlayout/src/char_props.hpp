#pragma once

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <array>
#include <cstdint>

namespace platform::textlayout::engine {
/// What layout asks ICU about one code point.
struct CharProps {
  enum Flag : std::uint8_t {
    kWhiteSpace = 1 << 0,
    /// Grapheme clusters around it follow only the control and line end rules.
    kPlainGrapheme = 1 << 1,
    /// A control or default-ignorable character: any face shows it, with no glyph.
    kNeedsNoGlyph = 1 << 2,
    kLineSeparator = 1 << 3,
    /// The characters CSS adds word spacing to.
    kWordSeparator = 1 << 4,
    /// Its own script is Common or Inherited.
    kCommonScript = 1 << 5,
  };

  // Zero is USCRIPT_COMMON, U_LB_UNKNOWN, U_LEFT_TO_RIGHT and no flags.
  std::uint16_t script;    // UScriptCode
  std::uint8_t line_break;  // ULineBreak
  std::uint8_t bidi;        // UCharDirection
  std::uint8_t flags;

  bool has(Flag flag) const { return (flags & flag) != 0; }
};

CharProps char_props(char32_t c);
/// Controls and default-ignorable characters (joiners, variation selectors) need no glyph.
bool needs_no_glyph(char32_t c);

/// The properties of the code points one layout context meets: ASCII from a table, the rest
/// remembered in a direct-mapped cache, so that a text asks ICU once per distinct code point.
class CharPropsCache {
 public:
  CharPropsCache();

  CharProps get(char32_t c) {
    if (c < 0x80) return ascii_[c];
    Slot& slot = slots_[(c ^ (c >> 9)) & (kSlots - 1)];
    if (slot.c != c) slot = {c, char_props(c)};
    return slot.props;
  }

 private:
  static constexpr std::size_t kSlots = 512;
  struct Slot {
    char32_t c;
    CharProps props;
  };
  static const std::array<CharProps, 128>& ascii();

  std::array<CharProps, 128> ascii_;  // a copy of ascii(), read without its guard
  std::array<Slot, kSlots> slots_;
};
}  // namespace platform::textlayout::engine
