/*
 * Checks how leaves of the layout tree get their size. The first tests call the measuring
 * functions directly and compare text results with layouts made by the same typesetter, so no font
 * metrics are written into the expectations. The last test mounts a small view tree, hands the
 * leaf measurer to the layout engine as its callback, and checks the rectangles that come out.
 */
#include "quorvel_compositor/render/medicion.hpp"

#include <gtest/gtest.h>

#include "quorvel_compositor/render/montaje.hpp"
#include "support.hpp"

namespace quorvel_compositor::render::medicion {
namespace {
using testing::kBlack;
using testing::V;
using AS = bl::AvailableSpace;
using Known = bl::Size<std::optional<float>>;

// Without a known width, the width is the intrinsic one cut to the available space, and the height
// follows from the ratio: 200 × 100 in 50 gives 50 and 50 · 100 / 200 = 25. Min-content counts as
// no space at all. A known height is kept as given even when that breaks the ratio, as in 50 × 40.
// A zero or negative intrinsic width has no usable ratio, so the width is 0 and the height stays
// intrinsic; negative space counts as 0.
TEST(MeasureIntrinsic, KeepsTheAspectRatio) {
  struct Case {
    IntrinsicSize size;
    Known known;
    AS available;
    bl::Size<float> want;
  };
  const Case cases[] = {
      {{200, 100}, {}, AS::definite(50), {50, 25}},
      {{200, 100}, {}, AS::definite(500), {200, 100}},
      {{200, 100}, {}, AS::max_content(), {200, 100}},
      {{200, 100}, {}, AS::min_content(), {0, 0}},
      // A known width is not limited to the intrinsic width.
      {{200, 100}, {300.0f, std::nullopt}, AS::definite(50), {300, 150}},
      {{200, 100}, {std::nullopt, 40.0f}, AS::definite(50), {50, 40}},
      {{0, 80}, {}, AS::definite(50), {0, 80}},
      {{0, 80}, {}, AS::max_content(), {0, 80}},
      {{-5, 30}, {}, AS::max_content(), {0, 30}},
      {{200, 100}, {}, AS::definite(-10), {0, 0}},
  };
  for (const auto& c : cases) {
    const auto got = measure_intrinsic(c.size, c.known, c.available);
    EXPECT_EQ(got, c.want) << c.size.w << "x" << c.size.h << " -> " << got.width << "x" << got.height;
  }
}

TextMeasure text(std::string s, float size = 16) {
  TextSpec ts;
  ts.text = std::move(s);
  ts.size = size;
  ts.align = TextAlign::Start;
  return TextMeasure::of(ts);
}

quorvel_text::Layout clamped(const TextMeasure& m, std::optional<float> max_width) {
  // The measure is passed twice over: its string as the content and the whole object as the style,
  // so both sides of a comparison use the same text settings.
  return testing::typesetter().layout_clamped(m.text, max_width, m);
}

TEST(MeasureText, MaximumWidthFollowsKnownAndAvailableWidth) {
  auto& ts = testing::typesetter();
  const TextMeasure m = text("uno dos tres cuatro cinco seis siete");
  const auto one_line = clamped(m, std::nullopt);
  // The widths 121 and 90 below only prove wrapping if the unwrapped line is clearly longer than
  // both.
  ASSERT_GT(one_line.width(), 150);

  // Known width 120: wrapped at 121.
  const auto at121 = clamped(m, 121.0f);
  // The available space is max-content here, so only the known width can have caused the wrap.
  EXPECT_EQ(measure_text_node(ts, m, 120.0f, AS::max_content()),
            (bl::Size<float>{at121.width(), at121.height()}));
  EXPECT_GT(at121.height(), one_line.height());
  // Definite available width.
  const auto at90 = clamped(m, 90.0f);
  EXPECT_EQ(measure_text_node(ts, m, std::nullopt, AS::definite(90)),
            (bl::Size<float>{at90.width(), at90.height()}));
  // Min-content wraps at every opportunity; max-content keeps one line.
  const auto narrow = measure_text_node(ts, m, std::nullopt, AS::min_content());
  // A maximum width of 0 breaks at every opportunity, which gives the height expected for
  // min-content.
  EXPECT_EQ(narrow.height, clamped(m, 0.0f).height());
  // Without a maximum width the result uses the full width, which counts trailing blanks; the
  // wrapped cases above use the plain width.
  EXPECT_EQ(measure_text_node(ts, m, std::nullopt, AS::max_content()),
            (bl::Size<float>{one_line.full_width(), one_line.height()}));
}

TEST(MeasureText, NoWrapIsOneLinePerHardBreakWithTrailingSpace) {
  auto& ts = testing::typesetter();
  TextMeasure m = text("primera línea larga   \nsegunda");
  m.no_wrap = true;
  const auto free = clamped(m, std::nullopt);
  // Each kind of available space must give the same size, because a text that does not wrap
  // ignores the space offered.
  for (const AS available : {AS::definite(20), AS::min_content(), AS::max_content()}) {
    const auto got = measure_text_node(ts, m, std::nullopt, available);
    EXPECT_EQ(got, (bl::Size<float>{free.full_width(), free.height()}));
  }
  EXPECT_EQ(free.lines().size(), 2u);
  EXPECT_GT(free.full_width(), free.width()) << "trailing blanks count without a maximum width";
  // Even a known width of 30 does not narrow the reported width.
  EXPECT_EQ(measure_text_node(ts, m, 30.0f, AS::definite(30)).width, free.full_width());
}

TEST(MeasureText, LineLimitAppliesToPlainTextOnly) {
  auto& ts = testing::typesetter();
  TextMeasure m = text("uno dos tres cuatro cinco seis siete ocho nueve diez");
  m.max_lines = 1;
  m.ellipsis = true;
  const auto limited = measure_text_node(ts, m, std::nullopt, AS::definite(60));
  // The single word sets the height of one line, the most that a limit of 1 allows at width 60.
  EXPECT_EQ(limited.height, clamped(text("uno"), std::nullopt).height());

  // Styled spans go through the span layout, which has no line limit.
  m.spans = std::vector<quorvel_text::TextSpan>{{.start = 0, .end = 3, .weight = 700}};
  const auto spanned = measure_text_node(ts, m, std::nullopt, AS::definite(60));
  const auto expected = ts.layout_spans(m.text, quorvel_text::RunBrush{}, *m.spans, 60.0f, m);
  EXPECT_EQ(spanned, (bl::Size<float>{expected.width(), expected.height()}));
  EXPECT_GT(spanned.height, limited.height);
}

Style column() {
  Style s;
  s.flex_direction = bl::FlexDirection::Column;
  s.align_items = bl::Align::FlexStart;
  return s;
}

// Text leaves are measured during layout, so that text wraps in its column and sizes its view;
// leaves with an intrinsic size keep their ratio; every other leaf is empty.
TEST(LeafMeasure, TextWrapsAndSizesItsView) {
  // Nodes are mounted in pre-order: 0 root, 1 narrow column, 2 padded text, 3 leaf with an
  // intrinsic size, 4 empty leaf. The indices below rely on this.
  Style narrow = column();
  narrow.size.width = bl::Dimension::length(100);
  Style padded;
  padded.padding = {bl::LengthPercentage::length(4), bl::LengthPercentage::length(4),
                    bl::LengthPercentage::length(2), bl::LengthPercentage::length(2)};
  quorvel_layout::LayoutTree tree;
  const auto mounted =
      montaje::mount(tree, V(column()).children({
                               V(narrow).children({V(padded).text_aligned(
                                   "palabras que no caben en una línea", 16, kBlack, TextAlign::Start)}),
                               V{}.intrinsic_size({200, 100}),
                               V{},
                           }));
  const LeafMeasure leaf(mounted, testing::typesetter());
  const auto layout =
      tree.compute_with_measure_reciclando(mounted.root, 150, 400, leaf.function(), std::nullopt);
  ASSERT_TRUE(layout.has_value());
  const auto text_rect = *layout->get(mounted.nodes[2].layout_node);
  // Text measures are keyed by layout node, not by arena index, so the lookup goes through the
  // node's identifier.
  const TextMeasure& m = *mounted.text_measures.find(mounted.nodes[2].layout_node);
  const float line = clamped(m, std::nullopt).height();
  EXPECT_LE(text_rect.w, 100);
  // Two lines are the least a wrapped text can have, and the 4 is the vertical padding, 2 above
  // and 2 below.
  EXPECT_GE(text_rect.h, 2 * line + 4) << "wrapped onto several lines, plus padding";
  const auto narrow_rect = *layout->get(mounted.nodes[1].layout_node);
  EXPECT_EQ(narrow_rect.h, text_rect.h);

  const auto image = *layout->get(mounted.nodes[3].layout_node);
  // The intrinsic width of 200 is cut to the root's 150, and the height follows the ratio: 150 ·
  // 100 / 200 = 75.
  EXPECT_EQ(image.w, 150);
  EXPECT_EQ(image.h, 75);
  // The column stacks its children without gaps, so the image starts where the text column ends.
  EXPECT_EQ(image.y, narrow_rect.h);
  const auto empty = *layout->get(mounted.nodes[4].layout_node);
  EXPECT_EQ(empty.w, 0);
  EXPECT_EQ(empty.h, 0);

  // Only the text lies on line boxes.
  const bl::Size<bl::AvailableSpace> space{AS::definite(150), AS::max_content()};
  // The measurer is called directly, without the engine, because the line box flag is part of its
  // answer and does not show in the computed rectangles.
  EXPECT_TRUE(leaf(mounted.nodes[2].layout_node, {}, space).line_boxes);
  EXPECT_FALSE(leaf(mounted.nodes[3].layout_node, {}, space).line_boxes);
  EXPECT_FALSE(leaf(mounted.nodes[4].layout_node, {}, space).line_boxes);
}
}  // namespace
}  // namespace quorvel_compositor::render::medicion
