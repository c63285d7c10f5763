/*
 * Records small scenes, renders them and reads single pixels back to pin down fills, winding
 * rules, strokes, dashes, layers, extreme input and errors. The plain tests go through the render
 * helper and compare premultiplied 8-bit RGBA at points chosen inside and outside a shape. Tests
 * about errors, target sizes and state kept between frames call make_rasteriser themselves,
 * because they need the failed result or several renders on one rasteriser. Draws paint in the
 * order recorded, and a pushed layer must be popped before the scene is rendered.
 */
#include <gtest/gtest.h>

#include "platform/vector/geom/shapes.hpp"
#include "platform/vector/rasteriser.hpp"
#include "raster_helpers.hpp"

namespace platform::vector {
namespace {
using namespace testing;

// An empty scene leaves just the base. Red 1 at alpha 0.5 is stored as 0.5 * 255 = 127.5, so the
// tolerance of 1 allows for rounding either way.
TEST(RasterBasic, base_colour_fills_the_target_premultiplied) {
  const Image img = render(Scene{}, 8, 8, Color{1, 0, 0, 0.5f});
  EXPECT_TRUE(near(img.at(3, 3), {128, 0, 0, 128}, 1));
}

TEST(RasterBasic, solid_fill_covers_its_rect_only) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{0, 0, 1, 1}, std::nullopt, box(10, 10, 30, 20));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(15, 15), {0, 0, 255, 255}));
  EXPECT_TRUE(near(img.at(5, 15), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(15, 25), {0, 0, 0, 0}));
}

TEST(RasterBasic, transform_places_the_shape) {
  Scene s;
  // The right-hand factor acts first: the box grows to 0..10 and then moves to 30..40. The other
  // order would double the offset too and put the shape at 60..70, missing (35, 35).
  s.fill(Fill::NonZero, geom::Affine::translate({30, 30}) * geom::Affine::scale(2), Color{0, 1, 0, 1}, std::nullopt,
         box(0, 0, 5, 5));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(35, 35), {0, 255, 0, 255}));
  EXPECT_TRUE(near(img.at(41, 35), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(28, 35), {0, 0, 0, 0}));
}

TEST(RasterBasic, fill_rules_differ_on_a_self_overlapping_path) {
  // Two nested squares wound the same way: the hole is filled only under non-zero.
  geom::BezPath p = geom::rect_to_path(box(8, 8, 56, 56));
  // The winding number is now 2 within 24..40 and 1 in the ring around it. Even-odd leaves out the
  // even 2, while the ring, sampled at (12, 12), is opaque under either rule.
  p.extend(geom::rect_to_path(box(24, 24, 40, 40)));
  for (const auto& [rule, hole_alpha] : {std::pair{Fill::NonZero, 255}, std::pair{Fill::EvenOdd, 0}}) {
    Scene s;
    s.fill(rule, kId, Color{1, 1, 1, 1}, std::nullopt, p);
    const Image img = render(s);
    EXPECT_EQ(img.at(32, 32).a, hole_alpha);
    EXPECT_EQ(img.at(12, 12).a, 255);
  }
}

TEST(RasterBasic, shapes_crossing_the_target_edges_keep_their_winding) {
  Scene s;
  // A triangle whose left edge crosses x = 0 diagonally, and a rect hanging off every side.
  geom::BezPath tri;
  // The side at x = -32 lies wholly outside the target, yet it is the one edge met going left from
  // (0, 32) or (20, 32). Its winding has to be carried in to x = 0, not dropped with the clipped
  // part.
  tri.move_to({-32, 0});
  tri.line_to({32, 32});
  tri.line_to({-32, 64});
  tri.close_path();
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, tri);
  s.fill(Fill::EvenOdd, kId, Color{0, 0, 1, 1}, std::nullopt, box(40, -100, 200, 200));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(0, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near(img.at(20, 32), {255, 0, 0, 255}));
  EXPECT_TRUE(near(img.at(1, 1), {0, 0, 0, 0}));   // above the triangle's top edge (y = 16 at x = 0)
  EXPECT_TRUE(near(img.at(1, 62), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(12, 30), {255, 0, 0, 255}));
  EXPECT_TRUE(near(img.at(12, 18), {0, 0, 0, 0}));  // above the top edge (y = 22.25 there)
  EXPECT_TRUE(near(img.at(63, 0), {0, 0, 255, 255}));
  EXPECT_TRUE(near(img.at(63, 63), {0, 0, 255, 255}));
  EXPECT_TRUE(near(img.at(38, 10), {0, 0, 0, 0}));
}

