/*
 * Feeds AnimRegistry a series of hand-built frames at fixed instants and checks what it writes
 * back into the nodes. Each step builds a new arena holding the target values, passes it to
 * reconcile and reads node 1, the animated child of the root; the registry alone carries state
 * from one frame to the next. The exit tests also store a recorded scene while the node is
 * present, so that a later frame without it can turn the recording into a ghost. Expected values
 * come straight from elapsed time, because cfg sets linear easing over 100 ms.
 */
#include "quorvel_compositor/render/anim.hpp"

#include <gtest/gtest.h>

#include "hit_support.hpp"

namespace quorvel_compositor::testing {
namespace {
using namespace std::chrono_literals;
using render::anim::AnimRegistry;
using render::anim::Scene;
using platform::vector::geom::Affine;

// Lies 100 s past a default Instant, so that at(-50ms) is still a time after it.
const Instant kT0 = Instant{} + 100s;
Instant at(std::chrono::milliseconds ms) { return kT0 + ms; }
// With this easing progress is elapsed time over duration, so 50 ms of 100 ms gives exactly 0.5.
float linear(float t) { return t; }

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

// The key ties a node to its registry entry. Every frame is a new arena, so frames that should
// continue one animation must use the same key.
AnimSpec cfg(std::uint64_t key = 1) {
  AnimSpec s;
  s.key = key;
  s.duration = 100ms;
  s.easing = linear;
  return s;
}

/// One frame's arena: a window holding one animated node (or none) and a plain sibling.
Built frame(std::optional<AnimSpec> anim, std::function<void(Node&)> props = {}) {
  // The root is node 0, so the animated child lands at index 1. When anim is empty, the plain
  // sibling takes that index instead.
  N root{Rect{0, 0, 200, 200}, {}, {}};
  if (anim) {
    // Both values are captured by copy, since the closure is stored in the tree and runs only
    // inside build.
    root.kids.push_back({Rect{0, 0, 100, 100}, [anim, props](Node& n) {
                           n.anim = anim;
                           // An empty std::function throws when called, and props is empty by
                           // default.
                           if (props) props(n);
                         }, {}});
  }
  root.kids.push_back({Rect{100, 100, 10, 10}, {}, {}});
  return build(root);
}
std::function<void(Node&)> bg(Color c) {
  return [c](Node& n) { n.background = c; };
}

/// A recognisable recorded scene.
Scene recording(float shade) {
  Scene s;
  s.fill(platform::vector::Fill::NonZero, Affine::identity(), Color{shade, shade, shade, 1}, std::nullopt,
         platform::vector::geom::Rect{0, 0, 100, 100});
  return s;
}

TEST(Anim, EasedProgressRule) {
  // A zero duration counts as complete without consulting the easing; calling it would fail the
  // test.
  EXPECT_EQ(eased_progress(kT0, 0ms, [](float) -> float { ADD_FAILURE(); return 0; }, at(5ms)), 1.0f);
  EXPECT_FLOAT_EQ(eased_progress(kT0, 200ms, linear, at(50ms)), 0.25f);
  // An instant before the start is held at 0, and the next line holds one past the end at 1.
  EXPECT_EQ(eased_progress(kT0, 200ms, linear, at(-50ms)), 0.0f);
  EXPECT_EQ(eased_progress(kT0, 200ms, linear, at(500ms)), 1.0f);
  // Half the time through a cubic ease-out: 1 - (1 - 0.5)^3 = 0.875.
  EXPECT_FLOAT_EQ(eased_progress(kT0, 2s, ease_out_cubic, at(1000ms)), 0.875f);
  // The end is inclusive: 199 ms of 200 is still running, 200 ms is done.
  EXPECT_FALSE(progress_done(kT0, 200ms, at(199ms)));
  EXPECT_TRUE(progress_done(kT0, 200ms, at(200ms)));
  // The input is clamped to 0..1 first. Without that the cubic would give 2 for an input of 2, and
  // -7 for -1.
  EXPECT_EQ(ease_out_cubic(2.0f), 1.0f);
  EXPECT_EQ(ease_out_cubic(-1.0f), 0.0f);
}

TEST(Anim, ChangeAnimatesAndARetargetStartsFromTheShownValue) {
  AnimRegistry reg;
  Built f = frame(cfg(), bg(kRed));
  EXPECT_FALSE(reg.reconcile(f.arena, at(0ms)));  // first sight without `enter`: shown at once
  EXPECT_EQ(f.arena.nodes[1].background, kRed);

  f = frame(cfg(), bg(kBlue));
  // The change is timed from the reconcile that first sees it, here 10 ms, so the node still shows
  // red and the half-way point is at 60 ms.
  EXPECT_TRUE(reg.reconcile(f.arena, at(10ms)));
  EXPECT_EQ(f.arena.nodes[1].background, kRed);
  f = frame(cfg(), bg(kBlue));
  reg.reconcile(f.arena, at(60ms));
  EXPECT_EQ(f.arena.nodes[1].background, (Color{0.5f, 0, 0.5f, 1}));

  // Back to red half-way: from purple, not from blue.
  f = frame(cfg(), bg(kRed));
  // The retarget restarts the clock at 60 ms, so progress is 0 and the shown purple must not jump.
  // The new run lasts until 160 ms.
  reg.reconcile(f.arena, at(60ms));
  EXPECT_EQ(f.arena.nodes[1].background, (Color{0.5f, 0, 0.5f, 1}));
  f = frame(cfg(), bg(kRed));
  reg.reconcile(f.arena, at(110ms));
  // Half-way from (0.5, 0, 0.5) to (1, 0, 0) gives red 0.75 and blue 0.25.
  EXPECT_EQ(f.arena.nodes[1].background, (Color{0.75f, 0, 0.25f, 1}));
  f = frame(cfg(), bg(kRed));
  // The full 100 ms since the retarget have passed, so reconcile returns false: no further frame
  // is needed for this node.
  EXPECT_FALSE(reg.reconcile(f.arena, at(160ms)));
  EXPECT_EQ(f.arena.nodes[1].background, kRed);
}

TEST(Anim, OneSidedPropertiesJumpOrCountAsDefaults) {
  struct Case {
    const char* name;
    // An empty function leaves the property absent in that frame.
    std::function<void(Node&)> before, after;
    std::function<void(const Node&)> check;  // half-way
  };
  const Case cases[] = {
      {"background removed jumps", bg(kRed), {}, [](const Node& n) { EXPECT_EQ(n.background, std::nullopt); }},
      {"background added jumps", {}, bg(kRed), [](const Node& n) { EXPECT_EQ(n.background, kRed); }},
      {"opacity from absent counts as 1", {}, [](Node& n) { n.opacity = 0.2f; },
       [](const Node& n) { EXPECT_FLOAT_EQ(n.opacity.value(), 0.6f); }},
      {"transform to absent counts as identity", [](Node& n) { n.transform = Affine::translate({40, 0}); }, {},
       [](const Node& n) { EXPECT_EQ(n.transform, Affine::translate({20, 0})); }},
      {"radius", [](Node& n) { n.radius = 10; }, [](Node& n) { n.radius = 20; },
       [](const Node& n) { EXPECT_DOUBLE_EQ(n.radius, 15); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnimRegistry reg;
    // The old and the new values are both reconciled at 0 ms, so the change starts there and the
    // third frame is exactly half-way. Opacity then runs from an implied 1 to 0.2 and shows 0.6,
    // and a 40 px translation on its way to identity shows 20.
    Built f = frame(cfg(), c.before);
    reg.reconcile(f.arena, at(0ms));
    f = frame(cfg(), c.after);
    reg.reconcile(f.arena, at(0ms));
    f = frame(cfg(), c.after);
    reg.reconcile(f.arena, at(50ms));
    c.check(f.arena.nodes[1]);
  }
}

TEST(Anim, EnterStartsTransparentAtTheEnterPose) {
  AnimSpec s = cfg();
  s.enter = true;
  s.enter_transform = Affine::translate({0, 20});
  AnimRegistry reg;
  Built f = frame(s, bg(kRed));
  // The first sight of a key normally shows the node at once; with `enter` it starts a run, so the
  // result is true.
  EXPECT_TRUE(reg.reconcile(f.arena, at(0ms)));
  EXPECT_EQ(f.arena.nodes[1].opacity, 0.0f);
  EXPECT_EQ(f.arena.nodes[1].transform, Affine::translate({0, 20}));
  f = frame(s, bg(kRed));
  reg.reconcile(f.arena, at(50ms));
  // Half-way, opacity has gone from 0 to 0.5 towards an implied 1, and the 20 px offset has halved
  // to 10.
  EXPECT_EQ(f.arena.nodes[1].opacity, 0.5f);
  EXPECT_EQ(f.arena.nodes[1].transform, Affine::translate({0, 10}));
  f = frame(s, bg(kRed));
  EXPECT_FALSE(reg.reconcile(f.arena, at(100ms)));
  // Once the run is over the node is left with absent values, as built, and not with an explicit 1
  // and identity.
  EXPECT_EQ(f.arena.nodes[1].opacity, std::nullopt);
  EXPECT_EQ(f.arena.nodes[1].transform, std::nullopt);
}

/// Runs a frame with the exit node present and records it, then a frame without it.
AnimRegistry leave(const AnimSpec& s) {
  // The ghost starts at 10 ms, when reconcile first misses the key, so a 100 ms exit is half-way
  // at 60 ms and over at 110 ms. The callers set `exit` in the spec, which is what makes the node
  // due for recording.
  AnimRegistry reg;
  Built f = frame(s);
  reg.reconcile(f.arena, at(0ms));
  EXPECT_EQ(reg.live_exit_nodes(f.arena, at(0ms)).size(), 1u);
  // The pair 50, 50 is the centre of the 100 by 100 node, the point about which an exit transform
  // is applied.
  reg.store_live_exit_en(s.key, recording(0.3f), 50, 50, s, at(0ms));
  f = frame(std::nullopt);
  EXPECT_TRUE(reg.reconcile(f.arena, at(10ms)));
  return reg;
}

Scene expected_ghost(float alpha, std::optional<Affine> xf) {
  Scene s;
  // The clip rectangle matches the 300 by 200 passed to replay_ghosts, so both must change
  // together.
  s.push_layer(platform::vector::BlendMode{}, alpha, Affine::identity(), platform::vector::geom::Rect{0, 0, 300, 200});
  s.append(recording(0.3f), xf);
  s.pop_layer();
  return s;
}

TEST(Anim, ExitGhostFadesTowardsItsExitPoseAboutItsCentre) {
  AnimSpec s = cfg();
  s.exit = true;
  s.exit_transform = Affine::scale(0);
  AnimRegistry reg = leave(s);
  ASSERT_EQ(reg.ghosts.size(), 1u);
  Scene drawn;
  EXPECT_TRUE(reg.replay_ghosts(drawn, at(60ms), 300, 200));
  // Half-way: scale 0.5 about (50, 50).
  EXPECT_EQ(drawn, expected_ghost(0.5f, Affine{0.5, 0, 0, 0.5, 25, 25}));

  Built gone = frame(std::nullopt);
  // Started at 10 ms and lasting 100 ms, the ghost is finished at 110 ms, and this reconcile
  // removes it.
  EXPECT_FALSE(reg.reconcile(gone.arena, at(110ms)));
  EXPECT_TRUE(reg.ghosts.empty());
}

TEST(Anim, NoFadeGhostStaysOpaqueAndZeroDurationDrawsNothing) {
  AnimSpec s = cfg();
  s.exit = true;
  s.no_fade = true;
  AnimRegistry reg = leave(s);
  Scene drawn;
  // After 90 of the 100 ms a fading ghost would be down to alpha 0.1; with no_fade it is still at
  // 1.
  reg.replay_ghosts(drawn, at(100ms), 300, 200);
  EXPECT_EQ(drawn, expected_ghost(1.0f, std::nullopt));
  Scene after;
  // No reconcile has run since the ghost began, so it is still stored; replay_ghosts itself has to
  // leave out one whose time is up.
  reg.replay_ghosts(after, at(110ms), 300, 200);
  EXPECT_EQ(after, Scene{});

  AnimSpec instant = cfg();
  instant.exit = true;
  instant.duration = 0ms;
  AnimRegistry reg0;
  Built f = frame(instant);
  reg0.reconcile(f.arena, at(0ms));
  reg0.store_live_exit_en(1, recording(0.3f), 50, 50, instant, at(0ms));
  f = frame(std::nullopt);
  // With a zero duration the exit is over as it starts, so no ghost is kept and no further frame
  // is asked for.
  EXPECT_FALSE(reg0.reconcile(f.arena, at(0ms)));
  EXPECT_TRUE(reg0.ghosts.empty());
}

TEST(Anim, ReturningExitNodeDropsItsGhost) {
  AnimSpec s = cfg();
  s.exit = true;
  AnimRegistry reg = leave(s);
  Built back = frame(s);
  // The ghost would have run until 110 ms. It has to go as soon as the key is back, or the node
  // would be seen twice.
  reg.reconcile(back.arena, at(20ms));
  EXPECT_TRUE(reg.ghosts.empty());
}

TEST(Anim, LivingNodesAreRecordedAtMostEvery120Ms) {
  AnimSpec s = cfg();
  // A content id is enough to make a node due for recording, even without `exit`.
  s.content_id = 4;
  AnimRegistry reg;
  Built f = frame(s);
  reg.reconcile(f.arena, at(0ms));
  const auto due = reg.live_exit_nodes(f.arena, at(0ms));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], (render::anim::LiveExitNode{1, 2, 1}));
  reg.store_live_exit_en(1, recording(0.3f), 50, 50, s, at(0ms));
  EXPECT_TRUE(reg.live_exit_nodes(f.arena, at(119ms)).empty());
  // The interval counts from the last stored recording and includes its end: 119 ms is too early,
  // 120 ms is due. A key with no recording, such as 2 below, is due at once.
  EXPECT_FALSE(reg.toca_refrescar(1, at(119ms)));
  EXPECT_TRUE(reg.toca_refrescar(1, at(120ms)));
  EXPECT_TRUE(reg.toca_refrescar(2, at(0ms)));
}

TEST(Anim, ContentChangeCrossfadesBeneathOrOverTheFrame) {
  for (const bool beneath : {true, false}) {
    SCOPED_TRACE(beneath ? "beneath" : "over");
    AnimSpec s = cfg();
    s.content_id = 4;
    s.fade_in = true;
    s.beneath = beneath;
    AnimRegistry reg;
    Built f = frame(s);
    reg.reconcile(f.arena, at(0ms));
    reg.store_live_exit_en(1, recording(0.3f), 50, 50, s, at(0ms));

    // Only the content id changes while the key stays. The stored recording of the old content
    // becomes the ghost, starting at 10 ms, so at 60 ms it is at alpha 0.5.
    s.content_id = 5;
    f = frame(s);
    EXPECT_TRUE(reg.reconcile(f.arena, at(10ms)));
    EXPECT_EQ(f.arena.nodes[1].opacity, 0.0f);  // the new content enters transparent
    ASSERT_EQ(reg.ghosts.size(), 1u);
    f = frame(s);
    reg.reconcile(f.arena, at(60ms));
    reg.prepare_underlays(f.arena, at(60ms));
    Scene drawn;
    // A beneath ghost is handed to the node as its underlay and must be missing here, or it would
    // be drawn a second time on top of the new content.
    EXPECT_TRUE(reg.replay_ghosts(drawn, at(60ms), 300, 200));
    if (beneath) {
      ASSERT_NE(f.arena.nodes[1].underlay, nullptr);
      Scene under;
      // The underlay is clipped to a huge rectangle and not to the window, so this clip cuts
      // nothing off.
      under.push_layer(platform::vector::BlendMode{}, 0.5f, Affine::identity(),
                       platform::vector::geom::Rect{-1e6, -1e6, 1e6, 1e6});
      under.append(recording(0.3f), std::nullopt);
      under.pop_layer();
      EXPECT_EQ(*f.arena.nodes[1].underlay, under);
      EXPECT_EQ(drawn, Scene{});
      // Once the node has left, the same ghost is drawn over the frame.
      Built gone = frame(std::nullopt);
      reg.reconcile(gone.arena, at(70ms));
      reg.prepare_underlays(gone.arena, at(70ms));
      Scene over;
      // Replayed for 60 ms although the frame was reconciled at 70 ms, so the expected alpha is
      // the same 0.5 as before.
      reg.replay_ghosts(over, at(60ms), 300, 200);
      EXPECT_EQ(over, expected_ghost(0.5f, std::nullopt));
    } else {
      EXPECT_EQ(f.arena.nodes[1].underlay, nullptr);
      EXPECT_EQ(drawn, expected_ghost(0.5f, std::nullopt));
    }
  }
}

TEST(Anim, VanishedKeysLoseTheirEntries) {
  AnimRegistry reg;
  Built f = frame(cfg(7), bg(kRed));
  reg.reconcile(f.arena, at(0ms));
  f = frame(std::nullopt);
  reg.reconcile(f.arena, at(1ms));
  // Entries live only as long as their key appears in the frames, so the registry does not grow
  // with nodes that have gone.
  EXPECT_TRUE(reg.entries.empty());
  reg.store_live_exit_en(3, recording(0.1f), 0, 0, cfg(3), at(0ms));
  reg.clear_exits();
  EXPECT_TRUE(reg.live_exits.empty());
}
}  // namespace
}  // namespace quorvel_compositor::testing
