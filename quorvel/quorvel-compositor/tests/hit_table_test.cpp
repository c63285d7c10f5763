/*
 * Checks that hit queries on a prebuilt HitTable answer exactly as the queries that walk the arena
 * and its layout. Seeded random trees are flattened into an arena, a table is made from each, and
 * both are asked the same questions at the same points, with the arena walk as the reference. A
 * final test gives the table broken subtree ends and checks that its queries still finish with the
 * right node.
 */
#include "quorvel_compositor/render/hit_table.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <random>

#include "hit_support.hpp"

namespace quorvel_compositor::testing {
namespace {
namespace hit = render::hit;
using platform::vector::geom::Affine;

// Makes a handler for any argument list. Its presence on a node is what counts; no check here
// reads the message it returns.
template <class... A>
Handler<Msg, A...> answer() {
  return std::make_shared<const std::function<std::optional<Msg>(A...)>>([](A...) { return Msg{9}; });
}

/// Random trees with every feature the walk reads: clips, over layers, transforms (rotated,
/// scaled, skewed, flattened), translation fractions and origins, sticky nodes, nodes without a
/// rectangle and every kind of handler.
class RandomTrees {
 public:
  explicit RandomTrees(unsigned seed) : rng_(seed) {}

  N tree(int depth) {
    // Braces evaluate from left to right, so the rectangle is drawn before the fields and a seed
    // gives the same tree on each run.
    N n{rect(), fields(), {}};
    if (depth > 0) {
      // Both bounds are included. With up to 4 children a level, a tree of depth 4 has at most 1 +
      // 4 + 16 + 64 + 256 = 341 nodes.
      const int kids = pick(0, 4);
      for (int k = 0; k < kids; ++k) n.kids.push_back(tree(depth - 1));
    }
    return n;
  }

