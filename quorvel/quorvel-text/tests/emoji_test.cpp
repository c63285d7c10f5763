/*
 * Checks which byte ranges of a text count as emoji, and which code points the presentation table
 * holds. The range cases cover joined sequences, variation selectors and neighbours that merge;
 * the table is checked by its total and by code points at its edges.
 */
#include "quorvel_text/emoji.hpp"

#include <gtest/gtest.h>

namespace quorvel_text {
// GoogleTest finds this printer by the argument's namespace, so it has to stay outside the unnamed
// one.
void PrintTo(const RangoEmoji& r, std::ostream* os) { *os << "[" << r.start << "," << r.end << ")"; }

namespace {
using Ranges = std::vector<RangoEmoji>;

TEST(EmojiRanges, finds_byte_ranges_of_emoji_clusters) {
  // Ranges are half-open UTF-8 byte offsets. In the ZWJ case "x" takes 1 byte, the three people 4
  // each and the two joiners 3 each, so the cluster runs from 1 to 1 + 18 = 19.
  const struct {
    const char* name;
    std::string_view text;
    Ranges want;
  } cases[] = {
      {"no emoji", "plain text", {}},
      {"empty", "", {}},
      {"heart alone is not in the table", "\u2764", {}},
      {"heart with VS16", "\u2764\uFE0F", {{0, 6}}},
      {"watch alone", "\u231A", {{0, 3}}},
      {"watch with VS15", "\u231A\uFE0E", {}},
      {"byte offsets", "a\U0001F600", {{1, 5}}},
      {"two in a row merge", "\U0001F600\U0001F601", {{0, 8}}},
      {"a blank keeps them apart", "\U0001F600 \U0001F601", {{0, 4}, {5, 9}}},
      {"ZWJ sequence is one cluster", "x\U0001F468\u200D\U0001F469\u200D\U0001F467y", {{1, 19}}},
      {"flag", "\U0001F1EA\U0001F1F8!", {{0, 8}}},
      {"keycap", "#\uFE0F\u20E3", {{0, 7}}},
      {"a digit alone is not taken", "1", {}},
      {"skin tone modifier", "\U0001F44D\U0001F3FD ok", {{0, 8}}},
      // The table has code points newer than the Unicode version of the character database we
      // use; they lack the Emoji property there, so their clusters are not taken.
      {"newer than the character database", "\U0001FADC \U0001FA89 \U0001FADF", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rangos_emoji(c.text), c.want);
  }
}

TEST(EmojiPresentation, the_table_has_1208_code_points) {
  std::size_t count = 0;
  // A true result adds 1, and the last code point, 0x10FFFF, is included.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) count += emoji::presentacion_emoji(c);
  EXPECT_EQ(count, 1208u);
  const struct {
    char32_t c;
    bool want;
  } edges[] = {{0x2319, false}, {0x231A, true}, {0x231B, true}, {0x231C, false}, {0x1FAF8, true},
               {0x1FAF9, false}, {0x1F600, true}, {0x2764, false}, {0x1FADD, false}, {0x1FADF, true}};
  for (const auto& e : edges) {
    SCOPED_TRACE(static_cast<std::uint32_t>(e.c));
    EXPECT_EQ(emoji::presentacion_emoji(e.c), e.want);
  }
}
}  // namespace
}  // namespace quorvel_text