TEST(RasterBasic, huge_coordinates_and_steep_edges_stay_inside_the_target) {
  Scene s;
  geom::BezPath sliver;
  sliver.move_to({-3e7, 1});
  sliver.line_to({3e7, 1.5});
  sliver.line_to({40, 63});
  sliver.close_path();
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, sliver);
  // 1e10 scaled by 1e30 puts the corners at 1e40, past the largest float of about 3.4e38 but
  // within double.
  s.fill(Fill::NonZero, geom::Affine::scale(1e30), Color{1, 0, 0, 1}, std::nullopt, box(-1e10, -1e10, 1e10, 1e10));
  geom::StrokeStyle st;
  st.width = 1e6;
  s.stroke(st, kId, Color{0, 0, 1, 1}, std::nullopt, box(1e8, 1e8, 2e8, 2e8));
  // An edge rising by a denormal: its slope overflows float.
  geom::BezPath flat;
  flat.move_to({2, 0});
  // Run over rise is 58 / 1e-40 = 5.8e41, again past the float range.
  flat.line_to({60, 1e-40});
  flat.line_to({60, 30});
  flat.line_to({2, 30});
  flat.close_path();
  s.fill(Fill::NonZero, kId, Color{0, 1, 0, 1}, std::nullopt, flat);
  const Image img = render(s);
  // Row 40 is below the green shape, which ends at y = 30, and inside the sliver, still some 22
  // million units wide there.
  EXPECT_EQ(img.at(40, 40).a, 255);
}

TEST(RasterBasic, stroke_paints_the_outline_not_the_inside) {
  Scene s;
  geom::StrokeStyle st;
  st.width = 4;
  // The pen is centred on the outline, so width 4 reaches 2 to either side: x 8..12 on the left
  // and y 48..52 at the bottom.
  s.stroke(st, kId, Color{1, 0, 0, 1}, std::nullopt, box(10, 10, 50, 50));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(10, 30), {255, 0, 0, 255}));
  EXPECT_TRUE(near(img.at(30, 30), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(30, 49), {255, 0, 0, 255}));
}

TEST(RasterBasic, dashes_join_at_a_closed_path_start_and_dot_an_open_path_end) {
  Scene s;
  geom::StrokeStyle corner;
  corner.width = 4;
  corner.join = geom::Join::Miter;
  corner.cap = geom::Cap::Butt;
  // The perimeter is 160, four periods of 40, so the pattern returns to phase 15 and the last 15
  // units before the start are painted as well. Both halves must be joined as one dash: butt caps
  // alone would leave the square from (8, 8) to (10, 10) empty.
  corner.dash = {{30, 10}, 15};  // on across the start corner (10, 10): its mitre must be there
  s.stroke(corner, kId, Color{1, 1, 1, 1}, std::nullopt, box(10, 10, 50, 50));
  geom::StrokeStyle dots;
  dots.width = 6;
  dots.dash = {{10, 10}, 0};  // the last gap ends at the end: the dash due there is a dot
  geom::BezPath line;
  line.move_to({10, 58});
  line.line_to({50, 58});
  // Over a length of 40 the pattern runs on, off, on, off in tens, and the next dash falls due at
  // x = 50 with no length left. Width 6 gives it a reach of 3, x 47..53, and the dash before ended
  // at x = 40, so 45 and 55 stay clear.
  s.stroke(dots, kId, Color{1, 1, 1, 1}, std::nullopt, line);
  const Image img = render(s);
  EXPECT_EQ(img.at(8, 8).a, 255);
  EXPECT_EQ(img.at(50, 58).a, 255);
  EXPECT_EQ(img.at(55, 58).a, 0);
  EXPECT_EQ(img.at(45, 58).a, 0);
}

