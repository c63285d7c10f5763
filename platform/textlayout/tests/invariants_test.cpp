/*
 * Lays out random mixed-script text with random widths, fonts and alignments, and checks rules
 * that must hold whatever the result looks like. Lines must follow one another without gaps in
 * bytes or in height, cluster boxes must cover their line once, and carets must land on character
 * boundaries. The random draws come from a generator seeded with the loop counter, so a failing
 * seed shown in the trace can be run again.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/textlayout/clusters.hpp"
#include "platform/unicode/utf8.hpp"
#include "test_fonts.hpp"

namespace platform::textlayout {
namespace {
/// Random text over an alphabet that mixes scripts, directions, marks, emoji, spaces and breaks.
std::string random_text(std::mt19937_64& rng) {
  // The space is listed twice to make it twice as likely as the others, which gives more places to
  // wrap.
  static const char32_t alphabet[] = {
      U'a',     U'b',     U'W',     U' ',     U' ',     U'\n',    U'\t',    U'-',     U'.',     U'1',
      0x05E9,   0x05DC,   0x0627,   0x0644,   0x0645,   0x0301,   0x00A0,   0x200D,   0xFE0F,   0x2764,
      0x1F600,  0x1F468,  0x1F3FD,  0x4E2D,   0x0E01,   0xE0A0,   0x2026,   0x2028,   U'\r',    0x10FFFD};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(alphabet) - 1);
  // Zero is included, so empty text gets tested too. The length counts code points, not bytes.
  std::uniform_int_distribution<int> length(0, 40);
  std::string out;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) unicode::append_utf8(out, alphabet[pick(rng)]);
  return out;
}

bool on_boundary(std::string_view text, std::size_t i) {
  // UTF-8 continuation bytes have the form 10xxxxxx. In U+05E9, stored as D7 A9, offset 0 is a
  // boundary and offset 1 is not, since A9 masked with C0 is 80. The end of the text counts as a
  // boundary; anything beyond it does not.
  return i == text.size() || (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80);
}

TEST(LayoutInvariants, random_mixed_texts_keep_lines_boxes_and_carets_consistent) {
  testing::Engine engine;
  const Alignment alignments[] = {Alignment::Start, Alignment::Middle, Alignment::End, Alignment::Justified};
  for (std::uint64_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const std::string text = random_text(rng);
    std::optional<float> width;
    // About one text in four has no wrap width. The others get 0 to 199, so widths too small for a
    // single character occur as well.
    if (rng() % 4 != 0) width = static_cast<float>(rng() % 200);
    RangedBuilder b = engine.builder(text, rng() % 2 ? "Inter" : "Liberation Mono", 8 + static_cast<float>(rng() % 20));
    b.defaults().overflow_anywhere = rng() % 2;
    b.defaults().letter_spacing = static_cast<float>(rng() % 3);
    // These are plain byte offsets. When the text starts with a two-byte letter, offset 1 lies
    // inside it, and the checks below must hold even then.
    if (text.size() > 2) b.push(1, text.size() - 1, StyleChange{.size = 30.0f, .brush = Brush{1, 0, 0, 1}});
    const Layout layout = b.build(width, alignments[rng() % 4], width);

    // Lines partition the text in order.
    ASSERT_FALSE(layout.lines().empty());
    std::size_t expect_start = 0;
    float top = 0;
    for (const Line& line : layout.lines()) {
      // Every line must start where the one before ended. With the check after the loop that the
      // last end is the text size, this rules out gaps and overlaps.
      EXPECT_EQ(line.text_start, expect_start);
      EXPECT_LE(line.text_start, line.text_end);
      EXPECT_TRUE(on_boundary(text, line.text_end));
      EXPECT_LE(line.width, line.full_width + 1e-3f);
      // Exact comparison works because the test adds up the same heights in the same order as it
      // expects of the layout.
      EXPECT_EQ(line.top, top);
      EXPECT_GT(line.height, 0);
      top += line.height;
      expect_start = line.text_end;
      // Cluster boxes cover the line's bytes (less a closing line break) exactly once.
      std::vector<int> covered(line.text_end - line.text_start, 0);
      for (const ClusterBox& box : line.clusters) {
        // These have to be ASSERTs: a box outside the line would make the loop below write outside
        // covered.
        ASSERT_GE(box.start, line.text_start);
        ASSERT_LE(box.end, line.text_end);
        for (std::size_t i = box.start; i < box.end; ++i) ++covered[i - line.text_start];
      }
      std::size_t uncovered_tail = 0;
      // Measures the bytes without a box at the end of the line. If the break in "ab\r\n" has
      // none, the counts are 1, 1, 0, 0 and the tail is 2. A gap before the tail, or a byte
      // covered twice, still fails.
      for (std::size_t i = covered.size(); i > 0 && covered[i - 1] == 0; --i) ++uncovered_tail;
      for (std::size_t i = 0; i + uncovered_tail < covered.size(); ++i) EXPECT_EQ(covered[i], 1) << "byte " << i;
      for (const GlyphRun& run : line.runs) {
        EXPECT_GE(run.advance, 0);
        EXPECT_EQ(run.baseline, line.baseline);
      }
    }
    EXPECT_EQ(expect_start, text.size());
    EXPECT_EQ(layout.height(), top);

    // Carets land on character boundaries and have a rectangle on their line.
    for (int probe = 0; probe < 10; ++probe) {
      // The remainder is made signed before subtracting, as an unsigned value would wrap around.
      // The points run from -30 to 229 across and -20 to 279 down, so some miss the text.
      const float x = static_cast<float>(static_cast<int>(rng() % 260) - 30);
      const float y = static_cast<float>(static_cast<int>(rng() % 300) - 20);
      const Cursor c = layout.hit_test(x, y);
      EXPECT_TRUE(on_boundary(text, c.index)) << c.index;
      EXPECT_LE(c.index, text.size());
      const Rect r = layout.cursor_rect(c);
      EXPECT_LE(r.y0, r.y1);
    }
    const std::size_t a = text.empty() ? 0 : rng() % text.size();
    // The end is drawn from a up to and including the text size, so the range is never reversed
    // but can be empty. The check for empty text avoids a remainder by zero above.
    const std::size_t z = text.empty() ? 0 : a + rng() % (text.size() - a + 1);
    for (const Rect& r : layout.selection_rects(a, z)) {
      // A box may have no width, for example around a zero-width character, but it must have some
      // height.
      EXPECT_LE(r.x0, r.x1);
      EXPECT_LT(r.y0, r.y1);
    }
  }
}
}  // namespace
}  // namespace platform::textlayout
