/*
 * Checks the finished layout as callers see it: where lines break, their metrics, alignment,
 * bidirectional order, font choice, decorations and sharing between copies. The tests build a
 * layout through the test engine and compare line ranges, runs and cluster boxes with values
 * worked out by hand. Many of them use a monospace font and give widths as a number of advances,
 * so the expected breaks can be counted in characters. Ranges are half-open byte offsets, so a
 * letter with a combining mark or a Hebrew letter takes more than one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <tuple>

#include "test_fonts.hpp"

namespace platform::textlayout {
namespace {
using testing::line_ranges;
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

constexpr float kMonoSize = 20;

// In a monospace font the width of a single "a" is the advance of the other plain characters too,
// which lets the tests state widths in characters.
float mono_advance(testing::Engine& engine) { return engine.layout("a", "Liberation Mono", kMonoSize).width(); }

TEST(LineBreaking, breaks_at_opportunities_that_fit_the_width) {
  testing::Engine engine;
  const float adv = mono_advance(engine);
  // With an advance of zero every wrap width below would be zero too, and the expected ranges
  // would mean nothing.
  ASSERT_GT(adv, 0);
  // Spaces at a break stay on the line before it and do not count against the width: at 7.5
  // advances "aaa bbb" fits with 7 and its space hangs, which gives bytes 0 to 8. A word that is
  // too long overflows, so 8 letters stay together at width 4. Byte lengths differ by break
  // character: "d" with NEL is 3 bytes, 6 to 9, and "e" with U+2028 is 4, 9 to 13.
  const struct {
    const char* name;
    std::string_view text;
    std::optional<float> chars;  // wrap width in monospace advances
    Ranges want;
  } cases[] = {
      {"no wrap width", "aaa bbb ccc", {}, {{0, 11}}},
      {"fits exactly", "aaa bbb ccc", 11, {{0, 11}}},
      {"two lines", "aaa bbb ccc", 7.5f, {{0, 8}, {8, 11}}},
      {"one word a line", "aaa bbb ccc", 3.2f, {{0, 4}, {4, 8}, {8, 11}}},
      {"spaces hang past the width", "ab    cd", 3.5f, {{0, 6}, {6, 8}}},
      {"a long word overflows", "aaaaaaaa bb", 4, {{0, 9}, {9, 11}}},
      {"hard breaks and an empty last line", "a\nb\n", {}, {{0, 2}, {2, 4}, {4, 4}}},
      {"CR LF is one break", "a\r\nb", 10, {{0, 3}, {3, 4}}},
      {"empty text", "", 10, {{0, 0}}},
      {"hyphen opportunity", "well-known", 6, {{0, 5}, {5, 10}}},
      {"a lone CR, VT, FF, NEL and the separators break", "a\rb\vc\fd\u0085e\u2028f\u2029g", {},
       {{0, 2}, {2, 4}, {4, 6}, {6, 9}, {9, 13}, {13, 17}, {17, 18}}},
      {"no break inside a combining sequence", "e\u0301e\u0301 e\u0301e\u0301", 2.5f, {{0, 7}, {7, 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No value means no wrapping at all, which is different from a width of zero.
    const std::optional<float> width = c.chars ? std::optional(*c.chars * adv) : std::nullopt;
    EXPECT_EQ(line_ranges(engine.layout(c.text, "Liberation Mono", kMonoSize, width)), c.want);
  }
}

TEST(LineBreaking, overflow_anywhere_breaks_long_words_at_graphemes) {
  testing::Engine engine;
  const float adv = mono_advance(engine);
  const auto ranges = [&](std::string_view text, bool anywhere) {
    RangedBuilder b = engine.builder(text, "Liberation Mono", kMonoSize);
    b.defaults().overflow_anywhere = anywhere;
    // The width is fixed at 4.5 advances, so at most four graphemes fit on a line.
    return line_ranges(b.build(4.5f * adv, Alignment::Start, {}));
  };
  EXPECT_EQ(ranges("aaaaaaaaaa", false), (Ranges{{0, 10}}));
  // Ten letters with no break opportunity are cut after every fourth, leaving two for the last
  // line.
  EXPECT_EQ(ranges("aaaaaaaaaa", true), (Ranges{{0, 4}, {4, 8}, {8, 10}}));
  EXPECT_EQ(ranges("ab cdefghij", true), (Ranges{{0, 3}, {3, 7}, {7, 11}})) << "the word moves first, then splits";
  // e + combining acute is one grapheme (3 bytes) and is never split.
  EXPECT_EQ(ranges("e\u0301e\u0301e\u0301e\u0301e\u0301", true), (Ranges{{0, 12}, {12, 15}}));
}

TEST(LineMetrics, width_leaves_out_trailing_white_space_but_full_width_keeps_it) {
  testing::Engine engine;
  const float adv = mono_advance(engine);
  const Layout layout = engine.layout("ab  ", "Liberation Mono", kMonoSize);
  // The two trailing spaces are left out here and counted in full_width, hence 2 and 4 advances.
  EXPECT_FLOAT_EQ(layout.width(), 2 * adv);
  EXPECT_FLOAT_EQ(layout.full_width(), 4 * adv);
  const Layout two = engine.layout("abc\nabcdef  ", "Liberation Mono", kMonoSize);
  ASSERT_EQ(two.lines().size(), 2u);
  EXPECT_FLOAT_EQ(two.lines()[0].width, 3 * adv);
  // The layout's width is that of its widest line, so the second line decides: 6 advances of
  // letters, or 8 with its spaces.
  EXPECT_FLOAT_EQ(two.width(), 6 * adv);
  EXPECT_FLOAT_EQ(two.full_width(), 8 * adv);
}

TEST(LineMetrics, quantised_lines_have_whole_pixel_baselines_and_rounded_heights) {
  testing::Engine engine;
  for (const char* family : {"Inter", "DejaVu Sans", "Liberation Mono"}) {
    for (const float size : {11.0f, 13.3f, 16.0f, 21.7f}) {
      for (const float factor : {1.0f, 1.2f, 1.37f}) {
        SCOPED_TRACE(std::string(family) + " " + std::to_string(size) + " " + std::to_string(factor));
        RangedBuilder b = engine.builder("one two\nthree four", family, size);
        // The line height is given in pixels, not as a factor. For size 13.3 and factor 1.2 it is
        // 15.96, and the line must come out 16 high.
        b.defaults().line_height = factor * size;
        const Layout layout = b.build({}, Alignment::Start, {});
        ASSERT_EQ(layout.lines().size(), 2u);
        float top = 0;
        for (const Line& line : layout.lines()) {
          // A number equals its rounded value only when it is whole, so this checks for
          // whole-pixel baselines without naming the value.
          EXPECT_EQ(line.baseline, std::round(line.baseline));
          EXPECT_EQ(line.height, std::round(factor * size));
          EXPECT_EQ(line.top, top);
          EXPECT_GT(line.baseline, line.top);
          // The extra pixel leaves room for rounding the baseline, which can push it to the bottom
          // edge of a tight line.
          EXPECT_LT(line.baseline, line.top + line.height + 1);
          top += line.height;
        }
        // The heights are whole numbers, so their sum has no rounding error and can be compared
        // exactly.
        EXPECT_EQ(layout.height(), top);
      }
    }
  }
}

TEST(LineMetrics, a_larger_span_raises_the_line_box) {
  testing::Engine engine;
  RangedBuilder b = engine.builder("small BIG small", "DejaVu Sans", 10);
  b.defaults().line_height = 12;
  // Bytes 6 to 9 are "BIG". The line takes the tallest line height in it, so the result is 36 and
  // not a mix of 12 and 36.
  b.push(6, 9, StyleChange{.size = 30.0f, .line_height = 36.0f});
  const Layout layout = b.build({}, Alignment::Start, {});
  ASSERT_EQ(layout.lines().size(), 1u);
  EXPECT_EQ(layout.height(), 36);
}

TEST(Alignment, offsets_follow_the_free_space_and_the_paragraph_direction) {
  testing::Engine engine;
  // A share of 0 puts the text at the left edge and 1 at the right edge. Start and End follow the
  // paragraph direction, so right-to-left text at Start has share 1.
  const struct {
    const char* name;
    std::string_view text;
    Alignment alignment;
    float want_left;  // offset of the visible text as a share of the free space
  } cases[] = {
      {"ltr start", "abc", Alignment::Start, 0},      {"ltr middle", "abc", Alignment::Middle, 0.5f},
      {"ltr end", "abc", Alignment::End, 1},          {"rtl start", "שלום", Alignment::Start, 1},
      {"rtl middle", "שלום", Alignment::Middle, 0.5f}, {"rtl end", "שלום", Alignment::End, 0},
      {"ltr end with hanging space", "abc ", Alignment::End, 1},
      {"rtl start with hanging space", "שלום ", Alignment::Start, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Layout layout = engine.layout(c.text, "DejaVu Sans", 16, 200.0f, c.alignment);
    ASSERT_EQ(layout.lines().size(), 1u);
    const Line& line = layout.lines()[0];
    // line.width leaves out trailing white space, so a hanging space does not reduce the free
    // space that alignment shares out.
    const float free = 200 - line.width;
    // Visible glyph extent: boxes of clusters that are not white space.
    float left = 1e9f;
    for (const ClusterBox& box : line.clusters) {
      // In a right-to-left line the trailing space lies to the left of the text, so counting its
      // box would give the wrong left edge.
      if (c.text.substr(box.start, 1) != " ") left = std::min(left, box.x);
    }
    EXPECT_NEAR(left, c.want_left * free, 1e-3);
  }
}

TEST(Alignment, justified_lines_fill_the_width_except_the_last_and_hard_broken_ones) {
  testing::Engine engine;
  const float adv = mono_advance(engine);
  // At 9.5 advances "aaa bb c" takes 8 and the next word does not fit, while "last line" takes 9
  // and stays on one line.
  const float width = 9.5f * adv;
  const Layout layout =
      engine.layout("aaa bb c dddd ee ff\nlast line\nx", "Liberation Mono", kMonoSize, width, Alignment::Justified);
  ASSERT_EQ(line_ranges(layout), (Ranges{{0, 9}, {9, 17}, {17, 20}, {20, 30}, {30, 31}}));
  // The right edge of the text up to visible_end. Callers pass the offset before the trailing
  // space or break, so those boxes do not count: the first line ends at byte 9 but is measured to
  // 8.
  const auto visible_right = [&](const Line& line, std::size_t visible_end) {
    float right = 0;
    for (const ClusterBox& box : line.clusters) {
      if (box.end <= visible_end) right = std::max(right, box.x + box.advance);
    }
    return right;
  };
  EXPECT_NEAR(visible_right(layout.lines()[0], 8), width, 1e-3) << "aaa bb c";
  EXPECT_NEAR(visible_right(layout.lines()[1], 16), width, 1e-3) << "dddd ee";
  // The two letters of "ff" keep their natural width; a line that ends in a hard break is not
  // stretched.
  EXPECT_NEAR(visible_right(layout.lines()[2], 19), 2 * adv, 1e-3) << "ends in a hard break";
  EXPECT_NEAR(visible_right(layout.lines()[3], 29), 9 * adv, 1e-3) << "ends in a hard break";
  EXPECT_NEAR(visible_right(layout.lines()[4], 31), adv, 1e-3) << "last line";
  // The extra space went to the two separators of the first line, not to letters.
  const auto& boxes = layout.lines()[0].clusters;
  // The first line has 9.5 - 8 = 1.5 advances to spare, so each of its two gaps grows by 0.75. The
  // box of the first space is then 1.75 advances wide, and the next word starts at 4.75.
  EXPECT_NEAR(boxes[3].advance, adv + (width - 8 * adv) / 2, 1e-3);
  EXPECT_NEAR(boxes[4].x, 4 * adv + (width - 8 * adv) / 2, 1e-3);
}

TEST(Bidi, mixed_hebrew_and_latin_reorders_visually) {
  testing::Engine engine;
  // "abc " then a Hebrew word (bytes 4..12) then " def".
  const Layout ltr = engine.layout("abc \u05e9\u05dc\u05d5\u05dd def", "DejaVu Sans", 16);
  const auto visual_order = [](const Layout& layout) {
    std::vector<std::size_t> starts;
    for (const ClusterBox& box : layout.lines()[0].clusters) starts.push_back(box.start);
    return starts;
  };
  // The Hebrew letters start at bytes 4, 6, 8 and 10 and appear from left to right as 10, 8, 6, 4.
  // The Latin text on both sides keeps its order.
  EXPECT_EQ(visual_order(ltr), (std::vector<std::size_t>{0, 1, 2, 3, 10, 8, 6, 4, 12, 13, 14, 15}));
  const auto& runs = ltr.lines()[0].runs;
  // Runs are stored in visual order and must touch: each starts where the one to its left ends.
  // The boxes are held to the same rule below.
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_NEAR(runs[i].offset, runs[i - 1].offset + runs[i - 1].advance, 1e-3);
  const auto& boxes = ltr.lines()[0].clusters;
  for (std::size_t i = 1; i < boxes.size(); ++i) EXPECT_NEAR(boxes[i].x, boxes[i - 1].x + boxes[i - 1].advance, 1e-3);
  // Each box ends where the cluster after it in the text starts, whichever way its run goes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  std::vector<bool> backwards;
  for (const ClusterBox& box : boxes) {
    ranges.emplace_back(box.start, box.end);
    backwards.push_back(box.rtl);
  }
  // The order of the boxes is visual, but each range stays in text order with start before end,
  // also in the right-to-left run: {10, 12} comes before {8, 10}.
  EXPECT_EQ(ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                        {0, 1}, {1, 2}, {2, 3}, {3, 4}, {10, 12}, {8, 10}, {6, 8}, {4, 6}, {12, 13}, {13, 14}, {14, 15}, {15, 16}}));
  EXPECT_EQ(backwards, (std::vector<bool>{false, false, false, false, true, true, true, true, false, false, false, false}));

  // A paragraph that starts with Hebrew runs right to left: the Latin word sits on the left.
  const Layout rtl = engine.layout("\u05e9\u05dc\u05d5\u05dd abc", "DejaVu Sans", 16);
  EXPECT_TRUE(rtl.lines()[0].rtl_paragraph);
  // The Hebrew word takes bytes 0 to 8, the space is byte 8 and "abc" starts at 9. Both words and
  // the space swap places, while the Latin letters still read from left to right.
  EXPECT_EQ(visual_order(rtl), (std::vector<std::size_t>{9, 10, 11, 8, 6, 4, 2, 0}));
}

TEST(Runs, one_style_lays_out_as_segments_that_look_alike) {
  // A change that alters nothing cuts the text into style segments, which takes the general
  // run split; a text in one style takes each line as one run. Both must give the same layout.
  testing::Engine engine;
  const struct {
    const char* name;
    std::string_view text;
    Alignment alignment;
  } cases[] = {
      {"left to right", "Shaping and laying out a paragraph of text at a width.  ", Alignment::Start},
      {"right to left",
       "\u062a\u0634\u0643\u064a\u0644 \u0641\u0642\u0631\u0629 \u0645\u0646 \u0627\u0644\u0646\u0635 "
       "\u0627\u0644\u0639\u0631\u0628\u064a \u0648\u062a\u0648\u0632\u064a\u0639\u0647\u0627.  ",
       Alignment::Justified},
      {"right to left, end aligned",
       "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd "
       "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ",
       Alignment::End},
  };
  // Flattens the glyphs into tuples so that two runs can be compared in one step. Positions are
  // compared exactly, without a tolerance.
  const auto glyphs = [](const GlyphRun& run) {
    std::vector<std::tuple<std::uint32_t, float, float>> out;
    for (const Glyph& g : run.glyphs) out.emplace_back(g.id, g.x, g.y);
    return out;
  };
  const auto boxes = [](const Line& line) {
    std::vector<std::tuple<std::uint32_t, std::uint32_t, float, float, bool>> out;
    for (const ClusterBox& b : line.clusters) out.emplace_back(b.start, std::uint32_t{b.end}, b.x, b.advance, bool{b.rtl});
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float width = 90;
    const Layout one = engine.builder(c.text, "DejaVu Sans", 14).build(width, c.alignment, width);
    RangedBuilder cut = engine.builder(c.text, "DejaVu Sans", 14);
    // The cut lies inside words: the first Arabic word is 10 bytes long and byte 6 is in the
    // middle of it. Arabic letters join, so shaping each segment alone would change the glyphs
    // there.
    cut.push(6, 12, StyleChange{.underline = false});
    const Layout split = cut.build(width, c.alignment, width);
    // Requires at least three lines, so that first, middle and last lines are all compared.
    // Justified text treats the last one differently.
    ASSERT_GT(one.lines().size(), 2u);
    ASSERT_EQ(one.lines().size(), split.lines().size());
    for (std::size_t li = 0; li < one.lines().size(); ++li) {
      SCOPED_TRACE(li);
      const Line& a = one.lines()[li];
      const Line& b = split.lines()[li];
      EXPECT_EQ(std::tie(a.text_start, a.text_end, a.width, a.full_width, a.offset, a.top, a.baseline),
                std::tie(b.text_start, b.text_end, b.width, b.full_width, b.offset, b.top, b.baseline));
      ASSERT_EQ(a.runs.size(), 1u);
      // Segments that look alike must be joined again into a single run, even on the line that
      // contains the cut.
      ASSERT_EQ(b.runs.size(), 1u);
      EXPECT_EQ(std::tie(a.runs[0].offset, a.runs[0].advance, a.runs[0].level, a.runs[0].text_start, a.runs[0].text_end),
                std::tie(b.runs[0].offset, b.runs[0].advance, b.runs[0].level, b.runs[0].text_start, b.runs[0].text_end));
      EXPECT_EQ(glyphs(a.runs[0]), glyphs(b.runs[0]));
      EXPECT_EQ(boxes(a), boxes(b));
    }
  }
}

TEST(FontFallback, uncovered_characters_take_a_covering_family) {
  testing::Engine engine;
  const Layout layout = engine.layout("a\u0627b", "Liberation Mono", 16);
  const auto& runs = layout.lines()[0].runs;
  // The Arabic letter needs another font, so the line splits into a run before it, its own run and
  // a run after it.
  ASSERT_EQ(runs.size(), 3u);
  const auto blob_of = [&](const char* family) {
    // The id of the font data behind the first face of a family, used to recognise which font a
    // run ended up with.
    return engine.fonts.collection().face(engine.fonts.collection().family_faces(family).front()).ref.blob_id;
  };
  EXPECT_EQ(runs[0].font.blob_id, blob_of("Liberation Mono"));
  EXPECT_EQ(runs[1].font.blob_id, blob_of("DejaVu Sans")) << "Arabic comes from sans-serif";
  EXPECT_EQ(runs[2].font.blob_id, blob_of("Liberation Mono"));
  // Glyph 0 is the one a font shows for a missing character, so any other id means the letter was
  // really found.
  EXPECT_NE(runs[1].glyphs[0].id, 0u);
}

TEST(FontFallback, an_unknown_family_uses_sans_serif) {
  testing::Engine engine;
  const Layout layout = engine.layout("abc", "No Such Family", 16);
  const auto& collection = engine.fonts.collection();
  // The expected font is the first face of the first family that the sans-serif generic names, the
  // same for a user who never set a font.
  const auto& face = collection.face(collection.family_faces(collection.generic_families("sans-serif").front()).front());
  EXPECT_EQ(layout.lines()[0].runs[0].font.blob_id, face.ref.blob_id);
}

TEST(FontMatching, weight_and_style_pick_the_nearest_face) {
  testing::Engine engine;
  const auto& collection = engine.fonts.collection();
  const auto faces = collection.family_faces("Liberation Mono");
  // Lays out one letter and looks up which face of the family its run used, by the id of the font
  // data. Returns that face's weight, or -1 if the font is not in the family, which matches none
  // of the expected values.
  const auto face_for = [&](float weight, bool italic) {
    RangedBuilder b = engine.builder("a", "Liberation Mono", 16);
    b.defaults().weight = weight;
    b.defaults().italic = italic;
    const Layout layout = b.build({}, Alignment::Start, {});
    const FontRef ref = layout.lines()[0].runs[0].font;
    for (const std::size_t i : faces) {
      if (collection.face(i).ref.blob_id == ref.blob_id) return collection.face(i).weight;
    }
    return -1.0f;
  };
  EXPECT_EQ(face_for(400, false), 400);
  EXPECT_EQ(face_for(700, false), 700);
  // With faces at 400 and 700, the expected results follow CSS font matching: 600 goes up to 700,
  // 450 goes down to 400, and 300 finds nothing lighter and takes the nearest heavier one, 400.
  EXPECT_EQ(face_for(600, false), 700) << "above 500 prefers heavier";
  EXPECT_EQ(face_for(450, false), 400) << "between 400 and 500 falls back to lighter first";
  EXPECT_EQ(face_for(300, false), 400);
  EXPECT_EQ(face_for(700, true), 700) << "no italic face: the upright one serves";
}

TEST(Decorations, metrics_come_from_the_font_unless_the_style_sets_them) {
  testing::Engine engine;
  RangedBuilder b = engine.builder("ab", "DejaVu Sans", 20.48f);  // 1/100 of the em
  b.defaults().underline = true;
  b.defaults().strikethrough = true;
  // Sets the size the text already has, so the range brings in a style change without changing how
  // the text looks.
  b.push(1, 2, StyleChange{.size = 20.48f});
  const Layout layout = b.build({}, Alignment::Start, {});
  const GlyphRun& run = layout.lines()[0].runs[0];
  // The metrics are optional, and this stops the test before they are read if one is absent.
  ASSERT_TRUE(run.underline && run.strikethrough);
  // DejaVu Sans: post underline -40 (centre) thickness 90; OS/2 strikeout 530 size 102.
  EXPECT_NEAR(run.underline->offset, -0.85f, 1e-4);
  EXPECT_NEAR(run.underline->size, 0.90f, 1e-4);
  EXPECT_NEAR(run.strikethrough->offset, 5.30f, 1e-4);
  EXPECT_NEAR(run.strikethrough->size, 1.02f, 1e-4);

  RangedBuilder own = engine.builder("ab", "DejaVu Sans", 20);
  own.defaults().underline = true;
  own.defaults().underline_offset = -3;
  own.defaults().underline_size = 2;
  const Layout own_layout = own.build({}, Alignment::Start, {});
  const GlyphRun& own_run = own_layout.lines()[0].runs[0];
  // Values set in the style are used as given, with no scaling by the font size.
  EXPECT_EQ(own_run.underline->offset, -3);
  EXPECT_EQ(own_run.underline->size, 2);
  // A run carries decoration metrics only when the style turns that decoration on.
  EXPECT_FALSE(own_run.strikethrough.has_value());
}

TEST(Layout, copies_share_their_data) {
  testing::Engine engine;
  const Layout layout = engine.layout("shared", "Inter", 16);
  const Layout copy = layout;  // NOLINT(performance-unnecessary-copy-initialization)
  // Equal addresses show that both objects point at the same lines and text; equal contents alone
  // would also be true of a deep copy.
  EXPECT_EQ(copy.lines().data(), layout.lines().data());
  EXPECT_EQ(copy.text().data(), layout.text().data());
  const Layout empty;
  // A default layout has no lines at all, unlike a layout built from empty text, which has one
  // empty line.
  EXPECT_TRUE(empty.lines().empty());
  EXPECT_EQ(empty.width(), 0);
}
}  // namespace
}  // namespace platform::textlayout

namespace platform::textlayout {
namespace {
TEST(Threads, contexts_on_two_threads_lay_out_the_same_text_alike) {
  const std::string text = "Concurrent \u05e9\u05dc\u05d5\u05dd layout \U0001F600 of one paragraph, twice over.";
  // Sized before the threads start. Each thread writes to the slot with its own number, so no lock
  // is needed.
  std::vector<float> widths(2);
  std::vector<std::size_t> lines(2);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 2; ++t) {
    // The index is captured by value because the loop variable changes while the thread runs; the
    // rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      testing::Engine engine;
      // Repeating the work makes it likely that the two threads really overlap. The slots keep the
      // result of the last round.
      for (int i = 0; i < 20; ++i) {
        const Layout layout = engine.layout(text, "Inter", 15, 120.0f);
        widths[t] = layout.width();
        lines[t] = layout.lines().size();
      }
    });
  }
  // Both threads must have finished before their results are read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(widths[0], widths[1]);
  EXPECT_EQ(lines[0], lines[1]);
  // Makes sure the width of 120 really wraps the text, so the comparison covers line breaking as
  // well as shaping.
  EXPECT_GT(lines[0], 1u);
}
}  // namespace
}  // namespace platform::textlayout
