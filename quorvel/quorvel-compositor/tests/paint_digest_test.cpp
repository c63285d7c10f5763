/*
 * Checks that the paint digest stored for each node stays equal to the digest computed from that
 * node, whichever step wrote to it last. A random model of views is turned into a new view tree
 * each frame, run through mounting, layout, memos, animations and heroes, and then changed before
 * the next frame. On the way the repaint cache is fed once from digests and once from nodes, and
 * both runs must agree on hits, misses and the drawn scene. A small fixed scene then checks the
 * cache's pixels.
 */
#include "quorvel_compositor/render/paint_digest.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "arena.hpp"
#include "quorvel_compositor/render/anim.hpp"
#include "quorvel_compositor/render/cache.hpp"
#include "quorvel_compositor/render/hero.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/memo.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_raster/huella.hpp"
#include "support.hpp"

namespace quorvel_compositor::render::cache {
namespace {
namespace bl = platform::boxlayout;
using namespace std::chrono_literals;
using namespace quorvel_compositor::testing;
using Rng = std::mt19937_64;

bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }
// Gives a value from 0 to n − 1, so `n` must be at least 1. A seed repeats its run on the same
// standard library; the engine's sequence is fixed by the standard, but the distributions may
// differ between libraries.
int below(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
float between(Rng& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
// Braced lists are evaluated from left to right, so the draws happen in a fixed order and a seed
// gives the same colour each time.
Color colour(Rng& rng) { return Color{between(rng, 0, 1), between(rng, 0, 1), between(rng, 0, 1), 1}; }

/// One view of the application's model: its own look, its children, and, for a memo, the content
/// its builder returns.
struct Item {
  V look;
  std::vector<Item> kids;
  // Holds exactly one item for a memo and is empty otherwise. A vector is used because it may hold
  // the type that is still being defined.
  std::vector<Item> memo_content;
};

V view_of(const Item& item) {
  V v = item.look;
  if (v.fields.rare && v.fields.rare->memo) {
    // The builder gets its own copy of the content, so later changes to the model cannot reach a
    // builder that was already handed out.
    const Item content = item.memo_content.front();
    v.raro().memo->builder = std::make_shared<const std::function<V()>>([content] { return view_of(content); });
    // A memo returns here without its `kids`, since its content comes only from the builder.
    return v;
  }
  std::vector<V> kids;
  for (const Item& kid : item.kids) kids.push_back(view_of(kid));
  return std::move(v).children(std::move(kids));
}

Style sized(Rng& rng) {
  Style s;
  s.size = {bl::Dimension::length(between(rng, 4, 60)), bl::Dimension::length(between(rng, 4, 40))};
  s.flex_direction = chance(rng, 0.5) ? bl::FlexDirection::Row : bl::FlexDirection::Column;
  s.flex_wrap = bl::FlexWrap::Wrap;
  return s;
}

/// Changes one painted field of a view, set or taken away.
void repaint(Rng& rng, V& v) {
  auto& f = v.fields;
  auto& r = v.raro();
  // Drawn before the switch for every case, including those that ignore it. A quarter of the
  // changes to optional fields thus remove the value instead of setting it.
  const bool off = chance(rng, 0.25);
  switch (below(rng, 18)) {
    case 0: f.background = off ? std::nullopt : std::optional(colour(rng)); break;
    case 1: f.radius = between(rng, 0, 8); break;
    case 2: r.border = off ? std::nullopt : std::optional(Border{colour(rng), between(rng, 0.5f, 3)}); break;
    case 3:
      r.shadow = off ? std::nullopt : std::optional(BoxShadow{colour(rng), between(rng, 0, 4), {1, 2}, 0});
      break;
    case 4: f.opacity = off ? std::nullopt : std::optional(between(rng, 0, 1)); break;
    case 5:
      r.transform = off ? std::nullopt : std::optional(geom::Affine::translate({between(rng, -5, 5), 0}));
      break;
    case 6:
      // Unlike the other optional fields, text is never removed: `off` or a missing text starts a
      // fresh one of size 8, which then gets its content and colour below.
      if (off || !f.text) {
        f.text = TextSpec{};
        f.text->size = 8;
      }
      f.text->text = "t" + std::to_string(below(rng, 1000));
      f.text->color = colour(rng);
      break;
    case 7:
      r.image = off ? std::nullopt
                    : std::optional(solid_image(2, 2, {static_cast<std::uint8_t>(below(rng, 256)), 0, 0, 255}));
      break;
    case 8: {
      vec::Gradient g;
      g.stops = {{0, colour(rng)}, {1, colour(rng)}};
      r.gradient = off ? std::nullopt : std::optional(g);
      r.gradient_absolute = chance(rng, 0.5);
      break;
    }
    case 9: r.sticky = off ? std::nullopt : std::optional(Sticky{between(rng, 0, 10), {}, {}, {}}); break;
    case 10: f.clip = !f.clip; break;
    case 11:
      r.corner_radii = off ? std::nullopt : std::optional(std::array<double, 4>{1, between(rng, 0, 6), 2, 3});
      break;
    case 12: f.hover_background = off ? std::nullopt : std::optional(colour(rng)); break;
    case 13:
      // The function draws nothing, but each call makes a new shared object, so the painter
      // changes without changing any pixels.
      f.painter = off ? nullptr
                      : std::make_shared<const PainterFn>([](vec::Scene&, quorvel_text::Typesetter&, PaintRect) {});
      break;
    case 14:
      r.filters.clear();
      if (!off) r.filters.push_back(FilterDropShadow{colour(rng), 2, {1, 1}, 0});
      break;
    case 15: r.image_fit = static_cast<std::uint8_t>(below(rng, 5)); break;
    case 16: r.clip_path = off ? std::nullopt : std::optional<std::string>("M0 0 H10 V10 Z"); break;
    // The one case that changes layout instead of paint: a new width can move or resize other
    // views as well.
    default: f.style.size.width = bl::Dimension::length(between(rng, 4, 60)); break;
  }
}

/// Keys handed out to boundaries, animations and heroes, unique within a model.
struct Keys {
  std::uint64_t next = 1;
  std::uint64_t take() { return next++; }
};

Item random_item(Rng& rng, int depth, Keys& keys, bool memo_allowed) {
  Item item;
  item.look = V(sized(rng));
  for (int k = below(rng, 3); k > 0; --k) repaint(rng, item.look);
  auto& r = item.look.raro();
  if (chance(rng, 0.3)) r.repaint_boundary = keys.take();
  if (chance(rng, 0.25)) {
    AnimSpec anim;
    anim.key = keys.take();
    anim.duration = 100ms;
    anim.easing = [](float t) { return t; };
    // An animation is either a content change, with a content id and maybe the old content beneath
    // it, or one that may have an exit. The two sets of fields are never mixed.
    if (chance(rng, 0.5)) {
      anim.content_id = 1;
      anim.beneath = chance(rng, 0.7);
      anim.fade_in = chance(rng, 0.5);
    } else {
      anim.exit = chance(rng, 0.5);
    }
    r.anim = anim;
  }
  if (chance(rng, 0.15)) r.hero = HeroSpec{keys.take(), [](float t) { return t; }, 90ms};
  // The root can't be a memo, and memo content is made with memos switched off, so memos never
  // nest in this model.
  if (memo_allowed && depth > 0 && chance(rng, 0.1)) {
    item.look = std::move(item.look).memo(keys.take(), 1, [] { return V{}; });
    item.memo_content.push_back(random_item(rng, 2, keys, false));
    return item;
  }
  if (depth < 3) {
    // The root gets up to five children and deeper views up to three. Nothing is generated below
    // depth 3, which keeps the trees small.
    for (int k = below(rng, depth == 0 ? 6 : 4); k > 0; --k) item.kids.push_back(random_item(rng, depth + 1, keys, memo_allowed));
  }
  return item;
}

void collect(Item& item, std::vector<Item*>& out) {
  out.push_back(&item);
  // Memo content is not collected, so `change` reaches it only through the memo that owns it.
  for (Item& kid : item.kids) collect(kid, out);
}

/// Changes the model between two frames: painted fields, sizes, animation targets and content,
/// memo content, and now and then the shape of the tree.
void change(Rng& rng, Item& root, Keys& keys) {
  std::vector<Item*> items;
  collect(root, items);
  for (int k = 1 + below(rng, 3); k > 0; --k) {
    // The pointers lead into the `kids` vectors and stay valid only as long as no vector grows or
    // shrinks.
    Item& it = *items[static_cast<std::size_t>(below(rng, static_cast<int>(items.size())))];
    auto& rare = it.look.raro();
    const int what = below(rng, 10);
    if (what < 5) {
      repaint(rng, it.look);
    } else if (what == 5 && rare.anim && rare.anim->content_id) {
      *rare.anim->content_id += 1;
    } else if (what == 6 && rare.memo) {
      repaint(rng, it.memo_content.front().look);
      // The hash has to change together with the content; otherwise the registry would go on using
      // the old build.
      rare.memo->content_hash += 1;
    } else if (what == 7 && &it != &root) {
      if (it.kids.empty() || chance(rng, 0.5)) {
        it.kids.push_back(random_item(rng, 3, keys, false));
      } else {
        it.kids.pop_back();
      }
      // Adding or removing a child may have moved or destroyed items that `items` still points to,
      // so no further change is made in this call.
      return;
    } else {
      // Choices 5 to 7 also end up here when their condition fails, for example 5 on a view
      // without an animated content id, so no round is wasted.
      it.look.fields.style.size.height = bl::Dimension::length(between(rng, 4, 40));
    }
  }
}

/// The frames of one window, run the way the runtime runs them, with every compositor step that
/// writes into mounted nodes.
struct Window {
  quorvel_layout::LayoutTree tree;
  std::optional<retenido::RetainedLayout> retained;
  std::optional<Mounted<Msg>> arena;
  std::optional<quorvel_layout::ComputedLayout> layout;
  memo::MemoRegistry<Msg> memos;
  anim::AnimRegistry anims;
  hero::HeroRegistry heroes;

  void lay_out(V root, Instant now) {
    std::vector<memo::MemoBuilder<Msg>> records;
    // The order of the steps matters: builders are taken while the view still exists, memos are
    // spliced once the placeholders have a size, and animations and heroes come last so that they
    // also see the spliced nodes.
    memo::take_memo_builders(root, records);
    auto [mounted, kept, recycled] =
        montaje::mount_incremental_reciclando(tree, std::move(root), std::move(retained), std::move(arena));
    retained = std::move(kept);
    arena = std::move(mounted);
    const medicion::LeafMeasure leaf(*arena, typesetter());
    auto done = tree.compute_with_measure_reciclando(arena->root, 300, 400, leaf.function(), std::move(layout));
    ASSERT_TRUE(done.has_value());
    layout = std::move(*done);
    memo::splice_memos(*arena, *layout, records, memos, typesetter());
    anims.reconcile(*arena, now);
    anims.prepare_underlays(*arena, now);
    heroes.reconcile(*arena, *layout, now);
  }

  /// Records the nodes whose ghosts may be needed later, as the runtime does after painting.
  void record_exits(Instant now) {
    // Each entry gives the node, the end of its subtree and its animation key. The subtree is
    // painted alone into a new scene, which is stored under that key in case the node is gone in
    // the next frame.
    for (const auto& [i, end, key] : anims.live_exit_nodes(*arena, now)) {
      vec::Scene scene;
      geom::Affine t;
      rango::paint_range(scene, *arena, *layout, typesetter(), {}, {}, i, end, t);
      anims.store_live_exit_en(key, std::move(scene), 0, 0, *arena->nodes[i].anim, now);
    }
  }
};

/// Every digest of the arena equals the digest its node gives now.
void expect_current(const Mounted<Msg>& arena) {
  // Without this stop a shorter digest table would be read past its end in the loop.
  ASSERT_EQ(arena.paint_digests.size(), arena.nodes.size());
  for (std::size_t j = 0; j < arena.nodes.size(); ++j) {
    const PaintDigest kept = arena.paint_digests[j];
    const PaintDigest now = paint_digest_of(arena.nodes[j], j);
    EXPECT_TRUE(kept == now) << "node " << j << ": hash " << kept.hash << " / " << now.hash
                             << ", layout node " << kept.layout_node.raw << " / " << now.layout_node.raw
                             << ", extent " << kept.extent << " / " << now.extent << ", flags "
                             << int{kept.flags.bits()} << " / " << int{now.flags.bits()};
  }
}

TEST(PaintDigest, every_writer_keeps_the_digests_equal_to_the_nodes) {
  // With 30 ms between frames and animations of 100 ms, an animation runs over several of the 14
  // frames, so digests are checked at its start, midway and after its end.
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    Rng rng(seed);
    Keys keys;
    Item model = random_item(rng, 0, keys, true);
    Window window;
    // Each way of hashing has its own cache, kept over all frames of a seed; with a shared one the
    // second paint would find the entries of the first.
    RepaintCache from_digests;
    RepaintCache from_nodes;
    Instant now = Instant{} + 100s;
    for (int frame = 0; frame < 14; ++frame) {
      SCOPED_TRACE(frame);
      window.lay_out(view_of(model), now);
      Mounted<Msg>& arena = *window.arena;
      if (chance(rng, 0.3)) {
        // A writer outside the compositor, through the seam it is given.
        const std::size_t j = static_cast<std::size_t>(below(rng, static_cast<int>(arena.nodes.size())));
        arena.nodes[j].background = colour(rng);
        // Whoever writes to a mounted node directly must refresh its digest afterwards. Leaving
        // this out would make the next check fail at node `j` whenever the colour differs.
        refresh_paint_digest(arena, j);
      }
      expect_current(arena);

      const auto span = std::span<const MountedNode<Msg>>(arena.nodes);
      for (std::size_t j = 0; j < arena.nodes.size(); ++j) {
        if (!arena.nodes[j].repaint_boundary) continue;
        const std::size_t end = arena.nodes[j].subtree_end;
        // Both overloads get the same range and arguments, so the hash of a boundary must not
        // depend on whether it was read from digests or from nodes.
        EXPECT_EQ(cacheable_hash(std::span<const PaintDigest>(arena.paint_digests), *window.layout, j, end, 3, 4),
                  cacheable_hash(span, *window.layout, j, end, 3, 4))
            << "boundary at " << j;
      }

      // The cache proves the same boundaries unchanged from the digests as from the nodes.
      std::optional<std::size_t> hovered;
      if (chance(rng, 0.2)) hovered = static_cast<std::size_t>(below(rng, static_cast<int>(arena.nodes.size())));
      vec::Scene a;
      paint_cached(a, arena, *window.layout, typesetter(), hovered, {}, from_digests);
      // Setting the digests aside makes the second paint work from the nodes. They are put back
      // afterwards because the arena is recycled by the next frame.
      std::vector<PaintDigest> digests = std::move(arena.paint_digests);
      // A moved-from vector is valid but its contents are unspecified, so it is emptied
      // explicitly.
      arena.paint_digests.clear();
      vec::Scene b;
      paint_cached(b, arena, *window.layout, typesetter(), hovered, {}, from_nodes);
      arena.paint_digests = std::move(digests);
      // The counters run over all frames so far, so a difference in any earlier frame would still
      // show here.
      EXPECT_EQ(from_digests.hits, from_nodes.hits);
      EXPECT_EQ(from_digests.misses, from_nodes.misses);
      EXPECT_EQ(quorvel_raster::huella::huella_escena(a), quorvel_raster::huella::huella_escena(b));

      // Exits are recorded from the frame just painted, at its own time and before the model
      // changes, because a changed model may no longer contain the leaving node.
      window.record_exits(now);
      change(rng, model, keys);
      now += 30ms;
    }
  }
}

TEST(PaintDigest, a_warm_frame_from_digests_replays_what_painting_directly_draws) {
  Arena a;
  a.open(Rect{0, 0, 100, 100});
  a.open(Rect{10, 20, 40, 30}, [](Node& n) {
    n.repaint_boundary = 7;
    n.background = kRed;
  });
  a.add(Rect{12, 22, 20, 10}, [](Node& n) { n.background = kBlue; });
  a.close();
  a.close();
  // This arena is built by hand and not mounted, so its digests have to be filled in before the
  // cache can use them.
  digest_paint(a.mounted);
  RepaintCache cache;
  for (int frame = 0; frame < 2; ++frame) {
    vec::Scene scene;
    paint_cached(scene, a.mounted, a.layout, typesetter(), {}, {}, cache);
    const Pixels p = rasterise(scene, 100, 100);
    // (45, 45) lies in the boundary's red box, x 10 to 50 and y 20 to 50, but outside the blue
    // child; (15, 25) lies inside the child.
    EXPECT_EQ(p.at(45, 45), kRedPx);
    EXPECT_EQ(p.at(15, 25), kBluePx);
  }
  // The first frame misses and records the boundary, and the second replays it, with the same
  // pixels both times.
  EXPECT_EQ(cache.hits, 1u);

  // A change made outside the compositor reaches the cache once its digest is refreshed.
  a[2].background = kGreen;
  refresh_paint_digest(a.mounted, 2);
  vec::Scene scene;
  paint_cached(scene, a.mounted, a.layout, typesetter(), {}, {}, cache);
  EXPECT_EQ(rasterise(scene, 100, 100).at(15, 25), kGreenPx);
  // One miss from the first frame and one from this change.
  EXPECT_EQ(cache.misses, 2u);
}
}  // namespace
}  // namespace quorvel_compositor::render::cache
