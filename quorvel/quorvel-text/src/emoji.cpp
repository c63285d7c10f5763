/*
 * Finds the stretches of a UTF-8 text to be shown as emoji and gives them the emoji family in a
 * layout builder. A byte scan first looks for a code point that could matter, and text without one
 * returns there. Otherwise the text is walked cluster by cluster, and a cluster is taken by its
 * own emoji mark or by looking up its code points in a sorted table. Neighbouring taken clusters
 * merge into one byte range.
 */
#include "quorvel_text/emoji.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/textlayout/clusters.hpp"
#include "platform/unicode/utf8.hpp"

namespace quorvel_text {
namespace emoji {
namespace {
using Range = std::pair<char32_t, char32_t>;

// Code points shown as emoji without a variation selector; sorted, inclusive.
constexpr std::array<Range, 81> kPresentation{{
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9AF}, {0x1F9B4, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9},
    {0x1FAF0, 0x1FAF8},
}};
}  // namespace

// Binary search: upper_bound gives the first range starting after c, so only the range before it
// can hold c. For 0x2616 that is 0x2614 to 0x2615, which ends too early, so the answer is false.
// The table must stay sorted and free of overlaps.
bool presentacion_emoji(char32_t c) {
  const auto it = std::upper_bound(kPresentation.begin(), kPresentation.end(), c,
                                   [](char32_t value, const Range& r) { return value < r.first; });
  return it != kPresentation.begin() && c <= std::prev(it)->second;
}
}  // namespace emoji

namespace {
bool on_boundary(std::string_view text, std::size_t i) {
  return i == text.size() || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
}
}  // namespace

std::vector<RangoEmoji> rangos_emoji(std::string_view text) {
  using platform::textlayout::EmojiPresentation;
  std::vector<RangoEmoji> ranges;
  // Only a cluster holding U+FE0F or a code point of the table is ever taken: text with neither
  // needs no cluster walk. Every such code point lies above U+2000.
  bool candidata = false;
  for (std::size_t pos = 0; pos < text.size() && !candidata;) {
    // Eight bytes at a time while none of them starts a sequence of three or four bytes.
    if (std::uint64_t word = 0; pos + 8 <= text.size()) {
      std::memcpy(&word, text.data() + pos, 8);
      // The shifts bring bits 6 and 5 of each byte up to bit 7, so the result is non-zero only if
      // some byte is 0xE0 or more. Bits crossing into the next byte land below bit 7 and are
      // masked off.
      if ((word & (word << 1) & (word << 2) & 0x8080808080808080u) == 0) {
        pos += 8;
        continue;
      }
    }
    // Lead bytes below 0xE2 start code points under U+2000. Continuation bytes, where an
    // eight-byte jump may land, are below it too.
    if (static_cast<unsigned char>(text[pos]) < 0xE2) {
      ++pos;
      continue;
    }
    // decode_at moves pos past the code point, so the loops that call it have no step of their
    // own.
    const char32_t c = platform::unicode::decode_at(text, pos);
    candidata = c == 0xFE0F || emoji::presentacion_emoji(c);
  }
  if (!candidata) return ranges;
  platform::textlayout::ClusterIterator clusters(text);
  while (const auto cluster = clusters.next()) {
    bool taken = cluster->emoji == EmojiPresentation::Emoji;
    // A Default cluster is taken when one of its code points is in the table; its bounds are
    // checked first so that decoding starts on a whole character.
    if (cluster->emoji == EmojiPresentation::Default && cluster->start <= cluster->end &&
        on_boundary(text, cluster->start) && on_boundary(text, cluster->end)) {
      for (std::size_t pos = cluster->start; pos < cluster->end && !taken;) {
        taken = emoji::presentacion_emoji(platform::unicode::decode_at(text, pos));
      }
    }
    if (!taken) continue;
    // After one ASCII letter, two four-byte emoji at 1 to 5 and 5 to 9 become the single range 1
    // to 9.
    if (!ranges.empty() && ranges.back().end == cluster->start) {
      ranges.back().end = cluster->end;
    } else {
      ranges.push_back({cluster->start, cluster->end});
    }
  }
  return ranges;
}

void empujar_familia_emoji(platform::textlayout::RangedBuilder& builder, std::string_view text) {
  for (const RangoEmoji& range : rangos_emoji(text)) {
    builder.push(range.start, range.end, {.stack = platform::textlayout::FontStack{{"emoji", true}}});
  }
}
}  // namespace quorvel_text
