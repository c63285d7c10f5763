/*
 * Lays out short texts through RangedBuilder and checks the glyphs, positions and widths that come
 * out. The first two tests compare them with recorded HarfBuzz output, read by parse_reference and
 * summed up with a running pen. The middle ones change one style setting at a time and look at its
 * effect on glyph count, width or run splitting. The last compares a long-lived engine with a new
 * one, using placed to flatten both layouts. Glyph positions are stored relative to their run, so
 * the tests add run.offset before comparing.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_fonts.hpp"

namespace platform::textlayout {
namespace {
// One glyph of the reference output, in font units. The cluster number is not kept, so the
// comparisons do not cover it.
struct RefGlyph {
  std::uint32_t id;
  int advance, x_offset, y_offset;
};

/// Parses HarfBuzz's text output: [gid=cluster+advance|gid=cluster@x,y+advance|...].
std::vector<RefGlyph> parse_reference(std::string s) {
  std::vector<RefGlyph> out;
  // Drops the surrounding brackets, so the string must begin and end with exactly one; a trailing
  // space would leave the closing bracket in the last entry.
  s = s.substr(1, s.size() - 2);
  std::stringstream entries(s);
  std::string entry;
  while (std::getline(entries, entry, '|')) {
    // Value initialisation matters: an entry without '@' has no offsets and must read as 0,0.
    RefGlyph g{};
    g.id = static_cast<std::uint32_t>(std::stoul(entry.substr(0, entry.find('='))));
    if (const auto at = entry.find('@'); at != std::string::npos) {
      const auto comma = entry.find(',', at);
      g.x_offset = std::stoi(entry.substr(at + 1, comma - at - 1));
      // The substring still holds the "+advance" part; stoi stops at the plus sign. In the same
      // way the id ends at '=', so "55=1+1063" yields id 55 and advance 1063.
      g.y_offset = std::stoi(entry.substr(comma + 1));
    }
    g.advance = std::stoi(entry.substr(entry.find('+') + 1));
    out.push_back(g);
  }
  return out;
}

// At a size equal to the font's units per em, pixels are font units.
TEST(Shaping, glyphs_and_positions_match_the_reference_shaper) {
  std::ifstream file(std::string(TEST_DATA_DIR) + "/hb_shape.txt");
  ASSERT_TRUE(file.good());
  testing::Engine engine;
  std::string row;
  int rows = 0;
  while (std::getline(file, row)) {
    if (row.empty() || row[0] == '#') continue;
    const auto a = row.find('|');
    // A row is family|text|[glyphs]. Only the first two bars are looked for, since the glyph list
    // uses bars too; for the same reason the text of a row cannot contain one.
    const auto b = row.find('|', a + 1);
    const std::string family = row.substr(0, a);
    const std::string text = row.substr(a + 1, b - a - 1);
    const auto want = parse_reference(row.substr(b + 1));
    SCOPED_TRACE(family + ": " + text);
    ++rows;
    // Families other than Inter are laid out at 2048, so a row for a font with a different units
    // per em would need its own case here.
    const float upem = family == "Inter" ? 2816 : 2048;
    RangedBuilder builder(engine.layout_cx, engine.fonts, text, false);
    builder.defaults().stack = {{family, false}};
    builder.defaults().size = upem;
    const Layout layout = builder.build({}, Alignment::Start, {});
    ASSERT_EQ(layout.lines().size(), 1u);
    std::vector<Glyph> got;
    float start = 0;
    bool first = true;
    for (const GlyphRun& run : layout.lines()[0].runs) {
      // Positions are measured from the first run, which makes them comparable with a pen that
      // starts at 0.
      if (first) start = run.offset;
      first = false;
      for (const Glyph& g : run.glyphs) got.push_back({g.id, run.offset - start + g.x, g.y});
    }
    ASSERT_EQ(got.size(), want.size());
    int pen = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].id, want[i].id);
      // The pen holds the advances of the glyphs before this one; an offset moves this glyph alone
      // and is not carried on to the next.
      EXPECT_FLOAT_EQ(got[i].x, static_cast<float>(pen + want[i].x_offset));
      // The sign flips because HarfBuzz's y grows upwards and the layout's grows downwards.
      EXPECT_FLOAT_EQ(got[i].y, static_cast<float>(-want[i].y_offset));
      pen += want[i].advance;
    }
    EXPECT_FLOAT_EQ(layout.full_width(), static_cast<float>(pen));
  }
  // Guards against a data file that opens but has lost its rows, with which the loop would check
  // nothing.
  EXPECT_GE(rows, 8);
}

// A line break between a kerned pair: each line carries the glyphs of that line shaped alone,
// as the reference shaper gives them, not the neighbour's kerning from the unbroken paragraph.
TEST(Shaping, each_line_of_a_broken_run_is_shaped_as_if_alone) {
  // Each max_width admits "AT-" but not the whole text. For DejaVu Sans the first line takes
  // 1242+1063+739 = 3044 of 3100, and the second adds 1092+1401 = 2493. The sizes are the fonts'
  // units per em, so these numbers compare directly with the layout's.
  const struct {
    std::string family;
    float upem;
    float max_width;
    std::vector<std::string> lines;  // the reference output of each line's text alone
  } cases[] = {
      {"DejaVu Sans", 2048, 3100, {"[36=0+1242|55=1+1063|16=2+739]", "[55=0+1092|36=1+1401]"}},
      {"Inter", 2816, 4700, {"[2=0+1664|409=1+1600|1375=2+1296]", "[409=0+1568|2=1+1904]"}},
  };
  testing::Engine engine;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    RangedBuilder builder(engine.layout_cx, engine.fonts, "AT-TA", false);
    builder.defaults().stack = {{c.family, false}};
    builder.defaults().size = c.upem;
    const Layout layout = builder.build(c.max_width, Alignment::Start, {});
    ASSERT_EQ(layout.lines().size(), c.lines.size());
    for (std::size_t li = 0; li < c.lines.size(); ++li) {
      SCOPED_TRACE(li);
      const Line& line = layout.lines()[li];
      const auto want = parse_reference(c.lines[li]);
      std::vector<Glyph> got;
      for (const GlyphRun& run : line.runs) {
        // Subtracting line.offset makes x count from the start of this line, as in the reference
        // output of the line's text alone.
        for (const Glyph& g : run.glyphs) got.push_back({g.id, run.offset - line.offset + g.x, g.y});
      }
      ASSERT_EQ(got.size(), want.size());
      int pen = 0;
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].id, want[i].id);
        EXPECT_FLOAT_EQ(got[i].x, static_cast<float>(pen + want[i].x_offset)) << "glyph " << i;
        pen += want[i].advance;
      }
      EXPECT_FLOAT_EQ(line.width, static_cast<float>(pen));
      EXPECT_LE(line.width, c.max_width);
    }
  }
}

// Counts glyphs for "fi": one means the ligature was formed, two that it was not. Both variants
// are copied from the same base style, so each differs from it in a single setting.
TEST(Shaping, features_and_letter_spacing_control_ligatures) {
  testing::Engine engine;
  const auto glyph_count = [&](const Style& style) {
    RangedBuilder b(engine.layout_cx, engine.fonts, "fi", true);
    b.defaults() = style;
    std::size_t n = 0;
    const Layout layout = b.build({}, Alignment::Start, {});
    for (const GlyphRun& run : layout.lines()[0].runs) n += run.glyphs.size();
    return n;
  };
  Style style;
  style.stack = {{"DejaVu Sans", false}};
  EXPECT_EQ(glyph_count(style), 1u) << "the fi ligature";
  Style no_liga = style;
  no_liga.features = parse_feature_settings("\"liga\" 0");
  EXPECT_EQ(glyph_count(no_liga), 2u);
  Style spaced = style;
  spaced.letter_spacing = 1;
  EXPECT_EQ(glyph_count(spaced), 2u) << "letter spacing turns optional ligatures off";
}

TEST(Shaping, kerning_can_be_turned_off_by_feature_settings) {
  testing::Engine engine;
  const auto width = [&](std::string_view features) {
    RangedBuilder b(engine.layout_cx, engine.fonts, "AVATAR", false);
    b.defaults().stack = {{"Inter", false}};
    b.defaults().size = 2816;
    b.defaults().features = parse_feature_settings(features);
    return b.build({}, Alignment::Start, {}).width();
  };
  // The reference shaper's advances for AVATAR: 1712+1728+1664+1568+1904+1800 with kerning.
  EXPECT_FLOAT_EQ(width(""), 10376);
  // Only the direction is checked: without kerning the word must come out wider than 10376.
  EXPECT_GT(width("\"kern\" 0"), width(""));
}

TEST(Shaping, letter_and_word_spacing_add_to_clusters_and_separators) {
  testing::Engine engine;
  // Returns the full width, so that differences between calls show the spacing alone. The text has
  // five clusters, a, space, b, no-break space and c, and two of them separate words. Letter
  // spacing 2 must add 10, which includes the space after the last cluster; word spacing 3 must
  // add 6.
  const auto width = [&](std::string_view text, float letter, float word) {
    RangedBuilder b(engine.layout_cx, engine.fonts, text, false);
    b.defaults().stack = {{"Liberation Mono", false}};
    b.defaults().letter_spacing = letter;
    b.defaults().word_spacing = word;
    return b.build({}, Alignment::Start, {}).full_width();
  };
  const float plain = width("a b\u00a0c", 0, 0);
  EXPECT_FLOAT_EQ(width("a b\u00a0c", 2, 0), plain + 5 * 2);
  EXPECT_FLOAT_EQ(width("a b\u00a0c", 0, 3), plain + 2 * 3) << "U+0020 and U+00A0 separate words";
}

TEST(Shaping, a_brush_change_splits_runs_without_changing_positions) {
  testing::Engine engine;
  const auto positions = [&](bool brushed) {
    RangedBuilder b(engine.layout_cx, engine.fonts, "AVATAR", false);
    b.defaults().stack = {{"Inter", false}};
    b.defaults().brush = Brush{0, 0, 0, 1};
    // Colours only the V, characters 1 up to but not including 2, so the line falls into the runs
    // A, V and ATAR.
    if (brushed) b.push(1, 2, StyleChange{.brush = Brush{1, 0, 0, 1}});
    const Layout layout = b.build({}, Alignment::Start, {});
    std::vector<float> xs;
    for (const GlyphRun& run : layout.lines()[0].runs) {
      for (const Glyph& g : run.glyphs) xs.push_back(run.offset + g.x);
    }
    return std::pair{xs, layout.lines()[0].runs.size()};
  };
  const auto [plain, plain_runs] = positions(false);
  const auto [brushed, brushed_runs] = positions(true);
  EXPECT_EQ(plain_runs, 1u);
  EXPECT_EQ(brushed_runs, 3u);
  // Compares the floats exactly: splitting a run may not shift a glyph even by rounding.
  EXPECT_EQ(plain, brushed) << "kerning across the colour change is kept";
}
/// Everything a layout places, flattened for an exact comparison.
std::vector<float> placed(const Layout& layout) {
  // Text positions and glyph ids become floats too, which is exact for numbers up to 2^24. Brushes
  // and font identity are not included.
  std::vector<float> out{layout.width(), layout.full_width(), layout.height()};
  for (const Line& line : layout.lines()) {
    out.insert(out.end(), {static_cast<float>(line.text_start), static_cast<float>(line.text_end), line.width,
                           line.full_width, line.top, line.height, line.baseline, line.offset});
    for (const GlyphRun& run : line.runs) {
      out.insert(out.end(), {run.font_size, run.offset, run.baseline, run.advance, static_cast<float>(run.text_start)});
      for (const Glyph& g : run.glyphs) out.insert(out.end(), {static_cast<float>(g.id), g.x, g.y});
    }
  }
  return out;
}

// A context that laid a text out at other sizes, or with other features or fonts, lays it out
// exactly as a fresh one: what it keeps of earlier shaping is what shaping gives at any size.
TEST(Shaping, a_text_laid_out_again_at_another_size_is_placed_as_by_a_fresh_context) {
  // Neighbouring cases share a text but differ in features or family, so a shaping result reused
  // on the strength of the text alone would show up as a difference.
  const struct {
    std::string text;
    std::string family;
    std::string features;
    std::optional<float> max_width;  // in font sizes
  } cases[] = {
      {"AVATAR To Wa", "Inter", "", std::nullopt},
      {"AVATAR To Wa", "Inter", "\"kern\" 0", std::nullopt},
      {"AVATAR To Wa", "DejaVu Sans", "", std::nullopt},
      {"office affine fi", "DejaVu Sans", "\"liga\" 0", std::nullopt},
      {"office affine fi", "DejaVu Sans", "", std::nullopt},
      {"AT-TA AT-TA AT-TA", "Inter", "", 4.0F},
      {"\u05e9\u05dc\u05d5\u05dd abc \u0645\u0631\u062d\u0628\u0627", "DejaVu Sans", "", std::nullopt},
      {"nota 1234\nnota 5678", "Inter", "", std::nullopt},
  };
  // Lives through all sizes and cases and so gathers whatever an engine keeps, while the fresh one
  // below is made anew for each comparison.
  testing::Engine kept;
  // 18 comes back after two larger sizes, so a return to an earlier size is covered as well as
  // moves up and down.
  for (const float size : {18.0F, 20.16F, 22.5792F, 18.0F, 16.0714F, 14.3495F}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.text + " / " + c.family + " / " + c.features + " at " + std::to_string(size));
      const auto lay = [&](testing::Engine& engine) {
        RangedBuilder b = engine.builder(c.text, c.family, size);
        b.defaults().features = parse_feature_settings(c.features);
        // The limit scales with the font size: 4.0 gives 72 at size 18 and 90.3168 at 22.5792.
        // Without a limit the text is laid out unbounded.
        const std::optional<float> width = c.max_width ? std::optional(*c.max_width * size) : std::nullopt;
        return b.build(width, Alignment::Start, width);
      };
      testing::Engine fresh;
      EXPECT_EQ(placed(lay(kept)), placed(lay(fresh)));
    }
  }
}
}  // namespace
}  // namespace platform::textlayout