  /// Points over the window and on the edges of the rectangles.
  std::vector<std::array<float, 2>> points(const Built& b) {
    std::vector<std::array<float, 2>> out;
    for (int k = 0; k < 40; ++k) out.push_back({coord(), coord()});
    for (const auto& n : b.arena.nodes) {
      // About three in ten nodes with a rectangle add their top left corner and the middles of
      // their right and bottom edges, where an inclusive and an exclusive comparison give
      // different answers.
      if (const auto r = b.layout.get(n.layout_node); r && chance(0.3)) {
        out.push_back({r->x, r->y});
        out.push_back({r->x + r->w, r->y + r->h / 2});
        out.push_back({r->x + r->w / 2, r->y + r->h});
      }
    }
    return out;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  // Gives -10 to 210 in steps of 0.5. Halves are exact in a float, so random points can also fall
  // exactly on edges.
  float coord() { return static_cast<float>(pick(-20, 420)) / 2; }

  std::optional<Rect> rect() {
    if (chance(0.1)) return std::nullopt;
    // Width and height run from 0 to 100, so empty rectangles occur too.
    return Rect{coord(), coord(), static_cast<float>(pick(0, 200)) / 2, static_cast<float>(pick(0, 200)) / 2};
  }

  Affine transform() {
    switch (pick(0, 5)) {
      case 0:
        return Affine::translate({coord() / 4, coord() / 4});
      case 1:
        return Affine::rotate(std::numbers::pi / pick(1, 8));
      case 2:
        return Affine::scale(pick(1, 4) / 2.0);
      case 3:
        // The horizontal factor is 0 or 1; with 0 the matrix is flat and has no inverse to map a
        // point back with.
        return Affine::scale_non_uniform(pick(0, 1), 1);
      case 4:
        // A skew that can be inverted: its determinant is 1 * 1 - 0.25 * -0.5 = 1.125.
        return Affine{1, 0.25, -0.5, 1, 3, -2};
      default:
        // Nearly flat: the determinant is about 1e-12, which tests how both sides treat a matrix
        // on the brink of having no inverse.
        return Affine::scale_non_uniform(1e-6, 1e-6);
    }
  }

  std::function<void(Node&)> fields() {
    // All random choices are made now and kept in this node, so running the returned function
    // draws nothing from the generator.
    Node proto;
    proto.clip = chance(0.25);
    proto.over = chance(0.08);
    if (chance(0.25)) proto.transform = transform();
    if (chance(0.08)) proto.translate_fraction = std::array<double, 2>{0.25, -0.5};
    if (chance(0.1)) proto.transform_origin = TransformOrigin{{3, 4}, {0.5, 0}};
    if (chance(0.1)) {
      // Sticky is set even when no edge is chosen below, so nodes that are sticky to nothing are
      // covered as well.
      auto& s = proto.sticky.emplace();
      if (chance(0.5)) s.top = 5;
      if (chance(0.5)) s.left = 10;
      if (chance(0.3)) s.bottom = 0;
    }
    if (chance(0.4)) proto.on_click = Msg{1};
    if (chance(0.1)) proto.draggable = answer<DragPhase, float, float>();
    if (chance(0.2)) proto.on_drop = answer<std::uint64_t>();
    if (chance(0.2)) proto.hover_background = Color{1, 0, 0, 1};
    if (chance(0.1)) proto.on_scale = answer<GesturePhase, float, float, float>();
    if (chance(0.1)) proto.ripple = RippleSpec{};
    if (chance(0.1)) proto.on_rotate = answer<GesturePhase, float, float, float>();
    if (chance(0.1)) proto.on_double_tap = Msg{2};
    if (chance(0.1)) proto.on_long_press_at = answer<float, float, float, float>();
    if (chance(0.1)) proto.selectable = 3;
    if (chance(0.1)) proto.on_right_click = Msg{3};
    if (chance(0.1)) proto.on_middle_click = Msg{4};
    if (chance(0.1)) proto.on_pointer_move_at = answer<float, float, float, float>();
    if (chance(0.2)) proto.cursor = Cursor::Pointer;
    if (chance(0.2)) proto.focus_key = static_cast<std::uint64_t>(pick(1, 9));
    if (chance(0.15)) proto.on_scroll = answer<float, float>();
    // Copies field by field, because build has already given the node its layout id and assigning
    // the whole prototype would overwrite it. A field set above needs its line here too, or it
    // never reaches the tree.
    return [proto](Node& n) {
      n.clip = proto.clip;
      n.over = proto.over;
      n.transform = proto.transform;
      n.translate_fraction = proto.translate_fraction;
      n.transform_origin = proto.transform_origin;
      n.sticky = proto.sticky;
      n.on_click = proto.on_click;
      n.draggable = proto.draggable;
      n.on_drop = proto.on_drop;
      n.hover_background = proto.hover_background;
      n.on_scale = proto.on_scale;
      n.ripple = proto.ripple;
      n.on_rotate = proto.on_rotate;
      n.on_double_tap = proto.on_double_tap;
      n.on_long_press_at = proto.on_long_press_at;
      n.selectable = proto.selectable;
      n.on_right_click = proto.on_right_click;
      n.on_middle_click = proto.on_middle_click;
      n.on_pointer_move_at = proto.on_pointer_move_at;
      n.cursor = proto.cursor;
      n.focus_key = proto.focus_key;
      n.on_scroll = proto.on_scroll;
    };
  }

  std::mt19937 rng_;
};

TEST(HitTable, AnswersEveryQueryAsTheArenaWalk) {
  using Layout = quorvel_layout::ComputedLayout;
  using ArenaQuery = std::optional<std::size_t> (*)(const Mounted<Msg>&, const Layout&, float, float);
  using TableQuery = std::optional<std::size_t> (*)(const hit::HitTable&, float, float);
  // Pairs the two forms of each query. The declared pointer types pick the right overload of each
  // name, and the index in this list is the query number in a failure message.
  const std::pair<ArenaQuery, TableQuery> queries[] = {
      {hit::hit_test_click<Msg>, hit::hit_test_click},
      {hit::hit_test_drop<Msg>, hit::hit_test_drop},
      {hit::hit_test_hover<Msg>, hit::hit_test_hover},
      {hit::hit_test_scale<Msg>, hit::hit_test_scale},
      {hit::hit_test_ripple<Msg>, hit::hit_test_ripple},
      {hit::hit_test_rotate<Msg>, hit::hit_test_rotate},
      {hit::hit_test_double_tap<Msg>, hit::hit_test_double_tap},
      {hit::hit_test_long_press<Msg>, hit::hit_test_long_press},
      {hit::hit_test_selectable<Msg>, hit::hit_test_selectable},
      {hit::hit_test_right_click<Msg>, hit::hit_test_right_click},
      {hit::hit_test_middle_click<Msg>, hit::hit_test_middle_click},
      {hit::hit_test_pointer_move<Msg>, hit::hit_test_pointer_move},
  };
  // Layout ids are index + 1, so this accepts nodes at odd indexes.
  const auto even = [](const Node& n) { return n.layout_node.raw % 2 == 0; };
  for (unsigned seed = 1; seed <= 100; ++seed) {
    RandomTrees random(seed);
    const Built b = build(random.tree(4));
    // Built once for each tree and then used for every point, so no query may depend on an earlier
    // one.
    const auto table = hit::HitTable::build(b.arena, b.layout);
    ASSERT_EQ(table.size(), b.arena.nodes.size());
    for (const auto& [x, y] : random.points(b)) {
      for (std::size_t q = 0; q < std::size(queries); ++q) {
        // Stops at the first difference; the printed seed is enough to build the same tree again.
        ASSERT_EQ(queries[q].second(table, x, y), queries[q].first(b.arena, b.layout, x, y))
            << "seed " << seed << " query " << q << " at " << x << ", " << y;
      }
      ASSERT_EQ(hit::hit_test_cursor(table, b.arena, x, y), hit::hit_test_cursor(b.arena, b.layout, x, y))
          << "seed " << seed << " at " << x << ", " << y;
      ASSERT_EQ(hit::hit_test_focusable(table, b.arena, x, y), hit::hit_test_focusable(b.arena, b.layout, x, y))
          << "seed " << seed << " at " << x << ", " << y;
      ASSERT_EQ(hit::hit_test_scroll_chain(table, x, y), hit::hit_test_scroll_chain(b.arena, b.layout, x, y))
          << "seed " << seed << " at " << x << ", " << y;
      // The predicate is given a node, so the table form needs the arena as well.
      ASSERT_EQ(hit::hit_test_pred(table, b.arena, x, y, even), hit::hit_test_pred(b.arena, b.layout, x, y, even))
          << "seed " << seed << " at " << x << ", " << y;
    }
  }
}

TEST(HitTable, MalformedSubtreeEndsStillEndTheWalk) {
  Built b = build(N{Rect{0, 0, 100, 100}, [](Node& n) {
                      n.clip = true;
                      clickable(n);
                    }, {{Rect{0, 0, 50, 50}, clickable, {}}}});
  // An end of 0 points back at the node itself, and the 99 below points far past the two nodes. A
  // walk that trusted them could loop forever or leave the arena.
  b.arena.nodes[0].subtree_end = 0;
  b.arena.nodes[1].subtree_end = 99;
  const auto table = hit::HitTable::build(b.arena, b.layout);
  // The point is in both rectangles, and the child wins over its parent.
  EXPECT_EQ(hit::hit_test_click(table, 10, 10), 1u);
  // Here x is outside the clipping root, the case in which a walk would skip ahead to the end of
  // the subtree, which is the broken 0.
  EXPECT_EQ(hit::hit_test_click(table, 500, 10), std::nullopt);
}
}  // namespace
}  // namespace quorvel_compositor::testing
