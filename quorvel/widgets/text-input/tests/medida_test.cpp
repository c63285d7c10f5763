/*
 * Checks the measuring that a text field rests on: the rounding and zoom of its metrics, the cell
 * that shares them between copies, and the step from a character column to pixels and back. The
 * width tests take the measured advance of "0" in the monospace font as their unit, so expected
 * positions are plain multiples of it. Proportional text is checked only through widths measured
 * in the same run.
 */
#include "quorvel_widget_text_input/medida.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "quorvel_widget_text_input/metricas.hpp"
#include "quorvel_widget_text_input/metricas_compartidas.hpp"

namespace quorvel_widget_text_input {
namespace {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Metricas, rounding_mono_and_zoom) {
  // Halves go away from zero (18.5 to 19, -2.5 to -3), NaN becomes 0, and values far out of range
  // stop at about 2^63 in either direction.
  const struct {
    float in, want;
  } rounding[] = {{18.2f, 18}, {18.5f, 19}, {-2.5f, -3}, {-2.4f, -2}, {0.49f, 0}, {kNaN, 0},
                  {1e30f, 9.223372e18f}, {-1e30f, -9.223372e18f}};
  for (const auto& r : rounding) EXPECT_EQ(redondear(r.in), r.want) << r.in;

  const Metricas defaults;
  EXPECT_EQ(defaults, (Metricas{std::nullopt, 13, 19, 8, 6, 5}));
  const Metricas mono = Metricas::mono(13);
  EXPECT_EQ(mono, (Metricas{"Liberation Mono", 13, 18, 8, 6, 5}));
  EXPECT_EQ(Metricas::mono(15).line_height, 21);

  // Zoom scales the font and the rows, never the insets, within [0.5, 3].
  EXPECT_EQ(mono.con_zoom(10), (Metricas{"Liberation Mono", 39, 54, 8, 6, 5}));
  // The factor 0.1 is raised to 0.5: 13 becomes 6.5, since the font size may stay fractional, and
  // the row height 18 becomes 9.
  EXPECT_EQ(mono.con_zoom(0.1f), (Metricas{"Liberation Mono", 6.5f, 9, 8, 6, 5}));
  EXPECT_EQ(defaults.con_zoom(1.5f).line_height, 29);  // 28.5 rounds up
  EXPECT_EQ(defaults.con_zoom(kNaN), defaults);
}

TEST(MetricasCompartidas, replaces_only_a_different_record) {
  const MetricasCompartidas shared;
  const MetricasCompartidas copy = shared;
  EXPECT_TRUE(copy.comparte(shared));
  // A new cell already holds the default metrics, so storing them again reports no change.
  EXPECT_FALSE(shared.reemplazar(Metricas{}));
  EXPECT_TRUE(shared.reemplazar(Metricas::mono(13)));
  // The write went through the other handle, which shows that both read one cell.
  EXPECT_EQ(copy.copia(), Metricas::mono(13));
  EXPECT_FALSE(copy.reemplazar(Metricas::mono(13)));
  Metricas other_family = Metricas::mono(13);
  other_family.family = "DejaVu Sans";
  EXPECT_TRUE(copy.reemplazar(other_family));
  // A NaN never equals itself: such a record is always stored again.
  Metricas odd;
  odd.pad_top = kNaN;
  EXPECT_TRUE(shared.reemplazar(odd));
  EXPECT_TRUE(shared.reemplazar(odd));
  EXPECT_FALSE(MetricasCompartidas{}.comparte(shared));
}

TEST(PrefixWidth, trailing_blanks_count_with_their_advance) {
  const Metricas mono = Metricas::mono(13);
  const float c = medir_crudo("0", mono);
  // The monospace advance is 1229/2048 em.
  EXPECT_NEAR(c, 13 * 1229.0f / 2048, 0.01f);
  // k counts characters, not bytes, and stops at the end of the text: "abc" with k = 9 measures 3,
  // and "ñu " measures 3 although it takes four bytes.
  const struct {
    std::string_view text;
    std::size_t k;
    float chars;
  } cases[] = {
      {"abc", 0, 0}, {"abc", 2, 2}, {"abc", 9, 3}, {"a bc", 2, 2}, {"a  ", 3, 3},
      {"a\u00A0", 2, 2}, {"ñu ", 3, 3}, {"", 4, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.text << " k=" << row.k);
    EXPECT_NEAR(prefix_width_m(row.text, row.k, mono), row.chars * c, 0.01f);
  }
  // The layout alone leaves the blank out.
  EXPECT_NEAR(medir_crudo("a ", mono), c, 0.01f);
  EXPECT_GT(prefix_width("a ", 2), prefix_width("a", 1));
}

TEST(ColFromX, half_character_rule) {
  const Metricas mono = Metricas::mono(13);
  const float c = prefix_width_m("0", 1, mono);
  const float pad = 11;
  const std::string_view text = "abcdef";
  // With the pad of 11, the second character's middle lies at 1.5 advances: 1.45 still gives
  // column 1 and 1.55 gives 2. Points left of the text give 0, points beyond it the last column.
  const struct {
    float x;
    std::size_t want;
  } cases[] = {
      {0, 0}, {pad, 0}, {pad + 0.4f * c, 0}, {pad + 0.6f * c, 1}, {pad + 1.45f * c, 1}, {pad + 1.55f * c, 2},
      {pad + 5.6f * c, 6}, {pad + 100 * c, 6}, {kNaN, 0}, {-50, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.x);
    EXPECT_EQ(col_from_x_pad_m(text, row.x, pad, mono), row.want);
  }
  // Exactly at the middle of a char's advance: after it (no pad, so that x is exactly that middle).
  for (std::size_t k = 1; k <= 6; ++k) {
    const float middle = (prefix_width_m(text, k - 1, mono) + prefix_width_m(text, k, mono)) / 2;
    EXPECT_EQ(col_from_x_pad_m(text, middle, 0, mono), k);
    EXPECT_EQ(col_from_x_pad_m(text, std::nextafter(middle, 0.0f), 0, mono), k - 1);
  }
  EXPECT_EQ(col_from_x_pad_m("", 200, pad, mono), 0u);
  // Proportional text: a point right of a narrow char's middle, inside a wide one's left half.
  const float i = prefix_width("i", 1), im = prefix_width("im", 2);
  EXPECT_EQ(col_from_x_pad_m("im", pad + i * 0.75f, pad, Metricas{}), 1u);
  EXPECT_EQ(col_from_x_pad_m("im", pad + i + (im - i) * 0.4f, pad, Metricas{}), 1u);
  EXPECT_EQ(col_from_x_pad_m("im", pad + i + (im - i) * 0.6f, pad, Metricas{}), 2u);
}
}  // namespace
}  // namespace quorvel_widget_text_input
