/*
 * Checks that painting through a RepaintCache gives the same picture as painting directly, and
 * uses its hit and miss counters to tell when a recorded boundary was reused. A typical test
 * paints one frame to fill the cache, changes the arena or the hovered node, and paints again with
 * the same cache; the counters add up over those frames. direct paints the same arena without a
 * cache and is the reference for pixels.
 */
#include "quorvel_compositor/render/cache.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "arena.hpp"
#include "quorvel_raster/huella.hpp"

namespace quorvel_compositor::render::cache {
namespace {
using namespace quorvel_compositor::testing;

/// A window: a header, then a boundary (key 7) holding a card with a label, then a footer.
Arena window() {
  // Tests address nodes by index, which follows the order of adding: root 0, header 1, card 2,
  // label 3, footer 4. The boundary's subtree is therefore [2, 4), and a node inserted here shifts
  // the later indexes.
  Arena a;
  a.open(Rect{0, 0, 100, 100});
  a.add(Rect{0, 0, 100, 10}, [](Node& n) { n.background = kBlue; });
  a.open(Rect{10, 20, 40, 30}, [](Node& n) {
    n.repaint_boundary = 7;
    n.background = kRed;
  });
  a.add(Rect{12, 22, 20, 10}, [](Node& n) {
    n.text = TextSpec{};
    n.text->text = "Hola";
    n.text->size = 8;
    n.text->align = TextAlign::Start;
  });
  a.close();
  a.add(Rect{0, 90, 100, 10}, [](Node& n) { n.background = kGreen; });
  a.close();
  return a;
}

struct Painted {
  vec::Scene scene;
  Pixels pixels;
};

// The cache belongs to the caller, so passing the same one again is what makes a second frame able
// to replay.
Painted frame(const Arena& a, RepaintCache& cache, std::optional<std::size_t> hovered = {}) {
  Painted p;
  paint_cached(p.scene, a.mounted, a.layout, typesetter(), hovered, std::nullopt, cache);
  p.pixels = rasterise(p.scene, 100, 100);
  return p;
}

Pixels direct(const Arena& a) {
  vec::Scene scene;
  geom::Affine t;
  // Covers the whole arena, from node 0 to the end, with nothing hovered.
  rango::paint_range(scene, a.mounted, a.layout, typesetter(), {}, {}, 0, a.mounted.nodes.size(), t);
  return rasterise(scene, 100, 100);
}

TEST(RepaintCache, AnUnchangedBoundaryIsRecordedOnceThenReplayed) {
  RepaintCache cache;
  const Arena a = window();
  const Painted first = frame(a, cache);
  const Painted second = frame(a, cache);
  // The one miss is the first frame recording the card, the one hit is the second frame replaying
  // it.
  EXPECT_EQ(cache.misses, 1u);
  EXPECT_EQ(cache.hits, 1u);
  EXPECT_EQ(quorvel_raster::huella::huella_escena(first.scene), quorvel_raster::huella::huella_escena(second.scene));
  EXPECT_EQ(second.pixels.data, direct(a).data) << "a replay draws what painting directly draws";
}

TEST(RepaintCache, AMovedBoundaryIsReplayedAtItsNewOrigin) {
  RepaintCache cache;
  Arena a = window();
  frame(a, cache);
  // Moves the card and its label together, so their positions relative to each other stay the
  // same.
  a.move(2, 4, 10, 20);
  const Painted moved = frame(a, cache);
  // Still a hit: a boundary's place in the window is not part of what has to match, only its
  // content is.
  EXPECT_EQ(cache.hits, 1u);
  EXPECT_EQ(moved.pixels.at(25, 45), kRedPx);
  // The card now starts at (20, 40), so this point from its old place must be empty.
  EXPECT_EQ(moved.pixels.alpha(15, 25), 0);
  EXPECT_EQ(moved.pixels.data, direct(a).data);
}

TEST(RepaintCache, EveryPaintedPropertyInvalidates) {
  // Each change receives the boundary node itself and the label inside it, because a change to
  // either makes the recording stale. The last entry alters the text alignment and leaves the
  // label's rectangle alone. A new painted property needs an entry here, since one that the cache
  // failed to compare would go on showing the old picture.
  const std::pair<const char*, std::function<void(Node & card, Node & label)>> changes[] = {
      {"background", [](Node& c, Node&) { c.background = kGreen; }},
      {"radius", [](Node& c, Node&) { c.radius = 4; }},
      {"corner radii",
       [](Node& c, Node&) {
         c.corner_radii = std::array<double, 4>{1, 2, 3, 4};
       }},
      {"border",
       [](Node& c, Node&) {
         c.border = Border{kBlue, 2};
       }},
      {"shadow",
       [](Node& c, Node&) {
         c.shadow = BoxShadow{kBlue, 2, {1, 1}, 0};
       }},
      {"drop shadow",
       [](Node& c, Node&) {
         c.filters = {FilterDropShadow{kBlue, 2, {1, 1}, 0}};
       }},
      {"opacity", [](Node& c, Node&) { c.opacity = 0.5f; }},
      {"blend",
       [](Node& c, Node&) {
         c.blend = vec::BlendMode{vec::Mix::Multiply, vec::Compose::SrcOver};
       }},
      {"clip", [](Node& c, Node&) { c.clip = true; }},
      {"clip path", [](Node& c, Node&) { c.clip_path = "M0 0 H10 V10 Z"; }},
      {"clip ellipse", [](Node& c, Node&) { c.clip_ellipse = ClipEllipse{}; }},
      {"transform", [](Node& c, Node&) { c.transform = geom::Affine::scale(2); }},
      {"transform origin",
       [](Node& c, Node&) {
         c.transform_origin = TransformOrigin{{1, 1}, {0, 0}};
       }},
      {"gradient", [](Node& c, Node&) { c.gradient = vec::Gradient{}; }},
      {"image",
       [](Node& c, Node&) {
         c.image = solid_image(1, 1, {0, 0, 0, 255});
       }},
      {"text", [](Node&, Node& l) { l.text->text = "Adiós"; }},
      {"text colour", [](Node&, Node& l) { l.text->color = kRed; }},
      {"font family", [](Node&, Node& l) { l.text->family = "monospace"; }},
      {"underline", [](Node&, Node& l) { l.text->underline = true; }},
      {"strikethrough", [](Node&, Node& l) { l.text->strikethrough = true; }},
      {"letter spacing", [](Node&, Node& l) { l.text->letter_spacing = 1; }},
      {"max lines", [](Node&, Node& l) { l.text->max_lines = 1; }},
      {"runs",
       [](Node&, Node& l) {
         l.text->runs = std::vector<TextRun>{{0, 2, kRed}};
       }},
      {"spans",
       [](Node&, Node& l) {
         l.text->spans = std::vector<quorvel_text::TextSpan>{{0, 2}};
       }},
      {"features", [](Node&, Node& l) { l.text->features = "liga 0"; }},
      {"label size", [](Node&, Node& l) { l.text->size = 9; }},
      {"label moved inside the card", [](Node&, Node& l) { l.text->align = TextAlign::End; }},
  };
  for (const auto& [name, change] : changes) {
    // A new cache and arena for each change keep the counts apart: one miss to record, one more
    // after the change.
    RepaintCache cache;
    Arena a = window();
    frame(a, cache);
    change(a[2], a[3]);
    frame(a, cache);
    EXPECT_EQ(cache.misses, 2u) << name;
    EXPECT_EQ(cache.hits, 0u) << name;
  }
}

TEST(RepaintCache, ReplacedPixelsUnderTheSameImageIdAndANewFitInvalidate) {
  RepaintCache cache;
  Arena a = window();
  a[2].image = solid_image(1, 1, {255, 0, 0, 255});
  frame(a, cache);
  // The image keeps its id while its pixels turn from red to blue, so a cache that compared ids
  // alone would replay the red one.
  a[2].image->image = a[2].image->image.with_pixels({0, 0, 255, 255});
  const Painted second = frame(a, cache);
  EXPECT_EQ(cache.misses, 2u);
  // The point is inside the card but below the label, which ends at y 32, so no text covers it.
  EXPECT_EQ(second.pixels.at(30, 45), kBluePx);
  a[2].image_fit = 2;
  frame(a, cache);
  EXPECT_EQ(cache.misses, 3u) << "the fit of an image";
}

TEST(RepaintCache, BoundariesThatCannotBeRecordedArePaintedDirectly) {
  struct Case {
    const char* name;
    std::function<void(Arena&)> change;
    std::optional<std::size_t> hovered;
  };
  // The last two cases change the root, outside the boundary, and an opacity of 1 counts although
  // it alters no pixel: it is being set that matters. The hovered index 3 is the label.
  const Case cases[] = {
      {"hovered inside", [](Arena&) {}, 3},
      {"painter inside",
       [](Arena& a) {
         a[3].painter = std::make_shared<const PainterFn>([](vec::Scene&, quorvel_text::Typesetter&, PaintRect) {});
       },
       {}},
      {"inside an opacity", [](Arena& a) { a[0].opacity = 1; }, {}},
      {"inside a clip", [](Arena& a) { a[0].clip = true; }, {}},
  };
  for (const Case& c : cases) {
    RepaintCache cache;
    Arena a = window();
    // Recording first lets each case show that an existing entry is dropped, and not merely that
    // none is made.
    frame(a, cache);
    ASSERT_EQ(cache.entries.size(), 1u);
    c.change(a);
    const Painted p = frame(a, cache, c.hovered);
    EXPECT_TRUE(cache.entries.empty()) << c.name;
    // The count stays at the 1 from the first frame, so painting a boundary directly is not
    // counted as a miss.
    EXPECT_EQ(cache.misses, 1u) << c.name;
    EXPECT_EQ(p.pixels.at(45, 45), kRedPx) << c.name;
  }
}

TEST(RepaintCache, ArenasWithoutBoundariesAndNestedBoundaries) {
  RepaintCache cache;
  Arena a = window();
  frame(a, cache);
  // Without its key the card is an ordinary node, and the entry recorded under 7 must not outlive
  // the frame.
  a[2].repaint_boundary.reset();
  const Painted plain = frame(a, cache);
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_EQ(plain.pixels.data, direct(a).data);

  Arena nested = window();
  // The label becomes a boundary within the card's boundary. Only the outer one gets an entry; the
  // inner one is recorded as part of it.
  nested[3].repaint_boundary = 8;
  frame(nested, cache);
  EXPECT_EQ(cache.entries.size(), 1u);
  EXPECT_TRUE(cache.entries.contains(7));
}

TEST(RepaintCache, RunsOfReplayedBoundariesAppendWhatReplayingEachDoes) {
  // Six rows under keys 1-6, the fourth after a plain strip that splits the rows into two runs.
  Arena a;
  a.open(Rect{0, 0, 100, 100});
  // Each row adds three nodes in turn: the row, its label and its cell. So rows[r] + 3 ends its
  // subtree and rows[r] + 2 is the coloured cell.
  std::vector<std::size_t> rows;
  for (int r = 0; r < 6; ++r) {
    // Being no boundary, the strip breaks the sequence of rows, leaving keys 1-3 before it and 4-6
    // after it.
    if (r == 3) a.add(Rect{0, 45, 100, 5}, [](Node& n) { n.background = kWhite; });
    const float y = static_cast<float>(r) * 15;
    rows.push_back(a.open(Rect{0, y, 100, 14}, [&](Node& n) {
      n.repaint_boundary = static_cast<std::uint64_t>(r) + 1;
      n.background = kRed;
    }));
    a.add(Rect{2, y + 2, 30, 10}, [&](Node& n) {
      n.text = TextSpec{};
      n.text->text = "Fila " + std::to_string(r);
      n.text->size = 8;
      n.text->align = TextAlign::Start;
    });
    a.add(Rect{40, y + 2, 10, 10}, [](Node& n) { n.background = kBlue; });
    a.close();
  }
  a.close();
  struct Step {
    const char* name;
    std::function<void(Arena&)> change;
    std::optional<std::size_t> hovered;
  };
  const Step steps[] = {
      {"unchanged", [](Arena&) {}, {}},
      {"a row moved", [&](Arena& x) { x.move(rows[1], rows[1] + 3, 3, 1); }, {}},
      {"a cell recoloured", [&](Arena& x) { x[rows[4] + 2].background = kGreen; }, {}},
      {"the first row moved", [&](Arena& x) { x.move(rows[0], rows[0] + 3, -1, 0); }, {}},
      {"hovered inside a row", [](Arena&) {}, rows[2] + 1},
      {"keys swapped",
       [&](Arena& x) { std::swap(x[rows[0]].repaint_boundary, x[rows[1]].repaint_boundary); },
       {}},
      {"a row no longer a boundary", [&](Arena& x) { x[rows[4]].repaint_boundary.reset(); }, {}},
      {"one key twice", [&](Arena& x) { x[rows[5]].repaint_boundary = 4; }, {}},
  };
  // The reference sees the same frames but forgets its runs before each, so it appends boundary
  // by boundary.
  RepaintCache cache;
  // Keeps its entries from frame to frame like the other cache, so the two differ only in whether
  // runs survive.
  RepaintCache reference;
  for (const Step& step : steps) {
    // Changes pile up, as the arena is not reset between steps: the row recoloured in the third
    // step is the one that later stops being a boundary.
    step.change(a);
    // The first frame meets the change, and the next two can replay what it left in the cache.
    for (int f = 0; f < 3; ++f) {
      SCOPED_TRACE(::testing::Message() << step.name << ", frame " << f);
      vec::Scene warm;
      paint_cached(warm, a.mounted, a.layout, typesetter(), step.hovered, std::nullopt, cache);
      vec::Scene each;
      reference.runs.clear();
      paint_cached(each, a.mounted, a.layout, typesetter(), step.hovered, std::nullopt, reference);
      EXPECT_TRUE(warm == each);
      EXPECT_EQ(quorvel_raster::huella::huella_escena(warm), quorvel_raster::huella::huella_escena(each));
      // Comparing the caches with each other would miss a mistake they share, so the last frame of
      // each step is also held against direct painting.
      if (f == 2) {
        EXPECT_EQ(rasterise(warm, 100, 100).data, direct(a).data);
      }
    }
  }
  // Where nothing moved since it was recorded, a run replays what the cold frame painted.
  RepaintCache again;
  vec::Scene cold;
  paint_cached(cold, a.mounted, a.layout, typesetter(), {}, std::nullopt, again);
  for (int f = 0; f < 3; ++f) {
    vec::Scene warm;
    paint_cached(warm, a.mounted, a.layout, typesetter(), {}, std::nullopt, again);
    EXPECT_TRUE(warm == cold) << "frame " << f;
  }
  // Without a hit the comparisons above would prove nothing about replaying.
  EXPECT_GT(cache.hits, 0u);
  EXPECT_FALSE(cache.runs.empty()) << "the rows after the strip still replay as one run";
}

TEST(RepaintCache, TwoBoundariesUnderOneKeyArePaintedEachFrame) {
  RepaintCache cache;
  Arena a;
  a.open(Rect{0, 0, 100, 100});
  a.add(Rect{0, 0, 40, 40}, [](Node& n) {
    n.repaint_boundary = 1;
    n.background = kRed;
  });
  a.add(Rect{50, 50, 40, 40}, [](Node& n) {
    n.repaint_boundary = 1;
    n.background = kGreen;
  });
  a.close();
  for (int i = 0; i < 2; ++i) {
    const Painted p = frame(a, cache);
    // Each square must keep its own colour. With a recording shared under the key, one of them
    // would show the other's.
    EXPECT_EQ(p.pixels.at(20, 20), kRedPx);
    EXPECT_EQ(p.pixels.at(70, 70), kGreenPx);
  }
  // Two boundaries in each of two frames: 2 * 2 = 4 misses, so neither was ever replayed.
  EXPECT_EQ(cache.misses, 4u);
}
}  // namespace
}  // namespace quorvel_compositor::render::cache
