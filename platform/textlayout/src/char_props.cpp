/*
 * Asks ICU for the script, line break class and bidi class of a code point and packs them with a
 * byte of flags, one for each yes-or-no test. ASCII answers are computed once into a shared table,
 * and each cache starts from a copy of it with its other slots empty.
 */
#include "char_props.hpp"

namespace platform::textlayout::engine {
namespace {
bool is_white_space(char32_t c) {
  // The ASCII branch also takes U+001C to U+001F, which Unicode's White_Space property leaves out.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_line_separator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_word_separator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1361 || c == 0x10100 || c == 0x10101 || c == 0x1039F || c == 0x1091F;
}

bool plain_grapheme(char32_t c) {
  if (c < 0x80) return true;
  const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return gcb == U_GCB_OTHER || gcb == U_GCB_CONTROL || gcb == U_GCB_CR || gcb == U_GCB_LF;
}
}  // namespace

bool needs_no_glyph(char32_t c) {
  return c < 0x20 || c == 0x7F ||
         (c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT));
}

CharProps char_props(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  CharProps p{};
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(u, &status);
  // A failed look-up counts as Common, so kCommonScript is set below as well.
  p.script = static_cast<std::uint16_t>(U_SUCCESS(status) ? script : USCRIPT_COMMON);
  p.line_break = static_cast<std::uint8_t>(u_getIntPropertyValue(u, UCHAR_LINE_BREAK));
  p.bidi = static_cast<std::uint8_t>(u_charDirection(u));
  const auto flag = [&](bool on, CharProps::Flag f) {
    if (on) p.flags |= f;
  };
  flag(is_white_space(c), CharProps::kWhiteSpace);
  flag(plain_grapheme(c), CharProps::kPlainGrapheme);
  flag(needs_no_glyph(c), CharProps::kNeedsNoGlyph);
  flag(is_line_separator(c), CharProps::kLineSeparator);
  flag(is_word_separator(c), CharProps::kWordSeparator);
  flag(p.script == USCRIPT_COMMON || p.script == USCRIPT_INHERITED, CharProps::kCommonScript);
  return p;
}

// Zeroed slots name U+0000, which get() answers from the ASCII table, so an unfilled slot is never
// taken for a hit.
CharPropsCache::CharPropsCache() : ascii_(ascii()), slots_{} {}

const std::array<CharProps, 128>& CharPropsCache::ascii() {
  static const auto table = [] {
    std::array<CharProps, 128> t{};
    for (char32_t c = 0; c < 128; ++c) t[c] = char_props(c);
    return t;
  }();
  return table;
}
}  // namespace platform::textlayout::engine
