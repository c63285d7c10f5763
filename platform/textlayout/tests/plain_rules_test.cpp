/*
 * Checks last_plain_break and plain_levels against ICU on random text. For each seed a test draws
 * a small alphabet, builds a text from it, hands the rule under test nothing but character
 * classes, and compares the answer with what ICU computes for the same text in UTF-16. An answer
 * of Undecided or Mixed is skipped, so the rules may decline a text but may not get it wrong.
 * Since skipping alone would let rules that decline everything pass, both tests count the settled
 * cases and demand a minimum at the end.
 */
#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "plain_bidi.hpp"
#include "plain_breaks.hpp"

namespace platform::textlayout::engine {
namespace {
// Encodes code points as UTF-16, the form ICU takes. For U+1F600 the remainder 0xF600 splits into
// 0x3D and 0x200, giving the pair D83D DE00. When unit_of_cp is given, it receives the starting
// unit of each code point plus one last entry for the end of the text, so it must come in empty to
// be indexed by code point.
std::u16string utf16_of(const std::vector<char32_t>& cps, std::vector<std::size_t>* unit_of_cp = nullptr) {
  std::u16string out;
  for (const char32_t c : cps) {
    if (unit_of_cp != nullptr) unit_of_cp->push_back(out.size());
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  if (unit_of_cp != nullptr) unit_of_cp->push_back(out.size());
  return out;
}

// Both distributions include their upper bound, so a text has 1 to max_length characters and is
// never empty. The alphabet must not be empty, or size() - 1 would wrap around.
std::vector<char32_t> random_text(std::mt19937_64& rng, std::span<const char32_t> alphabet, int max_length) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::vector<char32_t> out(static_cast<std::size_t>(std::uniform_int_distribution<int>(1, max_length)(rng)));
  for (char32_t& c : out) c = alphabet[pick(rng)];
  return out;
}

// Wherever the class rules decide the last break opportunity of a stretch, ICU's line break
// iterator finds the same one. The alphabet has letters, digits and marks of several scripts,
// spaces, and one or more characters of most other classes.
TEST(PlainBreaks, agree_with_icu_wherever_they_decide) {
  static const char32_t alphabet[] = {
      U'a', U'Z', U'5', U'a', U'e', U' ', U' ', U' ', 0x05D0, 0x05D1, 0x0627, 0x0644, 0x064E, 0x0301, 0x0661,
      0x200C, U'.', U',', U'!', U'?', U';', U':', U')', U']', U'(', U'[', U'-', U'/', U'"', U'\'', 0x00AD,
      0x2014, U'%', U'$', U'+', U'#', U'&', U'*', U'=', U'<', 0x00A0, 0x200B, 0x4E2D, 0x3002, 0x300C, 0x200D,
      U'\t', U'\n', U'\r', 0x0E01, 0x2060, 0x2026, 0x00AB, 0x00BB, 0x061F, 0x060C, 0x1F600, 0x1F3FD, 0x1F1E6,
      0x0915, 0x094D, 0xAC00, 0x30FC, 0x2010, 0x20AC, 0x3000, 0x00B4, 0x02C8, 0x1100, 0xFE0F};
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* icu = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::size_t decided = 0, found = 0;
  for (std::uint64_t seed = 1; seed <= 6000; ++seed) {
    std::mt19937_64 rng(seed);
    // A few characters a text, and spaces, so that texts often hold only words and spaces.
    std::vector<char32_t> letters{U' ', U' '};
    // Two to seven picks join the two spaces; a repeated pick just makes that character more
    // likely.
    for (std::size_t i = 0, n = 2 + rng() % 6; i < n; ++i) letters.push_back(alphabet[rng() % std::size(alphabet)]);
    const std::vector<char32_t> text = random_text(rng, letters, 24);
    std::vector<std::size_t> unit_of_cp;
    const std::u16string units = utf16_of(text, &unit_of_cp);
    // The iterator reads the text in place, so units has to outlive the isBoundary calls below.
    // One iterator serves all seeds, being pointed at a new text each time.
    ubrk_setText(icu, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<bool> break_before(text.size() + 1, false);
    for (std::size_t k = 0; k <= text.size(); ++k) {
      // ICU answers in UTF-16 units while the rules count code points; unit_of_cp translates,
      // which matters once a character such as U+1F600 takes two units.
      break_before[k] = ubrk_isBoundary(icu, static_cast<int32_t>(unit_of_cp[k])) != 0;
    }
    std::vector<std::uint8_t> classes;
    for (const char32_t c : text) {
      classes.push_back(static_cast<std::uint8_t>(u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK)));
    }
    // Tries every stretch (lo, hi] inside the text. The end of the text is left out, as hi stays
    // below text.size().
    for (std::size_t lo = 0; lo < text.size(); ++lo) {
      for (std::size_t hi = lo + 1; hi < text.size(); ++hi) {
        const PlainBreak got = last_plain_break(lo, hi, [&](std::size_t k) { return classes[k]; });
        if (got.kind == PlainBreak::Undecided) continue;
        ++decided;
        std::optional<std::size_t> want;
        // Searches backwards from hi, so the first hit is the last opportunity. lo itself does not
        // count: for lo = 2 and hi = 5 the candidates are 5, 4 and 3.
        for (std::size_t k = hi; k > lo && !want; --k) {
          if (break_before[k]) want = k;
        }
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", code points (" << lo << ", " << hi << "]");
        if (want) {
          ++found;
          // Fatal, because got.at is compared next and belongs to a result of kind At.
          ASSERT_EQ(got.kind, PlainBreak::At);
          EXPECT_EQ(got.at, *want);
        } else {
          EXPECT_EQ(got.kind, PlainBreak::None);
        }
      }
    }
  }
  ubrk_close(icu);
  // The rules must decide a good share of the stretches, both ways.
  EXPECT_GT(found, 20000u);
  // decided - found is the number of None answers, so more than 3000 stretches must be settled as
  // having no break.
  EXPECT_GT(decided, found + 3000);
}

// Where the set of bidi classes settles the levels, ICU's algorithm gives the same levels and
// paragraph directions.
TEST(PlainLevels, agree_with_icu_wherever_they_decide) {
  static const char32_t alphabet[] = {
      0x05D0, 0x05D1, 0x0627, 0x0644, 0x064E, 0x0301, U' ', U' ', U'\t', U'.', U',', U'!', U'(', U')', U'-',
      U'+', U'$', U'%', U'#', 0x060C, 0x061F, 0x00A0, 0x200F, 0x061C, 0x05B8, U'a', U'5', 0x0661, 0x06F1,
      0x200E, 0x200C, 0x202B, 0x202C, 0x2067, 0x2069, U'\n', 0x2029, 0x1F600, 0x4E2D, 0x2014};
  UBiDi* bidi = ubidi_open();
  ASSERT_NE(bidi, nullptr);
  std::size_t settled[2] = {0, 0};
  for (std::uint64_t seed = 1; seed <= 4000; ++seed) {
    std::mt19937_64 rng(seed);
    // Short alphabets, so that texts often hold only a few classes.
    std::vector<char32_t> letters;
    for (int i = 0; i < 4; ++i) letters.push_back(alphabet[rng() % std::size(alphabet)]);
    const std::vector<char32_t> text = random_text(rng, letters, 16);
    std::uint32_t classes = 0;
    // Only the set of classes is kept; order and repetition are lost. A settled answer therefore
    // has to hold for every arrangement of those classes.
    for (const char32_t c : text) classes |= bidi_bit(u_charDirection(static_cast<UChar32>(c)));
    const PlainLevels plain = plain_levels(classes);
    if (plain == PlainLevels::Mixed) continue;
    const std::u16string units = utf16_of(text);
    UErrorCode status = U_ZERO_ERROR;
    // UBIDI_DEFAULT_LTR takes each paragraph's level from its first strong character, and
    // left-to-right if it has none. ICU keeps a pointer to the text, so units must stay alive
    // while levels and paragraphs are read.
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                  UBIDI_DEFAULT_LTR, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Level 1 is right-to-left and 0 left-to-right; the same number indexes the settled counters.
    const UBiDiLevel want = plain == PlainLevels::RightToLeft ? 1 : 0;
    ++settled[want];
    SCOPED_TRACE(seed);
    for (std::size_t i = 0; i < units.size(); ++i) EXPECT_EQ(levels[i], want) << "unit " << i;
    // A newline or U+2029 in the text starts a further paragraph, and each one must have the
    // expected direction by itself.
    for (int32_t p = 0; p < ubidi_countParagraphs(bidi); ++p) {
      int32_t begin = 0, limit = 0;
      UBiDiLevel level = 0;
      ubidi_getParagraphByIndex(bidi, p, &begin, &limit, &level, &status);
      EXPECT_EQ(level, want);
    }
  }
  ubidi_close(bidi);
  EXPECT_GT(settled[0], 500u);
  EXPECT_GT(settled[1], 300u);
}
}  // namespace
}  // namespace platform::textlayout::engine
