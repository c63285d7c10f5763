/*
 * Drives one rasteriser through a run of slightly different frames and compares each with the same
 * scene painted by a new rasteriser, byte for byte. A Look describes a frame, frame() turns it
 * into a Scene around a shared retained board, and each step edits the Look a little. After a
 * render, changed() gives the rectangles repainted, or no value when the whole frame counts as
 * changed, so it must be read before the next render. The last test checks join_rects, which
 * merges such rectangles, without rendering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "raster_helpers.hpp"

// A frame painted only where it differs from the last one must hold the very pixels a fresh
// rasteriser paints of it whole, and say where it changed.
namespace platform::vector::testing {
namespace {
constexpr std::uint32_t kW = 200;
constexpr std::uint32_t kH = 150;
// Starts at y = 20, just under the toolbar, and clips both the board and the layer of added
// strokes.
const geom::Rect kCanvas{0, 20, 200, 150};

/// What a frame shows: the board's elements as a retained layer, elements added on top in a layer of
/// their own, a toolbar and a pointer mark.
struct Look {
  std::vector<std::pair<geom::Point, Color>> added;  // strokes drawn over the board
  geom::Point dot{50, 60};                           // a filled circle over everything
  Color bar{0.3f, 0.3f, 0.35f, 1};
  bool swapped = false;  // two overlapping squares in other colours
  bool dot_first = false;  // the circle drawn before the squares
  bool clipped = false;  // the last square drawn inside the layer of the added strokes, clipped
};

std::shared_ptr<const Scene> board() {
  auto s = std::make_shared<Scene>();
  // The fixed seed makes each call draw the same board, so runs can be repeated.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> x(0, 200), y(20, 150), d(-8, 8);
  // Each stroke has 8 points, 5 apart, and so runs 35 to the right. Starts near x = 200 and
  // wobbles of up to 8 around y 20..150 carry some beyond the canvas, where the clip has to cut
  // them.
  for (int i = 0; i < 40; ++i) {
    geom::BezPath p;
    const double px = x(rng), py = y(rng);
    p.move_to({px, py});
    for (int k = 1; k < 8; ++k) p.line_to({px + 5 * k, py + d(rng)});
    geom::StrokeStyle st;
    st.width = 2.5;
    s->stroke(st, kId, Color{0.1f, 0.2f + 0.02f * static_cast<float>(i % 10), 0.6f, 0.9f}, std::nullopt, p);
  }
  return s;
}

void stroke_at(Scene& s, geom::Point o, Color c) {
  geom::BezPath p;
  p.move_to(o);
  p.curve_to({o.x + 20, o.y - 15}, {o.x + 40, o.y + 15}, {o.x + 60, o.y});
  geom::StrokeStyle st;
  st.width = 3;
  s.stroke(st, kId, c, std::nullopt, p);
}

Scene frame(const Look& look, const std::shared_ptr<const Scene>& content) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{0.97f, 0.97f, 0.95f, 1}, std::nullopt, geom::Rect{0, 0, kW, kH});
  s.fill(Fill::NonZero, kId, look.bar, std::nullopt, geom::Rect{0, 0, kW, 20});
  s.draw_retained(7, content, geom::Affine::translate({0.5, 0}), kId, kCanvas);
  const Color red{0.9f, 0.1f, 0.1f, 0.7f}, blue{0.1f, 0.1f, 0.9f, 0.7f};
  // Reaches above the canvas, into the toolbar, where the layer's clip cuts it.
  const geom::Rect last{135, 10, 165, 130};
  // Called once per frame, either before the squares or after everything else, so dot_first
  // changes the paint order and nothing about the circle itself.
  const auto dot = [&] { s.fill(Fill::NonZero, kId, Color{0, 0.5f, 0, 0.8f}, std::nullopt, geom::Circle{look.dot, 6}); };
  if (look.dot_first) dot();
  // This square and the last one overlap at x 135..150, y 90..120. At alpha 0.7 the lower one
  // shows through, so order and colour both affect the pixels there.
  s.fill(Fill::NonZero, kId, look.swapped ? blue : red, std::nullopt, geom::Rect{120, 90, 150, 120});
  // The clipped flag relies on at least one added stroke: with none, this block is skipped and the
  // last square is drawn neither here nor below.
  if (!look.added.empty()) {
    s.push_layer({}, 1, kId, kCanvas);
    for (const auto& [o, c] : look.added) stroke_at(s, o, c);
    if (look.clipped) s.fill(Fill::NonZero, kId, look.swapped ? red : blue, std::nullopt, last);
    s.pop_layer();
  }
  if (!look.clipped) s.fill(Fill::NonZero, kId, look.swapped ? red : blue, std::nullopt, last);
  if (!look.dot_first) dot();
  return s;
}

std::vector<std::uint8_t> whole(const Scene& s, unsigned threads) {
  // A new rasteriser has no earlier frame to build on, so it must paint everything. A failed
  // render yields an empty vector, which the caller's size check then catches.
  auto r = make_rasteriser({.threads = threads});
  auto px = (*r)->render(s, kW, kH, Color{1, 1, 1, 1});
  EXPECT_TRUE(px.has_value());
  return px ? std::vector<std::uint8_t>(px->begin(), px->end()) : std::vector<std::uint8_t>{};
}

// Overlapping rectangles count more than once. For the toolbar, 200 * 20 = 4000 pixels counted as
// old and new place make 8000, still under the limit of 200 * 150 / 3 = 10000.
std::size_t area(std::span<const PixelRect> rects) {
  std::size_t n = 0;
  for (const PixelRect& r : rects) n += static_cast<std::size_t>(r.width) * r.height;
  return n;
}

struct Step {
  std::string what;
  std::function<void(Look&)> change;
};

class RasterDamage : public ::testing::TestWithParam<unsigned> {};

TEST_P(RasterDamage, a_frame_painted_where_it_changed_matches_one_painted_whole) {
  // The changes pile up on one Look, so the order matters: the strokes must be added before the
  // square can move into their layer and before one is erased. Moving the circle to (197, 148)
  // makes its radius of 6 stick out past the right and bottom edges.
  const std::vector<Step> steps = {
      {"a stroke added on top", [](Look& l) { l.added.push_back({{30, 80}, Color{0.8f, 0.2f, 0.1f, 1}}); }},
      {"a second one", [](Look& l) { l.added.push_back({{90, 40}, Color{0.2f, 0.7f, 0.1f, 0.8f}}); }},
      {"an element moved", [](Look& l) { l.dot = {63.25, 71.5}; }},
      {"a change at the frame's edge", [](Look& l) { l.dot = {197, 148}; }},
      {"a change in the toolbar", [](Look& l) { l.bar = Color{0.35f, 0.3f, 0.35f, 1}; }},
      {"overlapping elements in other colours", [](Look& l) { l.swapped = true; }},
      {"an element drawn first", [](Look& l) {
         l.dot_first = true;
         // Puts the circle where the two squares overlap, so being drawn first rather than last
         // visibly alters it.
         l.dot = {140, 105};
       }},
      {"a square moved into a clipped layer", [](Look& l) { l.clipped = true; }},
      {"and out of it again", [](Look& l) { l.clipped = false; }},
      {"a stroke taken away", [](Look& l) { l.added.erase(l.added.begin()); }},
      {"nothing", [](Look&) {}},
  };
  const auto content = board();
  auto r = make_rasteriser({.threads = GetParam()});
  Look look;
  auto first = (*r)->render(frame(look, content), kW, kH, Color{1, 1, 1, 1});
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE((*r)->changed().has_value()) << "a first frame changes everything";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(look);
    const Scene s = frame(look, content);
    auto px = (*r)->render(s, kW, kH, Color{1, 1, 1, 1});
    ASSERT_TRUE(px.has_value());
    const std::vector<std::uint8_t> got(px->begin(), px->end());
    const std::vector<std::uint8_t> want = whole(s, GetParam());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Turns a byte index into a position: byte 804 belongs to pixel 201, which is 1,1 at 200
      // pixels a row.
      ASSERT_EQ(got[i], want[i]) << "pixel " << (i / 4) % kW << "," << (i / 4) / kW;
    }
    // From the second frame on a value is required, even for the step that changes nothing; an
    // absent one would mean the whole frame was repainted.
    const auto changed = (*r)->changed();
    ASSERT_TRUE(changed.has_value());
    // Old and new places count apart: a change of the toolbar counts it twice.
    EXPECT_LT(area(*changed), kW * kH / 3) << "a small change repaints a small part";
    for (const PixelRect& c : *changed) {
      EXPECT_LE(c.x + c.width, kW);
      EXPECT_LE(c.y + c.height, kH);
    }
  }
}

TEST_P(RasterDamage, a_new_size_base_or_board_drawing_changes_everything_it_covers) {
  const auto content = board();
  auto r = make_rasteriser({.threads = GetParam()});
  const Look look;
  const Scene s = frame(look, content);
  ASSERT_TRUE((*r)->render(s, kW, kH, Color{1, 1, 1, 1}).has_value());
  ASSERT_TRUE((*r)->render(s, kW, kH - 10, Color{1, 1, 1, 1}).has_value());
  EXPECT_FALSE((*r)->changed().has_value()) << "a new size";
  // Keeps the reduced height, so the base colour is the one thing that differs from the frame
  // before.
  ASSERT_TRUE((*r)->render(s, kW, kH - 10, Color{0, 0, 0, 1}).has_value());
  EXPECT_FALSE((*r)->changed().has_value()) << "a new base";
  // Another drawing of the board under the same layer: all the layer covers is painted again.
  auto other = std::make_shared<Scene>();
  stroke_at(*other, {10, 100}, Color{0, 0, 0, 1});
  Scene s2;
  s2.fill(Fill::NonZero, kId, Color{0.97f, 0.97f, 0.95f, 1}, std::nullopt, geom::Rect{0, 0, kW, kH});
  s2.fill(Fill::NonZero, kId, look.bar, std::nullopt, geom::Rect{0, 0, kW, 20});
  // A different key goes with the different board. The squares and the circle are missing from
  // this scene too, so the places they held must be repainted.
  s2.draw_retained(8, other, geom::Affine::translate({0.5, 0}), kId, kCanvas);
  // Brings the rasteriser back to full size and the old board first. Otherwise the change of size
  // alone would repaint everything and the swap of boards would go untested.
  ASSERT_TRUE((*r)->render(frame(look, content), kW, kH, Color{1, 1, 1, 1}).has_value());
  auto px = (*r)->render(s2, kW, kH, Color{1, 1, 1, 1});
  ASSERT_TRUE(px.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(px->begin(), px->end()), whole(s2, GetParam()));
}

// The count goes to the fresh rasteriser as well, so partial and whole painting are compared at
// equal thread counts, first with 1 and then with 4.
INSTANTIATE_TEST_SUITE_P(Threads, RasterDamage, ::testing::Values(1u, 4u));

TEST(JoinRects, joins_rectangles_that_overlap_or_hold_others_and_keeps_far_ones_apart) {
  using R = PixelRect;
  // The results are compared in order as well as in content. Rectangles that merely touch are
  // joined: x 0..4 and 4..8 become one of width 8.
  const struct {
    const char* what;
    std::vector<R> in;
    std::vector<R> out;
  } cases[] = {
      {"nothing", {}, {}},
      {"empty ones dropped", {{3, 3, 0, 5}, {1, 1, 2, 2}}, {{1, 1, 2, 2}}},
      {"one inside another", {{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
      {"the same twice", {{5, 5, 4, 4}, {5, 5, 4, 4}}, {{5, 5, 4, 4}}},
      {"side by side", {{0, 0, 4, 4}, {4, 0, 4, 4}}, {{0, 0, 8, 4}}},
      {"far apart", {{0, 0, 2, 2}, {50, 50, 2, 2}}, {{0, 0, 2, 2}, {50, 50, 2, 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_rects(c.in), c.out) << c.what;
  }
  // Past the most asked for, the closest are joined; every pixel stays covered.
  std::vector<R> many;
  // Twelve 4 by 4 squares step 20 to the right while cycling through rows 0, 20 and 40, so a limit
  // of 4 forces joins across real gaps.
  for (std::uint32_t i = 0; i < 12; ++i) many.push_back({i * 20, (i % 3) * 20, 4, 4});
  const auto joined = join_rects(many, 4);
  EXPECT_EQ(joined.size(), 4u);
  for (const R& r : many) {
    // A single joined rectangle has to hold the whole of the original; being covered piecemeal by
    // two would not pass.
    EXPECT_TRUE(std::ranges::any_of(joined, [&](const R& j) {
      return j.x <= r.x && j.y <= r.y && j.x + j.width >= r.x + r.width && j.y + j.height >= r.y + r.height;
    })) << r.x << "," << r.y;
  }
}
}  // namespace
}  // namespace platform::vector::testing
