/*
 * Checks how text becomes a layout: which fonts are chosen, how layouts are cached, how lines are
 * limited, and how spans and colours split a line into runs. Most tests share one typesetter per
 * font configuration, "base" without a colour emoji font and "full" with one. Tests that count
 * hits and misses build their own, since a shared one carries entries and counts from earlier
 * tests. Runs are traced back to a family through their font's blob id and face index.
 */
#include "quorvel_text/typesetter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/fontblob/font_blob.hpp"
#include "platform/textlayout/system_fonts.hpp"

namespace quorvel_text {
namespace {
namespace tl = platform::textlayout;

// Each configuration is loaded once and shared, so the tests that build a fresh typesetter do not
// load the fonts again.
std::shared_ptr<const tl::SystemFonts> fonts(const std::string& which) {
  static std::map<std::string, std::shared_ptr<const tl::SystemFonts>> loaded;
  auto& slot = loaded[which];
  if (slot == nullptr) slot = tl::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/" + which + ".conf");
  return slot;
}

/// A typesetter over one test font directory, kept for the whole test program.
Typesetter& typesetter(const std::string& which) {
  static std::map<std::string, std::unique_ptr<Typesetter>> made;
  auto& slot = made[which];
  if (slot == nullptr) slot = std::make_unique<Typesetter>(fonts(which));
  return *slot;
}

// Shortens the full layout call to the arguments the tests vary. The rest are fixed: start
// alignment, line height 1.2, weight 400, no decoration and no extra spacing.
Layout plain(Typesetter& ts, std::string_view text, std::optional<float> max_width = {},
             std::optional<std::string_view> family = {}, float size = 16) {
  return ts.layout(text, size, max_width, TextAlign::Start, 1.2f, false, family, 400, false, false, 0, 0);
}

std::string text_of(const Layout& layout) { return std::string(layout.text()); }

/// The family of the collection face a run draws with.
std::string family_of(Typesetter& ts, const tl::GlyphRun& run) {
  // Asking for the mutable font context also empties the layout cache, so this helper must not be
  // used between two calls whose hits are counted. Layouts already handed out stay usable.
  const auto& collection = ts.font_context_mut().collection();
  for (std::size_t i = 0; i < collection.face_count(); ++i) {
    const auto& face = collection.face(i);
    // A face with a blob id of 0 is registered by its path to get an id that can be compared with
    // the run's.
    const auto blob = face.ref.blob_id != 0 ? face.ref.blob_id : platform::fontblob::register_file(face.path)->id;
    // One font file can hold several faces, so the blob id alone is not enough and the index must
    // match as well.
    if (blob == run.font.blob_id && face.ref.index == run.font.index) return face.families.front();
  }
  // No family has this name, so a run whose face is not found fails the comparison with a readable
  // value.
  return "?";
}

TEST(TypesetterFonts, built_in_fonts_head_sans_serif_and_join_the_family_list) {
  Typesetter& ts = typesetter("base");
  const auto families = ts.familias_disponibles();
  EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
  // In a sorted list equal names lie side by side, so this finds every duplicate.
  EXPECT_EQ(std::adjacent_find(families.begin(), families.end()), families.end());
  for (const char* f : {"Inter", "DejaVu Sans", "Liberation Mono"}) EXPECT_TRUE(ts.hay_familia(f)) << f;
  // Letter case is ignored, but the whole name has to match.
  EXPECT_TRUE(ts.hay_familia("INTER"));
  EXPECT_FALSE(ts.hay_familia("Inte"));
  const auto& sans = ts.font_context_mut().collection().generic_families("sans-serif");
  ASSERT_GE(sans.size(), 2u);
  EXPECT_EQ(sans[0], "Inter");
  EXPECT_EQ(sans[1], "DejaVu Sans") << "the families sans-serif had before follow";
  // Zyyy is the script code for characters common to many scripts.
  const auto zyyy = ts.font_context_mut().collection().fallback_families("Zyyy");
  ASSERT_EQ(zyyy.size(), 1u);
  EXPECT_EQ(zyyy[0], "DejaVu Sans");
  const Layout layout = plain(ts, "Hello");
  EXPECT_EQ(family_of(ts, layout.lines()[0].runs[0]), "Inter") << "no family: sans-serif";
}

TEST(TypesetterFonts, emoji_take_the_colour_font_where_one_is_installed) {
  Typesetter& without = typesetter("base");
  EXPECT_FALSE(without.hay_fuente_de_emoji());
  Typesetter& with = typesetter("full");
  EXPECT_TRUE(with.hay_fuente_de_emoji());

  const Layout layout = plain(with, "a\U0001F600b");
  const auto& runs = layout.lines()[0].runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(family_of(with, runs[0]), "Inter");
  EXPECT_EQ(family_of(with, runs[1]), "Noto Color Emoji");
  // The "a" takes byte 0 and the emoji the four bytes from 1 up to 5.
  EXPECT_EQ(runs[1].text_start, 1u);
  EXPECT_EQ(runs[1].text_end, 5u);
  // Glyph 0 is the font's mark for a missing character, so the emoji must have a real glyph.
  EXPECT_NE(runs[1].glyphs[0].id, 0u);
  EXPECT_EQ(family_of(with, runs[2]), "Inter");

  // Without an emoji font the character falls back to a face that covers it.
  const Layout fallback = plain(without, "a\U0001F600b");
  EXPECT_EQ(family_of(without, fallback.lines()[0].runs[1]), "DejaVu Sans");
}

TEST(MonospaceStack, ranks_patched_families_then_names) {
  // In each case at most one patched family follows Liberation Mono. Zeta wins over Alfa although
  // it sorts later, because its name has "Mono" after "Nerd Font". Between two Mono families the
  // name decides: after the shared "A" a space sorts before "b", so "A Nerd Font Mono" is taken.
  const struct {
    const char* name;
    std::vector<std::string> families;
    std::string want;
  } cases[] = {
      {"none", {"Inter", "DejaVu Sans"}, "Liberation Mono"},
      {"mono beats plain", {"Alfa Nerd Font", "Zeta Nerd Font Mono"}, "Liberation Mono, Zeta Nerd Font Mono"},
      {"plain beats other", {"Nerd Font Propo X", "Beta Nerd Font"}, "Liberation Mono, Beta Nerd Font"},
      {"names break ties, prefix first", {"Ab Nerd Font Mono", "A Nerd Font Mono"}, "Liberation Mono, A Nerd Font Mono"},
      {"containing is enough", {"My Nerd Fonts"}, "Liberation Mono, My Nerd Fonts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stack_monospace(c.families), c.want);
  }
  EXPECT_EQ(typesetter("base").mono_stack(), "Liberation Mono");
  EXPECT_EQ(typesetter("full").mono_stack(), "Liberation Mono, Zeta Nerd Font Mono");
}

TEST(MonospaceStack, the_exact_family_text_uses_the_stack) {
  Typesetter& ts = typesetter("full");
  // U+E0A0 exists only in the patched family, so it shows which stack was used.
  const Layout mono = plain(ts, "a\uE0A0", {}, "Liberation Mono");
  // The letter stays with the first family of the stack and the private-use character falls to the
  // second, which gives two runs.
  ASSERT_EQ(mono.lines()[0].runs.size(), 2u);
  EXPECT_EQ(family_of(ts, mono.lines()[0].runs[0]), "Liberation Mono");
  EXPECT_EQ(family_of(ts, mono.lines()[0].runs[1]), "Zeta Nerd Font Mono");
}

TEST(TypesetterCache, a_repeated_call_is_a_hit_and_returns_an_equal_layout) {
  Typesetter ts(fonts("base"));
  const Layout first = plain(ts, "cached label");
  EXPECT_EQ(ts.cache().fallos(), 1u);
  EXPECT_EQ(ts.cache().aciertos(), 0u);
  const Layout second = plain(ts, "cached label");
  EXPECT_EQ(ts.cache().fallos(), 1u);
  EXPECT_EQ(ts.cache().aciertos(), 1u);
  // Equal addresses prove that both layouts share one set of lines; an equal layout made anew
  // would have its own.
  EXPECT_EQ(second.lines().data(), first.lines().data()) << "a hit copies the shared layout";
  plain(ts, "cached label", 50.0f);
  EXPECT_EQ(ts.cache().fallos(), 2u) << "another width is another key";

  // Merely asking for the mutable context drops both generations, since layouts made with the
  // earlier fonts might no longer be right. The counters are kept, so the next call is the third
  // miss.
  ts.font_context_mut();
  EXPECT_EQ(ts.cache().actual_len() + ts.cache().anterior_len(), 0u);
  plain(ts, "cached label");
  EXPECT_EQ(ts.cache().fallos(), 3u);
}

TEST(TypesetterCache, keys_outlive_the_strings_they_were_looked_up_with) {
  Typesetter ts(fonts("base"));
  std::string text = "a label long enough to live on the heap";
  std::string family = "DejaVu Sans";
  const Layout first = plain(ts, text, {}, family);
  // Both strings are changed after the entry was stored. If the entry only viewed them, the next
  // lookup with the old words would miss.
  text[0] = 'A';
  family[0] = 'X';
  const Layout again = plain(ts, "a label long enough to live on the heap", {}, "DejaVu Sans");
  EXPECT_EQ(ts.cache().aciertos(), 1u);
  EXPECT_EQ(again.lines().data(), first.lines().data());
  const Layout changed = plain(ts, text, {}, "DejaVu Sans");
  EXPECT_EQ(ts.cache().fallos(), 2u) << "the changed text is another key";
  EXPECT_EQ(text_of(changed), text);
}

TEST(TypesetterCache, rotation_keeps_old_layouts_reachable) {
  Typesetter ts(fonts("base"));
  // 513 different labels are one more than a generation holds, so the last starts a new one and
  // the first 512 become the old one.
  for (int i = 0; i < 513; ++i) plain(ts, "label " + std::to_string(i));
  EXPECT_EQ(ts.cache().fallos(), 513u);
  EXPECT_EQ(ts.cache().actual_len(), 1u);
  EXPECT_EQ(ts.cache().anterior_len(), 512u);
  // The label comes from the old generation and is moved to the current one, which then holds 2.
  const Layout again = plain(ts, "label 0");
  EXPECT_EQ(ts.cache().aciertos(), 1u);
  EXPECT_EQ(ts.cache().actual_len(), 2u);
  EXPECT_EQ(text_of(again), "label 0");
}

// Layouts made without keeping them, as many as the cache holds and more, push none of the kept
// ones out and are laid out as the kept ones are.
TEST(TypesetterCache, layouts_not_kept_leave_the_cache_as_it_was) {
  Typesetter ts(fonts("base"));
  // The comparison below depends on the defaults of TextStyle matching what the plain helper
  // passes, such as the size of 16. Change one and the other has to follow.
  const Layout kept = plain(ts, "cached label");
  // 600 exceeds the 512 of a generation, so if these were stored the cache would rotate and the
  // lengths below would show it.
  for (int i = 0; i < 600; ++i) ts.layout_uncached("label " + std::to_string(i), std::nullopt, TextStyle{});
  const Layout made = ts.layout_uncached("cached label", std::nullopt, TextStyle{});
  // The single miss is the kept label's; layouts made this way are not counted either.
  EXPECT_EQ(ts.cache().fallos(), 1u);
  EXPECT_EQ(ts.cache().actual_len(), 1u);
  EXPECT_EQ(ts.cache().anterior_len(), 0u);
  // The counts are asserted before the loops index both layouts, so a difference stops the test
  // and does not read past an end.
  ASSERT_EQ(made.lines().size(), kept.lines().size());
  EXPECT_EQ(made.width(), kept.width());
  EXPECT_EQ(made.height(), kept.height());
  const auto& a = made.lines()[0].runs;
  const auto& b = kept.lines()[0].runs;
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t r = 0; r < a.size(); ++r) {
    ASSERT_EQ(a[r].glyphs.size(), b[r].glyphs.size());
    for (std::size_t g = 0; g < a[r].glyphs.size(); ++g) {
      EXPECT_EQ(a[r].glyphs[g].id, b[r].glyphs[g].id);
      EXPECT_EQ(a[r].glyphs[g].x, b[r].glyphs[g].x);
    }
  }
  plain(ts, "cached label");
  EXPECT_EQ(ts.cache().aciertos(), 1u) << "the kept layout is still there";
}

TEST(Clamped, limits_lines_and_ends_with_an_ellipsis) {
  Typesetter& ts = typesetter("base");
  const std::string text = "one two three four five six seven eight nine ten eleven twelve";
  const auto clamp = [&](std::optional<std::uint64_t> max_lines, bool ellipsis, float width,
                         bool anywhere = false) {
    TextStyle style;
    style.family = "Liberation Mono";
    style.max_lines = max_lines;
    style.ellipsis = ellipsis;
    style.overflow_anywhere = anywhere;
    return ts.layout_clamped(text, width, style);
  };
  const float adv = plain(ts, "a", {}, "Liberation Mono").width();
  // The family is monospaced and the phrase has 13 characters, so half an advance is left over and
  // rounding cannot push the last letter to the next line.
  const float width = 13.5f * adv;  // "one two three" fills a line
  const Layout full = clamp(std::nullopt, false, width);
  // The lines hold "one two three", "four five six", "seven eight", "nine ten" and "eleven
  // twelve"; adding "nine" to the third would need 16 advances.
  ASSERT_EQ(full.lines().size(), 5u);
  EXPECT_EQ(clamp(0, true, width).lines().size(), 5u) << "0 lines: no limit";
  EXPECT_EQ(clamp(9, true, width).lines().size(), 5u);

  const Layout cut = clamp(2, false, width);
  EXPECT_EQ(cut.lines().size(), 2u);
  EXPECT_EQ(text_of(cut), "one two three four five six") << "cut at the second line, trailing blank dropped";

  const Layout dots = clamp(2, true, width);
  EXPECT_LE(dots.lines().size(), 2u);
  // "six…" cannot break before the ellipsis and would open a third line.
  EXPECT_EQ(text_of(dots), "one two three four five si\u2026");

  // At half an advance no character fits, and breaking anywhere is allowed, so letters are dropped
  // until none is left.
  const Layout tiny = clamp(1, true, 0.5f * adv, true);
  EXPECT_EQ(text_of(tiny), "\u2026") << "when nothing fits beside it, only the ellipsis is left";
}

TEST(Spans, override_ranges_and_ignore_empty_or_outside_ones) {
  Typesetter& ts = typesetter("base");
  const RunBrush black{{0, 0, 0, 1}};
  const RunBrush red{{1, 0, 0, 1}};
  const auto spans_layout = [&](std::vector<TextSpan> spans) {
    return ts.layout_spans("abc def", black, spans, std::nullopt, TextStyle{});
  };
  const auto describe = [](const Layout& l) {
    // A run is reduced to its start byte, size, red value and whether it is underlined. A missing
    // brush gives -1, which no real colour here has.
    std::vector<std::tuple<std::size_t, float, float, bool>> out;
    for (const auto& run : l.lines()[0].runs) {
      out.emplace_back(run.text_start, run.font_size, run.brush ? run.brush->r : -1, run.underline.has_value());
    }
    return out;
  };
  const auto none = describe(spans_layout({}));
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(std::get<2>(none[0]), 0) << "the default brush";
  // The first span is empty and the second ends at 8 in a text of 7 bytes. The second is dropped
  // whole and not cut to fit, or "def" would turn red.
  EXPECT_EQ(describe(spans_layout({{.start = 2, .end = 2, .brush = red}, {.start = 4, .end = 8, .brush = red}})), none);

  // The edges 0, 2, 3 and 5 cut the text into four runs. Byte 2 lies in both spans and takes the
  // size of one and the colour of the other; from 5 on the defaults return.
  const Layout styled = spans_layout({{.start = 0, .end = 3, .size = 24.0f},
                                      {.start = 2, .end = 5, .brush = red, .underline = true}});
  const auto runs = describe(styled);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], std::make_tuple(0u, 24.0f, 0.0f, false));
  EXPECT_EQ(runs[1], std::make_tuple(2u, 24.0f, 1.0f, true)) << "both spans apply where they overlap";
  EXPECT_EQ(runs[2], std::make_tuple(3u, 16.0f, 1.0f, true));
  EXPECT_EQ(runs[3], std::make_tuple(5u, 16.0f, 0.0f, false));
}

