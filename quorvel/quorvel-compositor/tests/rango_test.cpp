/*
 * Builds small node arenas, paints index ranges of them into a vector scene and mostly checks
 * single pixels of the rasterised result. An arena supplies both the mounted nodes and the layout
 * that the painter reads, and node indices follow the order of the `open` and `add` calls. Probe
 * points are chosen so that a wrong order, offset or limit changes the pixel. Tests that expect no
 * drawing at all inspect the scene's draw tags instead, which needs no rasteriser.
 */
#include "quorvel_compositor/render/rango.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "arena.hpp"
#include "quorvel_compositor/render/capas.hpp"
#include "quorvel_compositor/render/informe_capas.hpp"

namespace quorvel_compositor::render::rango {
namespace {
using namespace quorvel_compositor::testing;
namespace vec = platform::vector;

// The range is half-open, `[start, end)`, and without an `end` it runs to the last node. An
// explicit `end` of 0 stays 0, which the empty-range test relies on.
vec::Scene paint(const Arena& a, std::optional<std::size_t> hovered = {}, std::optional<std::size_t> drop = {},
                 std::size_t start = 0, std::optional<std::size_t> end = {}) {
  vec::Scene scene;
  geom::Affine t;
  paint_range(scene, a.mounted, a.layout, typesetter(), hovered, drop, start, end.value_or(a.mounted.nodes.size()), t);
  return scene;
}

// Both stops have the same colour, so the probed pixel is pure blue wherever it falls along the
// gradient.
vec::Gradient blue_gradient() {
  vec::Gradient g;
  g.kind = vec::LinearGradient{{0, 0}, {1, 0}};
  g.stops = {{0, kBlue}, {1, kBlue}};
  return g;
}

TEST(PaintRange, FillChoosesDropThenHoverThenBackgroundAndHidesTheGradient) {
  struct Case {
    const char* name;
    bool hover_colour, drop_colour, hovered, dropped;
    Rgba expected;
  };
  // A drop target without a drop colour falls back to the hover colour even when it is not
  // hovered. A hovered node without a hover colour shows its red background, not the gradient:
  // being hovered is enough to hide the gradient.
  const Case cases[] = {
      {"plain shows the gradient", true, true, false, false, kBluePx},
      {"hovered takes the hover colour", true, true, true, false, kGreenPx},
      {"hovered without hover colour takes the background", false, true, true, false, kRedPx},
      {"drop target takes the drop colour", true, true, true, true, Rgba{255, 255, 255, 255}},
      {"drop target without drop colour takes the hover colour", true, false, false, true, kGreenPx},
  };
  for (const Case& c : cases) {
    Arena a;
    a.add(Rect{0, 0, 20, 20}, [&](Node& n) {
      n.background = kRed;
      n.gradient = blue_gradient();
      if (c.hover_colour) n.hover_background = kGreen;
      if (c.drop_colour) n.drop_background = kWhite;
    });
    const auto px = rasterise(paint(a, c.hovered ? std::optional<std::size_t>(0) : std::nullopt,
                                 c.dropped ? std::optional<std::size_t>(0) : std::nullopt),
                           20, 20);
    EXPECT_EQ(px.at(10, 10), c.expected) << c.name;
  }
}

TEST(PaintRange, OpacityIsClampedAndNestedLayersStopAtTheLimit) {
  const auto alpha_of = [](std::vector<float> opacities) {
    Arena a;
    for (const float o : opacities) a.open(Rect{0, 0, 10, 10}, [&](Node& n) { n.opacity = o; });
    a.add(Rect{0, 0, 10, 10}, [](Node& n) { n.background = kWhite; });
    for (std::size_t i = 0; i < opacities.size(); ++i) a.close();
    return rasterise(paint(a), 10, 10).alpha(5, 5);
  };
  EXPECT_EQ(alpha_of({1.5f}), 255);
  EXPECT_EQ(alpha_of({-0.5f}), 0);
  // Four half-opaque layers leave 255 × 0.5⁴ ≈ 16. A fifth that took effect would give about 8, so
  // a second 16 shows that its opacity was ignored while its content was still painted.
  EXPECT_NEAR(alpha_of({0.5f, 0.5f, 0.5f, 0.5f}), 16, 1);
  EXPECT_NEAR(alpha_of({0.5f, 0.5f, 0.5f, 0.5f, 0.5f}), 16, 1) << "a fifth layer is over the limit of 4";
  // The limit is global state that outlives this test, hence the reset to 4 at the end. The checks
  // in between are non-fatal, so the reset runs even when one fails.
  medicion::set_max_capas(6);
  EXPECT_NEAR(alpha_of({0.5f, 0.5f, 0.5f, 0.5f, 0.5f}), 8, 1);
  medicion::set_max_capas(4);
}

TEST(PaintRange, AFourthNestedClipDoesNotClip) {
  Arena a;
  for (int i = 0; i < 4; ++i) {
    // The clips start at 0, 2, 4 and 6. Column 3 is cut by the third clip, which starts at 4;
    // column 5 would be cut by the fourth, which starts at 6, if that one were applied.
    const float inset = static_cast<float>(i * 2);
    a.open(Rect{inset, inset, 40 - 2 * inset, 40 - 2 * inset}, [](Node& n) { n.clip = true; });
  }
  a.add(Rect{0, 0, 40, 40}, [](Node& n) { n.background = kRed; });
  for (int i = 0; i < 4; ++i) a.close();
  const auto px = rasterise(paint(a), 40, 40);
  EXPECT_EQ(px.alpha(3, 20), 0) << "outside the third clip";
  EXPECT_EQ(px.at(5, 20), kRedPx) << "inside the third clip, outside the fourth";
}

TEST(PaintRange, StickyNodesMoveWithTheirSubtreeInsideTheirViewport) {
  Arena a;
  a.open(Rect{0, 100, 50, 200}, [](Node& n) { n.clip = true; });
  // The viewport starts at y = 100 and the node must stay 10 below its top, so it moves from 50 to
  // 110. Its child moves by the same 60 and covers 110 to 115, where row 112 finds it.
  a.open(Rect{0, 50, 50, 10}, [](Node& n) { n.sticky = Sticky{10.0f, {}, {}, {}}; });
  a.add(Rect{0, 50, 50, 5}, [](Node& n) { n.background = kRed; });
  a.close();
  a.close();
  const auto px = rasterise(paint(a), 50, 200);
  EXPECT_EQ(px.at(10, 112), kRedPx);
  EXPECT_EQ(px.alpha(10, 52), 0);

  Arena top;
  // With no clipping ancestor the offset is measured from the top of the scene: the box moves from
  // 0..10 to 10..20.
  top.add(Rect{0, 0, 10, 10}, [](Node& n) {
    n.sticky = Sticky{10.0f, {}, {}, {}};
    n.background = kRed;
  });
  const auto moved = rasterise(paint(top), 10, 30);
  EXPECT_EQ(moved.alpha(5, 5), 0);
  EXPECT_EQ(moved.at(5, 15), kRedPx);
}

TEST(PaintRange, OverSubtreesArePaintedOnlyWhenTheyStartTheRange) {
  Arena a;
  a.open(Rect{0, 0, 40, 20});
  a.open(Rect{20, 0, 20, 20}, [](Node& n) { n.over = true; });
  a.add(Rect{20, 0, 20, 20}, [](Node& n) { n.background = kRed; });
  a.close();
  a.add(Rect{0, 0, 20, 20}, [](Node& n) { n.background = kGreen; });
  a.close();
  const auto main = rasterise(paint(a), 40, 20);
  EXPECT_EQ(main.alpha(30, 10), 0);
  EXPECT_EQ(main.at(10, 10), kGreenPx) << "painting continues after the skipped subtree";
  // Indices 1 and 2 are the `over` node and its red child. Starting the range at the `over` node
  // itself is what gets the subtree painted.
  const auto over = rasterise(paint(a, {}, {}, 1, 3), 40, 20);
  EXPECT_EQ(over.at(30, 10), kRedPx);
}

TEST(PaintRange, NodeGeometry) {
  // Transform about the centre: scale 2 of (40, 40, 20, 20) covers 30..70.
  Arena scaled;
  scaled.add(Rect{40, 40, 20, 20}, [](Node& n) {
    n.transform = geom::Affine::scale(2);
    n.background = kRed;
  });
  const auto s = rasterise(paint(scaled), 100, 100);
  EXPECT_EQ(s.at(32, 32), kRedPx);
  EXPECT_EQ(s.alpha(28, 50), 0);

  // Border 4 on radius 10: stroked on the rectangle inset by 2, so it lies inside the node.
  Arena bordered;
  bordered.add(Rect{10, 10, 40, 40}, [](Node& n) {
    n.radius = 10;
    n.border = Border{kRed, 4};
  });
  // The stroke is centred on an outline at x = 12 and is 4 wide, so it covers 10 to 14: column 11
  // is border, 8 is outside the node and 16 is the unfilled interior.
  const auto b = rasterise(paint(bordered), 60, 60);
  EXPECT_EQ(b.at(11, 30), kRedPx);
  EXPECT_EQ(b.alpha(8, 30), 0);
  EXPECT_EQ(b.alpha(16, 30), 0);

  // Contain fit: a square image in a 40 × 20 node is drawn 20 × 20, centred.
  Arena imaged;
  imaged.add(Rect{0, 0, 40, 20}, [](Node& n) {
    n.image = solid_image(2, 2, {255, 0, 0, 255});
    n.image_fit = 0;
  });
  // The drawn square spans x = 10 to 30, which leaves column 5 empty.
  const auto im = rasterise(paint(imaged), 40, 20);
  EXPECT_EQ(im.alpha(5, 10), 0);
  EXPECT_EQ(im.at(20, 10), kRedPx);

  // Per-corner radii larger than half the side are clamped to it.
  const auto rr = geometria::node_rrect(0, 0, 20, 10, 0, std::array<double, 4>{50, 1, 50, 1}, 0);
  EXPECT_EQ(rr.radii.top_left, 5);
  EXPECT_EQ(rr.radii.top_right, 1);
  // The inset also comes off the radius, 10 − 2 = 8, so a stroke of width 4 on this outline has an
  // outer corner radius of 10 again, that of the node.
  const auto inset = geometria::node_rrect(0, 0, 40, 40, 10, std::nullopt, 2);
  EXPECT_EQ(inset.rect, (geom::Rect{2, 2, 38, 38}));
  EXPECT_EQ(inset.radii.bottom_left, 8);
}

TEST(PaintRange, ClipShapes) {
  struct Case {
    const char* name;
    std::function<void(Node&)> shape;
    bool inside_shown, corner_shown;
  };
  // Lengths come as pairs of a fixed part and a percentage. The polygon is therefore (0,0),
  // (40,0), (40,40), which contains the probe (30,15) but not the lower-left probe (2,38). The
  // path keeps only the left half, so its two results are reversed. The last inset value moves the
  // left edge to 10, past the corner probe.
  const Case cases[] = {
      {"ellipse hides the corner", [](Node& n) { n.clip_ellipse = ClipEllipse{{0, 50}, {0, 50}, {0, 50}, {0, 50}}; },
       true, false},
      {"polygon triangle hides the lower-left", [](Node& n) {
         n.clip_polygon = std::vector<std::array<float, 4>>{{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 100, 0, 100}};
       },
       true, false},
      {"path hides what it leaves out", [](Node& n) { n.clip_path = "M0 0 H20 V40 H0 Z"; }, false, true},
      {"an unparsable path does not clip", [](Node& n) { n.clip_path = "nonsense"; }, true, true},
      {"inset shrinks the rectangle", [](Node& n) { n.clip_inset = std::array<float, 4>{0, 0, 0, 10}; }, true, false},
  };
  for (const Case& c : cases) {
    Arena a;
    a.open(Rect{0, 0, 40, 40}, [&](Node& n) {
      n.clip = true;
      c.shape(n);
    });
    a.add(Rect{0, 0, 40, 40}, [](Node& n) { n.background = kRed; });
    a.close();
    const auto px = rasterise(paint(a), 40, 40);
    EXPECT_EQ(px.alpha(30, 15) == 255, c.inside_shown) << c.name;
    EXPECT_EQ(px.alpha(2, 38) == 255, c.corner_shown) << c.name;
  }
}

int ink_top(const Pixels& px, std::uint32_t w, std::uint32_t h) {
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (px.alpha(x, y) > 0) return static_cast<int>(y);
    }
  }
  // An empty picture gives −1, which would satisfy an upper bound alone; this is why the caller
  // also checks for at least 0.
  return -1;
}