TEST(RasterBasic, straight_alpha_colour_is_premultiplied_once) {
  Scene s;
  // Premultiplying twice would keep alpha at 128 but bring the colour down to about 64.
  s.fill(Fill::NonZero, kId, Color{1, 1, 1, 0.5f}, std::nullopt, box(0, 0, 64, 64));
  EXPECT_TRUE(near(render(s).at(5, 5), {128, 128, 128, 128}, 1));
}

TEST(RasterBasic, layer_clips_and_fades_its_content) {
  Scene s;
  s.push_layer({}, 0.5f, kId, box(0, 0, 32, 64));
  s.fill(Fill::NonZero, kId, Color{0, 0, 1, 1}, std::nullopt, box(0, 0, 64, 64));
  s.pop_layer();
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(10, 10), {0, 0, 128, 128}, 1));
  EXPECT_TRUE(near(img.at(40, 10), {0, 0, 0, 0}));
}

// A layer's sides cut through shapes' edges and insides: within the cut the pixels are those the
// shape paints uncut, and beyond it nothing is painted.
TEST(RasterBasic, layer_sides_cut_shapes_without_changing_what_they_paint) {
  geom::BezPath pen;
  pen.move_to({3, 60});
  pen.curve_to({20, -10}, {40, 80}, {61, 4});
  geom::StrokeStyle st;
  st.width = 3;
  const Color base{0.5f, 0.5f, 0.5f, 1};
  const Color ink{0.9f, 0.2f, 0.1f, 1};
  for (const bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "stroke" : "circle");
    auto draw = [&](Scene& s) {
      if (stroke) s.stroke(st, kId, ink, std::nullopt, pen);
      else s.fill(Fill::NonZero, kId, ink, std::nullopt, geom::Circle{{31.3, 30.6}, 27.2});
    };
    Scene whole;
    draw(whole);
    Scene cut;
    // Sides on whole pixels, 13 and 45, leave no pixel partly clipped, which is what permits the
    // exact comparison below.
    cut.push_layer({}, 1.0f, kId, box(13, 0, 45, 64));
    draw(cut);
    cut.pop_layer();
    const Image want = render(whole, 64, 64, base);
    const Image got = render(cut, 64, 64, base);
    const Image bare = render(Scene{}, 64, 64, base);
    for (std::uint32_t y = 0; y < 64; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        const bool inside = x >= 13 && x < 45;
        ASSERT_EQ(got.at(x, y), inside ? want.at(x, y) : bare.at(x, y)) << x << ", " << y;
      }
    }
  }
}

TEST(RasterBasic, unusable_draws_are_skipped_and_the_frame_survives) {
  Scene s;
  // The linear part is zero, so a shape collapses to the point (5, 5) and the matrix has no
  // inverse.
  const geom::Affine singular{0, 0, 0, 0, 5, 5};
  s.fill(Fill::NonZero, singular, Color{1, 0, 0, 1}, std::nullopt, box(0, 0, 64, 64));
  geom::BezPath nan_path;
  nan_path.move_to({0, 0});
  nan_path.line_to({NAN, 10});
  nan_path.line_to({10, 10});
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, nan_path);
  geom::StrokeStyle pen;
  pen.width = 3;
  s.stroke(pen, kId, Color{1, 0, 0, 1}, std::nullopt, nan_path);
  geom::BezPath far_path;
  far_path.move_to({20, 20});
  far_path.line_to({INFINITY, 40});
  far_path.line_to({40, 40});
  // The run along y = 40 comes in from infinity to x = 40 and would cross (45, 40), checked below.
  s.stroke(pen, kId, Color{1, 0, 0, 1}, std::nullopt, far_path);
  // A clip collapsed to a point lets nothing through, so the full-size red fill inside must not
  // show; the layer still counts as open until its pop.
  s.push_layer({}, 1, singular, box(0, 0, 64, 64));
  s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, box(0, 0, 64, 64));
  s.pop_layer();
  s.fill(Fill::NonZero, kId, Color{0, 1, 0, 1}, std::nullopt, box(0, 0, 8, 8));
  const Image img = render(s);
  EXPECT_TRUE(near(img.at(4, 4), {0, 255, 0, 255}));
  EXPECT_TRUE(near(img.at(30, 30), {0, 0, 0, 0}));
  EXPECT_TRUE(near(img.at(45, 40), {0, 0, 0, 0}));
}

