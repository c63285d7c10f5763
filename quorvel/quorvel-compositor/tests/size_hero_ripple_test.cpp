/*
 * Drives the size, hero and ripple registries with hand-made instants, so results depend on no
 * real clock. A registry carries the state between frames, while views and arenas are rebuilt or
 * supplied for a frame and then adjusted or painted from. Size animation changes the declared
 * style before layout; heroes set node transforms after layout; ripples add drawing to a scene.
 * The returned flag tells whether something is still running, and calls on one registry go forward
 * in time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "hit_support.hpp"
#include "quorvel_compositor/render/hero.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/ripple.hpp"
#include "quorvel_compositor/render/size_anim.hpp"

namespace quorvel_compositor::testing {
namespace {
using namespace std::chrono_literals;
namespace bl = platform::boxlayout;
using platform::vector::Scene;
using platform::vector::geom::Affine;

const Instant kT0 = Instant{} + 100s;
Instant at(std::chrono::milliseconds ms) { return kT0 + ms; }
// With the identity as easing, progress equals elapsed time divided by duration, so expected
// values can be worked out by hand.
float linear(float t) { return t; }

Style sized(bl::Dimension w, bl::Dimension h) {
  Style s;
  s.size = {w, h};
  return s;
}

/// A row of a size-animated panel and a 10 × 10 box after it.
V panel_row(float width, Duration duration = 200ms, bl::Dimension height = bl::Dimension::length(40)) {
  std::vector<V> kids;
  kids.push_back(V(sized(bl::Dimension::length(width), height)).rare_with([&](auto& rare) {
    rare.size_anim = SizeAnimSpec{1, linear, duration};
  }));
  kids.push_back(V(sized(bl::Dimension::length(10), bl::Dimension::length(10))));
  // The 1000 units given to the layout leave room for both children at full size, so the box
  // starts exactly where the panel ends and its x equals the panel's shown width.
  Style row;
  row.align_items = bl::Align::FlexStart;
  return V(row).children(std::move(kids));
}

/// The x of the box after the panel once laid out, and the panel's width.
std::pair<float, float> lay_out(V view) {
  quorvel_layout::LayoutTree tree;
  // Nodes are mounted parent first: 0 is the row, 1 the panel and 2 the box.
  auto mounted = render::montaje::mount(tree, std::move(view));
  auto layout = tree.compute(mounted.root, 1000, 300);
  EXPECT_TRUE(layout.has_value());
  return {layout->get(mounted.nodes[2].layout_node)->x, layout->get(mounted.nodes[1].layout_node)->w};
}

TEST(SizeAnim, FixedSizeRunsToItsNewValueAndSiblingsFollow) {
  render::size_anim::SizeAnimRegistry reg;
  V first = panel_row(100);
  // The first sight of a key only records its size; there is nothing to animate from.
  EXPECT_FALSE(reconcile_size_anim(first, reg, at(0ms)));
  EXPECT_EQ(lay_out(std::move(first)), (std::pair<float, float>{100, 100}));

  struct Step {
    float declared;
    std::chrono::milliseconds when;
    float shown;
    bool animating;
  };
  // Out to 300, back to 100 half-way (from the 200 then shown), then settled.
  const Step steps[] = {{300, 0ms, 100, true},   {300, 100ms, 200, true}, {100, 100ms, 200, true},
                        {100, 200ms, 150, true}, {100, 300ms, 100, false}};
  for (const auto& s : steps) {
    // Reconciling must come before layout, since it replaces the declared size with the one to
    // show now, and `lay_out` consumes the view.
    V view = panel_row(s.declared);
    EXPECT_EQ(reconcile_size_anim(view, reg, at(s.when)), s.animating) << s.when.count();
    EXPECT_EQ(lay_out(std::move(view)), (std::pair<float, float>{s.shown, s.shown})) << s.when.count();
  }
}

TEST(SizeAnim, OnlyFixedSizesWithASpecTakePart) {
  render::size_anim::SizeAnimRegistry reg;
  // The panel's width is fixed but its height is automatic, which is enough to keep it out of the
  // registry.
  V automatic = panel_row(100, 200ms, bl::Dimension::auto_());
  // A child with an animation under a view that does not take part is still visited.
  V outer = V(sized(bl::Dimension::percent(1), bl::Dimension::auto_())).children({panel_row(100)});
  outer.raro().size_anim = SizeAnimSpec{9, linear, 200ms};
  reconcile_size_anim(automatic, reg, at(0ms));
  EXPECT_TRUE(reg.entries.empty());
  reconcile_size_anim(outer, reg, at(0ms));
  EXPECT_EQ(reg.entries.size(), 1u);
  EXPECT_TRUE(reg.entries.contains(1));

  // Key 1 was last recorded at width 100, so this is a real change; a zero duration makes it jump
  // straight to 300 without reporting an animation.
  V instant = panel_row(300, 0ms);
  EXPECT_FALSE(reconcile_size_anim(instant, reg, at(10ms)));
  EXPECT_EQ(instant.fields.children[0].fields.style.size.width, bl::Dimension::length(300));

  // A key that no view carries any more loses its entry, which keeps the registry from growing.
  V gone = V{};
  reconcile_size_anim(gone, reg, at(20ms));
  EXPECT_TRUE(reg.entries.empty());
}

/// An arena of one hero node at `rect`.
Built hero_at(Rect rect, Duration duration = 100ms, std::optional<Affine> own = std::nullopt) {
  // The hero is the root's only child, hence index 1 in the tests below.
  return build(N{Rect{0, 0, 1000, 1000}, {}, {{rect, [=](Node& n) {
                                               n.hero = HeroSpec{5, linear, duration};
                                               n.transform = own;
                                             }, {}}}});
}

TEST(Hero, GlidesFromTheOldRectangle) {
  render::hero::HeroRegistry reg;
  Built f = hero_at({0, 0, 100, 100});
  EXPECT_FALSE(reg.reconcile(f.arena, f.layout, at(0ms)));
  EXPECT_EQ(f.arena.nodes[1].transform, std::nullopt);

  struct Step {
    Rect rect;
    std::chrono::milliseconds when;
    std::optional<Affine> transform;
  };
  // The tween starts at 10ms and lasts 100ms. At 85ms it is 75% through, so the hero appears at
  // 0.75 × 300 = 225, which is 75 left of its laid-out place. Restarting the tween on the second
  // move would break both this value and the end at 110ms.
  const Step steps[] = {
      {{200, 0, 100, 100}, 10ms, Affine::translate({-200, 0})},
      {{200, 0, 100, 100}, 60ms, Affine::translate({-100, 0})},
      // A second move keeps the running tween: from the first rectangle, ending at the first end.
      {{300, 0, 100, 100}, 85ms, Affine::translate({-75, 0})},
      {{300, 0, 100, 100}, 110ms, std::nullopt},
  };
  for (const auto& s : steps) {
    // The new arena carries no transform from the previous step; whatever is found afterwards was
    // set by this `reconcile`.
    f = hero_at(s.rect);
    reg.reconcile(f.arena, f.layout, at(s.when));
    EXPECT_EQ(f.arena.nodes[1].transform, s.transform) << s.when.count();
  }
}

TEST(Hero, BackTransformCoversTheOldRectangle) {
  // The scales are 100 / 200 and 100 / 50. As node transforms act about the centre, the
  // translation is the distance between centres, from (100, 25) to (100, 75).
  EXPECT_EQ(render::hero::back_transform({0, 0, 200, 50}, {50, 25, 100, 100}), (Affine{0.5, 0, 0, 2, 0, 50}));
  // A width of zero is raised to 1e-6 before dividing, so the scale is huge but finite.
  const Affine floor = render::hero::back_transform({0, 0, 0, 10}, {0, 0, 10, 10});
  EXPECT_DOUBLE_EQ(floor.a, 10 / static_cast<double>(1e-6f));
  EXPECT_TRUE(std::isfinite(floor.a));
}

TEST(Hero, UnmovedHeroKeepsItsOwnTransformAndZeroDurationShowsOneFrame) {
  render::hero::HeroRegistry reg;
  const Affine own = Affine::scale(2);
  Built f = hero_at({0, 0, 100, 100}, 0ms, own);
  reg.reconcile(f.arena, f.layout, at(0ms));
  f = hero_at({0, 0, 100, 100}, 0ms, own);
  EXPECT_FALSE(reg.reconcile(f.arena, f.layout, at(10ms)));
  EXPECT_EQ(f.arena.nodes[1].transform, own);

  // Even with no duration, the frame that notices the move still shows the old place and returns
  // true; the next one settles and clears the transform.
  f = hero_at({50, 0, 100, 100}, 0ms);
  EXPECT_TRUE(reg.reconcile(f.arena, f.layout, at(20ms)));
  EXPECT_EQ(f.arena.nodes[1].transform, Affine::translate({-50, 0}));
  f = hero_at({50, 0, 100, 100}, 0ms);
  EXPECT_FALSE(reg.reconcile(f.arena, f.layout, at(21ms)));
  EXPECT_EQ(f.arena.nodes[1].transform, std::nullopt);
}

/// An arena with views carrying ripple key 3: one 100 × 40 at (10, 20), optionally a second later.
Built ripple_views(bool second = false, double radius = 0) {
  N root{Rect{0, 0, 500, 500}, {}, {{Rect{10, 20, 100, 40}, [radius](Node& n) {
                                       n.ripple = RippleSpec{Color{0, 0, 1, 0.8f}, 3, 100ms};
                                       n.radius = radius;
                                     }, {}}}};
  if (second) root.kids.push_back({Rect{300, 300, 50, 50}, [](Node& n) { n.ripple = RippleSpec{{}, 3, 100ms}; }, {}});
  return build(root);
}

// Builds the expected scene: one disc inside a layer clipped to the first view's shape. Scenes are
// compared whole, so the order of the drawing calls matters too.
Scene disc(double cx, double cy, double r, float alpha, double radius = 0) {
  namespace geom = platform::vector::geom;
  Scene s;
  s.push_layer(platform::vector::BlendMode{}, 1.0f, Affine::identity(),
               geom::RoundedRect::make(geom::Rect{10, 20, 110, 60}, radius));
  s.fill(platform::vector::Fill::NonZero, Affine::identity(), Color{0, 0, 1, alpha}, std::nullopt,
         geom::Circle{{cx, cy}, r});
  s.pop_layer();
  return s;
}

TEST(Ripple, DiscGrowsToTheFarthestCornerWhileFading) {
  struct Case {
    const char* name;
    float px, py;
    double full;
  };
  // The full radius reaches the corner farthest from the press: about 107.7 from a corner, 53.9
  // from the centre.
  const Case cases[] = {{"corner press", 0, 0, std::hypot(100.0, 40.0)}, {"centre press", 50, 20, std::hypot(50.0, 20.0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    render::ripple::RippleRegistry reg;
    const Built b = ripple_views();
    reg.trigger(3, c.px, c.py, Color{0, 0, 1, 0.8f}, 100ms, at(0ms));
    Scene pressed;
    EXPECT_TRUE(reg.paint(pressed, b.arena, b.layout, at(0ms)));
    // The disc has radius zero at the start, so nothing is drawn although the ripple is already
    // running.
    EXPECT_EQ(pressed, Scene{});
    Scene half;
    EXPECT_TRUE(reg.paint(half, b.arena, b.layout, at(50ms)));
    // Half-way, the radius is at 1 − 0.5³ = 0.875 of its full size while the alpha has dropped
    // linearly from 0.8 to 0.4. The press is relative to the view, hence the added 10 and 20.
    EXPECT_EQ(half, disc(10 + c.px, 20 + c.py, 0.875 * c.full, 0.4f));
    Scene over;
    EXPECT_FALSE(reg.paint(over, b.arena, b.layout, at(100ms)));
    EXPECT_TRUE(reg.splashes.empty());
  }
}

TEST(Ripple, ClippedToTheRoundedShapeAndFoundByKey) {
  render::ripple::RippleRegistry reg;
  reg.trigger(3, 0, 0, Color{0, 0, 1, 0.8f}, 100ms, at(0ms));
  reg.trigger(4, 0, 0, Color{0, 0, 1, 0.8f}, 100ms, at(0ms));  // no view carries key 4
  // Both views carry key 3, but the expected scene holds a single disc: the first match is used.
  const Built two = ripple_views(true, 8);
  Scene drawn;
  EXPECT_TRUE(reg.paint(drawn, two.arena, two.layout, at(50ms)));
  EXPECT_EQ(drawn, disc(10, 20, 0.875 * std::hypot(100.0, 40.0), 0.4f, 8));

  const Built none = build(N{Rect{0, 0, 500, 500}, {}, {}});
  Scene empty;
  // The ripple has time left at 60ms, so it keeps asking for frames even with no view to draw it
  // in.
  EXPECT_TRUE(reg.paint(empty, none.arena, none.layout, at(60ms)));
  EXPECT_EQ(empty, Scene{});

  render::ripple::RippleRegistry clear;
  clear.trigger(3, 0, 0, Color{0, 0, 1, 0}, 100ms, at(0ms));
  const Built one = ripple_views();
  Scene invisible;
  clear.paint(invisible, one.arena, one.layout, at(50ms));
  EXPECT_EQ(invisible, Scene{});
}
}  // namespace
}  // namespace quorvel_compositor::testing
