/*
 * Checks text widths and the measuring of whole requests, with and without styled ranges. Tests of
 * text_width run on a new thread, where no measuring typesetter is expected yet; the others pass
 * in their own typesetter, so its cache counters start at zero.
 */
#include "quorvel_text/medir.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "platform/textlayout/system_fonts.hpp"

namespace quorvel_text {
namespace {
TEST(TextWidth, the_empty_text_is_zero_and_makes_no_typesetter) {
  // These start at values the checks reject, so a lambda that failed to set them could not pass.
  bool made_before = true, made_after = true;
  float width = -1;
  std::thread([&] {
    made_before = measure_typesetter_exists();
    width = text_width("", 14);
    made_after = measure_typesetter_exists();
  }).join();
  EXPECT_FALSE(made_before);
  EXPECT_EQ(width, 0);
  EXPECT_FALSE(made_after);
}

TEST(TextWidth, trailing_blanks_do_not_count_and_repeats_hit_the_cache) {
  std::thread([] {
    const float letter = text_width("a", 14);
    EXPECT_GT(letter, 0);
    EXPECT_EQ(text_width("a  ", 14), letter);
    EXPECT_TRUE(measure_typesetter_exists());
    EXPECT_GT(text_width("ab", 14), letter);
  }).join();

  // The first call is the one miss and the repeat the one hit.
  Typesetter ts;
  const float first = text_width_with(ts, "label", 12);
  EXPECT_EQ(text_width_with(ts, "label", 12), first);
  EXPECT_EQ(ts.cache().fallos(), 1u);
  EXPECT_EQ(ts.cache().aciertos(), 1u);
}

TEST(TextWidth, a_named_family_measures_in_that_family) {
  // Three chars at size 10 come to 3 * 10 * 1229 / 2048, about 18.003, which is why the first
  // check allows 0.01.
  std::thread([] {
    // Every char of the monospace family has one advance, 1229/2048 em.
    EXPECT_NEAR(text_width("iii", 10, "Liberation Mono"), 18, 0.01);
    EXPECT_EQ(text_width("mmm", 10, "Liberation Mono"), text_width("iii", 10, "Liberation Mono"));
    // Without a family the font is proportional, so the i's are narrower than the m's.
    EXPECT_LT(text_width("iii", 10), text_width("mmm", 10));
  }).join();
}

TEST(MedirPeticion, reports_widths_and_heights_on_both_paths) {
  Typesetter ts;
  const std::string text = "uno dos tres cuatro cinco seis siete ocho";
  medir::PeticionMedida plain;
  plain.size = 10;
  plain.line_height = 2;
  plain.max_lines = 1;

  // The trailing blanks count in full_width but not in width. The height is one line, 10 * 2 = 20.
  const medir::Medida blanks = medir::medir_peticion(ts, "a  ", plain, std::nullopt);
  EXPECT_GT(blanks.full_width, blanks.width);
  EXPECT_EQ(blanks.height, 20);

  const medir::Medida clamped = medir::medir_peticion(ts, text, plain, 60.0f);
  EXPECT_EQ(clamped.height, 20) << "one line without ranges";

  medir::PeticionMedida ranged = plain;
  // Bytes 0 to 3 are "uno"; the absent fields leave the rest of the style as the request has it.
  ranged.rangos.push_back({.family = std::nullopt, .size = std::nullopt, .weight = 700.0f, .italic = std::nullopt,
                           .underline = std::nullopt, .strikethrough = std::nullopt, .start = 0, .end = 3});
  const medir::Medida spans = medir::medir_peticion(ts, text, ranged, 60.0f);
  EXPECT_GT(spans.height, 20) << "the line limit applies only without ranges";
  // Lines stay 20 high, so the height must be a whole number of them.
  EXPECT_EQ(static_cast<int>(spans.height) % 20, 0);
  EXPECT_LE(spans.width, 60);

  // Spacing applies on the plain path only.
  medir::PeticionMedida spaced = plain;
  spaced.letter_spacing = 3;
  medir::PeticionMedida spaced_ranged = ranged;
  spaced_ranged.letter_spacing = 3;
  EXPECT_GT(medir::medir_peticion(ts, "abc", spaced, std::nullopt).width,
            medir::medir_peticion(ts, "abc", plain, std::nullopt).width);
  // Both requests carry a range, so the 3 of letter spacing must make no difference.
  EXPECT_EQ(medir::medir_peticion(ts, "abc", spaced_ranged, std::nullopt).width,
            medir::medir_peticion(ts, "abc", ranged, std::nullopt).width);
}
}  // namespace
}  // namespace quorvel_text