TEST(PaintRange, CentredTextIsCentredVerticallyButColouredRunsStayAtTheTop) {
  Arena centred;
  centred.add(Rect{0, 0, 200, 100}, [](Node& n) {
    n.text = TextSpec{};
    n.text->text = "Hola";
    n.text->size = 14;
    n.text->align = TextAlign::Centre;
  });
  Arena runs = centred;
  // The arena was copied, so only this copy gets the run, which covers all four letters. The runs
  // alone account for the different vertical position.
  runs[0].text->runs = std::vector<TextRun>{{0, 4, kRed}};
  const int top_centred = ink_top(rasterise(paint(centred), 200, 100), 200, 100);
  const int top_runs = ink_top(rasterise(paint(runs), 200, 100), 200, 100);
  EXPECT_GT(top_centred, 35);
  EXPECT_GE(top_runs, 0);
  EXPECT_LT(top_runs, 15);
}

TEST(PaintRange, ShadowsDrawUnderTheNodeAndSkipDegenerateNodes) {
  Arena a;
  a.add(Rect{20, 20, 20, 20}, [](Node& n) {
    // The node covers 20 to 40 on both axes. The box shadow lands 20 below it and the filter's
    // shadow 20 to its right, so the two probes hit the centres of separate squares.
    n.shadow = BoxShadow{kRed, 1, {0, 20}, 0};
    n.filters = {FilterDropShadow{kBlue, 1, {20, 0}, 0}, FilterBlur{3}};
  });
  const auto px = rasterise(paint(a), 80, 80);
  EXPECT_GT(px.at(30, 50)[0], 200);
  EXPECT_GT(px.at(50, 30)[2], 200);
  EXPECT_EQ(px.alpha(30, 30), 0) << "a shadow without a background leaves the node itself empty";

  Arena empty;
  // The blur of 4 would spread beyond the node, yet zero width must suppress the shadow entirely.
  empty.add(Rect{20, 20, 0, 20}, [](Node& n) { n.shadow = BoxShadow{kRed, 1, {0, 0}, 4}; });
  EXPECT_TRUE(paint(empty).encoding().draw_tags.empty());
}