TEST(RasterBasic, unbalanced_scenes_are_render_errors) {
  // One rasteriser serves the three renders, so the good scene follows two failures on the same
  // state.
  auto r = make_rasteriser();
  ASSERT_TRUE(r.has_value());
  Scene open;
  open.push_layer({}, 1, kId, box(0, 0, 8, 8));
  auto a = (*r)->render(open, 8, 8, {});
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().kind, RasterErrorKind::Render);
  Scene extra_pop;
  extra_pop.pop_layer();
  EXPECT_FALSE((*r)->render(extra_pop, 8, 8, {}).has_value());
  // The rasteriser stays usable afterwards.
  Scene ok;
  ok.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, box(0, 0, 8, 8));
  auto c = (*r)->render(ok, 8, 8, {});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ((*c)[3], 255);
}

TEST(RasterBasic, zero_and_oversized_targets) {
  auto r = make_rasteriser();
  ASSERT_TRUE(r.has_value());
  auto empty = (*r)->render(Scene{}, 0, 10, {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE((*r)->render(Scene{}, kMaxRasterSide + 1, 1, {}).has_value());
}
}  // namespace
}  // namespace platform::vector

namespace platform::vector {
namespace {
using namespace testing;

TEST(RasterBasic, a_draw_far_out_of_range_does_not_poison_later_renders) {
  // A blurred rect placed ~1e20 px away, at the top or in a layer, then ordinary frames: whatever the
  // far draw does to the state kept between frames (target, layer buffers), later draws and frames
  // must come out whole.
  auto far_blur = [](Scene& s) {
    // The width of 2.5e-29 vanishes when 5.9e20 is added, even in double, while the rect is 2e7
    // tall.
    s.draw_blurred_rounded_rect(geom::Affine::translate({5.9e20, 0}), box(0, 3.64777e12, 2.5e-29, 3.64779e12),
                                Color{1, 1, 1, 1}, 0, 4);
    s.fill(Fill::NonZero, kId, Color{1, 0, 0, 1}, std::nullopt, box(0, 0, 8, 8));
  };
  for (const bool in_layer : {false, true}) {
    SCOPED_TRACE(in_layer ? "in a layer" : "at the top");
    auto r = make_rasteriser();
    ASSERT_TRUE(r.has_value());
    Scene failing;
    if (in_layer) failing.push_layer({}, 1, kId, box(0, 0, 32, 32));
    far_blur(failing);
    if (in_layer) failing.pop_layer();
    (void)(*r)->render(failing, 32, 32, {});
    // The far frame's result was thrown away, so success and error are both accepted there. What
    // counts is this ordinary scene, which uses a layer as well as the target.
    Scene later;
    later.push_layer({}, 1, kId, box(0, 0, 32, 32));
    later.fill(Fill::NonZero, kId, Color{0, 1, 0, 1}, std::nullopt, box(0, 0, 16, 16));
    later.pop_layer();
    for (int frame = 0; frame < 2; ++frame) {
      auto px = (*r)->render(later, 32, 32, {});
      ASSERT_TRUE(px.has_value()) << to_string(px.error());
      // Row 8, column 8 at 32 pixels a row is pixel 264, so byte 1056, plus 1 for green.
      EXPECT_EQ((*px)[(8 * 32 + 8) * 4 + 1], 255);
    }
  }
}
}  // namespace
}  // namespace platform::vector