TEST(ColouredRuns, runs_take_their_brush_and_never_wrap) {
  Typesetter& ts = typesetter("base");
  // The text has 11 bytes, so the range ending at 99 is ignored. If it were cut to fit, a run
  // would start at 5.
  const std::vector<ColoredRun> runs{{0, 3, {{1, 0, 0, 1}}}, {4, 7, {{0, 0, 1, 1}}}, {5, 99, {{0, 1, 0, 1}}}};
  const Layout layout = ts.layout_runs("abc def ghi", {{0, 0, 0, 1}}, runs, TextStyle{});
  ASSERT_EQ(layout.lines().size(), 1u);
  std::vector<std::pair<std::size_t, float>> got;
  // The colour is packed into one number: red gives 1, blue 2 and the default black 0. Green would
  // give 0 as well, so it is the list of starts that shows the third range was left out.
  for (const auto& run : layout.lines()[0].runs) got.emplace_back(run.text_start, run.brush->r + 2 * run.brush->b);
  // The runs starting at 3 and 7 are the text between and after the coloured ranges, in the
  // default brush.
  EXPECT_EQ(got, (std::vector<std::pair<std::size_t, float>>{{0, 1}, {3, 0}, {4, 2}, {7, 0}}));
}

TEST(TypesetterLayout, measures_like_the_engine_with_wrapping_and_alignment) {
  Typesetter& ts = typesetter("base");
  const Layout wrapped = plain(ts, "alpha beta gamma delta", 80.0f);
  EXPECT_GT(wrapped.lines().size(), 1u);
  for (const auto& line : wrapped.lines()) EXPECT_LE(line.width, 80.0f);
  const Layout centred =
      ts.layout("ab", 16, 100.0f, TextAlign::Centre, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
  // The space left in the 100 is split evenly, so the line starts at half of it.
  EXPECT_NEAR(centred.lines()[0].offset, (100 - centred.width()) / 2, 1e-3);
  const Layout tall =
      ts.layout("ab", 20, std::nullopt, TextAlign::Start, 1.5f, false, std::nullopt, 400, false, false, 0, 0);
  // One line is size times line height, 20 * 1.5 = 30, whatever the font's own metrics are.
  EXPECT_EQ(tall.height(), 30);
}
}  // namespace
}  // namespace quorvel_text