TEST(PaintRange, PaintersInsideAnOverLayerAreDrawnAtTheLayerOffset) {
  Arena a;
  a.open(Rect{0, 0, 200, 200});
  a.open(Rect{100, 50, 20, 10}, [](Node& n) { n.over = true; });
  a.add(Rect{100, 50, 20, 10}, [](Node& n) {
    n.painter = std::make_shared<const PainterFn>([](vec::Scene& s, quorvel_text::Typesetter&, PaintRect r) {
      s.fill(vec::Fill::NonZero, {}, kRed, std::nullopt, geom::Rect{r.x, r.y, r.x + r.w, r.y + r.h});
    });
  });
  a.close();
  a.close();
  vec::Scene scene;
  // Passing the layer's own origin (100, 50) brings it to (0, 0). The painter fills exactly the
  // rectangle it receives, so the pixel at (5, 5) shows that the shift reached it too.
  EXPECT_TRUE(capas::paint_over_layers_at(scene, a.mounted, a.layout, typesetter(), {}, {}, 100, 50));
  const auto px = rasterise(scene, 40, 40);
  EXPECT_EQ(px.at(5, 5), kRedPx);
}

TEST(PaintRange, EmptyRangeDrawsNothing) {
  Arena a;
  a.add(Rect{0, 0, 10, 10}, [](Node& n) { n.background = kRed; });
  EXPECT_TRUE(paint(a, {}, {}, 0, 0).encoding().draw_tags.empty());
}
}  // namespace
}  // namespace quorvel_compositor::render::rango
