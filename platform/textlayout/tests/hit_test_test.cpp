/*
 * Checks the way from points to text positions and back: hit testing, caret rectangles, the line a
 * caret belongs to, and selection boxes. Positions are byte offsets with an affinity, which
 * matters where one offset lies both at the end of a wrapped line and at the start of the next.
 * Most tests share a wrapped monospace layout, so expected x values are multiples of a single
 * advance.
 */
#include <gtest/gtest.h>

#include "test_fonts.hpp"

namespace platform::textlayout {
namespace {
constexpr float kSize = 20;

struct Mono {
  testing::Engine engine;
  float adv = engine.layout("a", "Liberation Mono", kSize).width();
  // "abc " on the first line, "def" on the second.
  Layout wrapped = engine.layout("abc def", "Liberation Mono", kSize, 4.5f * adv);
};

TEST(HitTest, points_map_to_the_nearest_grapheme_boundary) {
  Mono m;
  ASSERT_EQ(m.wrapped.lines().size(), 2u);
  // One pixel below each line's top, so the point falls clearly inside that line.
  const float y0 = m.wrapped.lines()[0].top + 1;
  const float y1 = m.wrapped.lines()[1].top + 1;
  // A point goes to the nearer edge of a character: 0.4 of an advance gives 0 and 0.6 gives 1.
  // Points above or below the text use the first or last line, so 1.6 advances far below rounds to
  // 2 on the second line, byte 4 + 2 = 6. Byte 4 appears with both affinities, one for each line.
  const struct {
    const char* name;
    float x, y;
    Cursor want;
  } cases[] = {
      {"left of everything", -10, y0, {0, Affinity::Downstream}},
      {"left half of a", 0.4f * m.adv, y0, {0, Affinity::Downstream}},
      {"right half of a", 0.6f * m.adv, y0, {1, Affinity::Downstream}},
      {"past the end of a wrapped line", 50 * m.adv, y0, {4, Affinity::Upstream}},
      {"start of the second line", -1, y1, {4, Affinity::Downstream}},
      {"past the text end", 50 * m.adv, y1, {7, Affinity::Downstream}},
      {"below the last line", 1.6f * m.adv, 1000, {6, Affinity::Downstream}},
      {"above the first line", 2.2f * m.adv, -50, {2, Affinity::Downstream}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.wrapped.hit_test(c.x, c.y), c.want);
  }
}

TEST(HitTest, affinity_decides_the_line_of_a_wrap_position) {
  Mono m;
  const Rect up = m.wrapped.cursor_rect({4, Affinity::Upstream});
  const Rect down = m.wrapped.cursor_rect({4, Affinity::Downstream});
  EXPECT_EQ(m.wrapped.line_of({4, Affinity::Upstream}), 0u);
  EXPECT_EQ(m.wrapped.line_of({4, Affinity::Downstream}), 1u);
  // The upstream caret comes after the space that ends the first line, so it sits at four advances
  // and not three.
  EXPECT_NEAR(up.x0, 4 * m.adv, 1e-3);
  EXPECT_EQ(up.y0, m.wrapped.lines()[0].top);
  EXPECT_NEAR(down.x0, 0, 1e-3);
  EXPECT_EQ(down.y1 - down.y0, m.wrapped.lines()[1].height);
}

TEST(HitTest, a_caret_after_a_hard_break_sits_before_it) {
  testing::Engine engine;
  const Layout layout = engine.layout("ab\ncd", "Liberation Mono", kSize);
  const float adv = layout.lines()[0].width / 2;
  // The break is byte 2 and "cd" starts at 3. A click far to the right must stop at 2, because 3
  // would move the caret to the next line.
  EXPECT_EQ(layout.hit_test(40 * adv, 1), (Cursor{2, Affinity::Downstream}));
  EXPECT_EQ(layout.line_of({2, Affinity::Downstream}), 0u);
  EXPECT_EQ(layout.line_of({3, Affinity::Downstream}), 1u);
}

TEST(HitTest, right_to_left_text_counts_from_the_right) {
  testing::Engine engine;
  const Layout layout = engine.layout("\u05e9\u05dc\u05d5\u05dd", "DejaVu Sans", kSize);
  const Line& line = layout.lines()[0];
  // Four Hebrew letters of two bytes each make 8 bytes. Byte 0 is at the right edge, so a click
  // past the left edge gives the end of the text.
  EXPECT_EQ(layout.hit_test(line.offset - 5, 1).index, 8u) << "the visual left is the logical end";
  EXPECT_EQ(layout.hit_test(line.offset + line.width + 5, 1).index, 0u);
  EXPECT_NEAR(layout.cursor_rect({0}).x0, line.offset + line.width, 1e-3);
}

TEST(Selection, rectangles_cover_one_box_per_line_segment) {
  Mono m;
  // Bytes 2 to 6 are "c " on the first line, from 2 to 4 advances, and "de" on the second, from 0
  // to 2.
  const auto rects = m.wrapped.selection_rects(2, 6);
  const auto& l0 = m.wrapped.lines()[0];
  const auto& l1 = m.wrapped.lines()[1];
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].x0, 2 * m.adv, 1e-3);
  EXPECT_NEAR(rects[0].x1, 4 * m.adv, 1e-3) << "the wrapped space is selected too";
  EXPECT_EQ(rects[0].y0, l0.top);
  EXPECT_EQ(rects[0].y1, l0.top + l0.height);
  EXPECT_NEAR(rects[1].x0, 0, 1e-3);
  EXPECT_NEAR(rects[1].x1, 2 * m.adv, 1e-3);
  EXPECT_EQ(rects[1].y0, l1.top);
  EXPECT_TRUE(m.wrapped.selection_rects(3, 3).empty());
  // A reversed range is treated like an empty one and is not swapped, so callers pass the smaller
  // offset first.
  EXPECT_TRUE(m.wrapped.selection_rects(5, 2).empty());
}

TEST(Selection, a_mixed_direction_range_gives_separate_boxes) {
  testing::Engine engine;
  // Selecting "c" and the first Hebrew letter: visually apart, so two boxes on one line.
  const Layout layout = engine.layout("abc \u05e9\u05dc\u05d5\u05dd", "DejaVu Sans", kSize);
  EXPECT_EQ(layout.selection_rects(2, 3).size(), 1u);
  // Bytes 2 to 6 are "c", the space and the first Hebrew letter. That letter is at the right end
  // of its word, so the three unselected letters lie between the two boxes.
  EXPECT_EQ(layout.selection_rects(2, 6).size(), 2u);
}

TEST(Selection, extending_keeps_the_anchor_and_orders_the_range) {
  Mono m;
  Selection s{{5, Affinity::Downstream}, {5, Affinity::Downstream}};
  // At 0.4 of an advance the point rounds to byte 0. The focus now comes before the anchor at 5,
  // so range() has to swap them.
  s = m.wrapped.extend_to_point(s, 0.4f * m.adv, 1);
  EXPECT_EQ(s.anchor.index, 5u);
  EXPECT_EQ(s.focus.index, 0u);
  EXPECT_EQ(s.range(), (std::pair<std::size_t, std::size_t>{0, 5}));
}
}  // namespace
}  // namespace platform::textlayout
