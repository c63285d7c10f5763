/*
 * Builds small node trees by hand and checks which node the hit queries of render::hit pick for a
 * point, how a scroll delta travels through nested handlers, how keyboard focus moves, and how far
 * a sticky node is shifted. A tree description goes through build(), which yields an arena and its
 * layout, and the queries read both. Answers are arena indices, counted depth first with the
 * parent before its children and the root as 0. Later nodes are painted over earlier ones, so
 * several tests place a competitor after the node they expect.
 */
#include "quorvel_compositor/render/hit.hpp"
#include "quorvel_compositor/render/hit_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "hit_support.hpp"

namespace quorvel_compositor::testing {
namespace {
namespace hit = render::hit;
using platform::vector::geom::Affine;

// The root rectangle of almost every tree here. It has no handler unless a test gives it one, so a
// point that misses the children normally yields no hit.
constexpr Rect kWindow{0, 0, 200, 200};

// One point asked of one tree. The expected value is the arena index of the winner, or nullopt
// when no clickable node is under the point.
struct PointCase {
  const char* name;
  N tree;
  float x, y;
  std::optional<std::size_t> expected;
};

// Pass click as false when the transformed node must not compete itself, for instance when it is
// only the moving content of a scroll area and its child should be found.
std::function<void(Node&)> with_transform(Affine a, bool click = true) {
  return [a, click](Node& n) {
    n.transform = a;
    if (click) clickable(n);
  };
}

// The same table runs through two entry points, the direct walk over arena and layout and the
// prepared HitTable, so both must agree on order, clips, transforms and sticky shifts. A change to
// one of them that is not made in the other shows up as a failure marked "(table)".
TEST(HitTestClick, TableOfTreesAndPoints) {
  // The children cover 10..60 and 30..80 on both axes. Point (40, 40) lies in both and goes to
  // node 2, the later one; (15, 15) lies only in node 1.
  const N overlapping{kWindow, {}, {{Rect{10, 10, 50, 50}, clickable, {}}, {Rect{30, 30, 50, 50}, clickable, {}}}};
  const N nested{kWindow, clickable, {{Rect{10, 10, 20, 20}, clickable, {}}}};
  // Rectangles are half open: the child spans 10 up to but not including 30, so x = 10 hits it
  // while x = 30 misses. Two adjacent rectangles therefore never both claim their shared edge.
  const N edge{kWindow, {}, {{Rect{10, 10, 20, 20}, clickable, {}}}};
  // The child covers 40..80 while its parent ends at 50. Point (70, 70) is thus inside the child
  // but outside the parent, and only the parent's clip flag decides whether node 2 is hit.
  const auto overflow = [](bool clip) {
    return N{kWindow, {}, {{Rect{0, 0, 50, 50}, [clip](Node& n) { n.clip = clip; }, {{Rect{40, 40, 40, 40}, clickable, {}}}}}};
  };
  // Node 1 is lifted into the over layer and takes its child, node 2, along. At (10, 10) the later
  // node 3 also contains the point, yet node 2 wins; at (80, 80) nothing lifted is there and node
  // 3 answers.
  const N over_first{kWindow,
                     {},
                     {{Rect{0, 0, 50, 50}, [](Node& n) { n.over = true; }, {{Rect{0, 0, 50, 50}, clickable, {}}}},
                      {Rect{0, 0, 100, 100}, clickable, {}}}};
  // A scale of 0 in x has no inverse, so the point cannot be mapped into the node. Nodes 1 and 2
  // are skipped together, but the walk has to carry on with node 3, which covers 40..60 and is hit
  // at (45, 45).
  const N flattened{kWindow,
                    {},
                    {{Rect{0, 0, 50, 50}, with_transform(Affine::scale_non_uniform(0, 1)),
                      {{Rect{0, 0, 50, 50}, clickable, {}}}},
                     {Rect{40, 40, 20, 20}, clickable, {}}}};
  // 100 × 20 turned a quarter about its centre (50, 10): it now covers x 40..60, y −40..60.
  const N rotated{kWindow, {}, {{Rect{0, 0, 100, 20}, with_transform(Affine::rotate(std::numbers::pi / 2)), {}}}};
  // Scaling also works about the centre, here (5, 5): the 10 × 10 square doubles to −5..15 on both
  // axes, so (12, 12) hits although it lies outside the laid-out rectangle.
  const N scaled{kWindow, {}, {{Rect{0, 0, 10, 10}, with_transform(Affine::scale(2)), {}}}};
  // A parent without a rectangle: its transform would hide everything, yet applies to nothing.
  const N unlaid{kWindow,
                 {},
                 {{std::nullopt, with_transform(Affine::scale(0)), {{Rect{10, 10, 20, 20}, clickable, {}}}}}};
  // A scroll area offset by 50: its item laid out at y 120 is drawn at y 70..90.
  const N scrolled{kWindow,
                   {},
                   {{Rect{0, 0, 100, 100},
                     [](Node& n) { n.clip = true; },
                     {{Rect{0, 0, 100, 200}, with_transform(Affine::translate({0, -50}), false),
                       {{Rect{0, 120, 100, 20}, clickable, {}}}}}}}};
  // Sticky top 10 inside a clipping parent at y 100, laid out at y 50: drawn at y 110..130.
  const N sticky_clipped{kWindow,
                         {},
                         {{Rect{0, 100, 100, 100},
                           [](Node& n) { n.clip = true; },
                           {{Rect{0, 50, 100, 20}, [](Node& n) {
                               // The clipping parent's top is 100 and the inset 10, so the node at
                               // y 50 is shifted by 60. Its child gets the same shift and is only
                               // 50 wide: (10, 115) hits the child, node 3, and (80, 115) the
                               // sticky node itself, node 2.
                               n.sticky.emplace().top = 10.0f;
                               clickable(n);
                             }, {{Rect{0, 50, 50, 20}, clickable, {}}}}}}}};
  // With no clipping ancestor the inset counts from y 0, so the node is drawn at y 10..30 instead
  // of 0..20. Hence y 25 hits and y 5 misses, the reverse of what the laid-out rectangle would
  // give.
  const N sticky_window{kWindow, {}, {{Rect{0, 0, 100, 20}, [](Node& n) {
                                         n.sticky.emplace().top = 10.0f;
                                         clickable(n);
                                       }, {}}}};
  // A later sibling without any handler does not take the point from the one it covers.
  const N inert_cover{kWindow, {}, {{Rect{0, 0, 50, 50}, clickable, {}}, {Rect{0, 0, 100, 100}, {}, {}}}};

  // Expected indices follow the depth-first order, so inserting a node into a tree above shifts
  // the numbers of the nodes after it. The last rows check that a point outside the window or with
  // a NaN coordinate gives no hit.
  const PointCase cases[] = {
      {"later sibling wins", overlapping, 40, 40, 2},
      {"earlier sibling outside the later", overlapping, 15, 15, 1},
      {"child wins over parent", nested, 15, 15, 1},
      {"parent around child", nested, 50, 50, 0},
      {"left-top edge inside", edge, 10, 10, 1},
      {"right edge outside", edge, 30, 15, std::nullopt},
      {"bottom edge outside", edge, 15, 30, std::nullopt},
      {"overflowing child without clip", overflow(false), 70, 70, 2},
      {"overflowing child clipped", overflow(true), 70, 70, std::nullopt},
      {"over layer beats a later node", over_first, 10, 10, 2},
      {"outside the over layer", over_first, 80, 80, 3},
      {"singular transform hides its subtree", flattened, 20, 20, std::nullopt},
      {"later sibling of a singular node", flattened, 45, 45, 3},
      {"rotated: inside old shape, outside new", rotated, 5, 10, std::nullopt},
      {"rotated: inside new shape", rotated, 50, 50, 1},
      {"scaled beyond its layout", scaled, 12, 12, 1},
      {"child of a node without rectangle", unlaid, 15, 15, 2},
      {"scrolled item where drawn", scrolled, 10, 80, 3},
      {"scrolled item where laid out", scrolled, 10, 130, std::nullopt},
      {"sticky node where drawn", sticky_clipped, 80, 115, 2},
      {"sticky child moves with it", sticky_clipped, 10, 115, 3},
      {"sticky without clipping ancestor", sticky_window, 5, 25, 1},
      {"sticky: above where drawn", sticky_window, 5, 5, std::nullopt},
      {"inert cover passes the point", inert_cover, 10, 10, 1},
      {"point outside everything", edge, -1, 300, std::nullopt},
      {"NaN point", edge, std::nanf(""), 15, std::nullopt},
  };
  for (const auto& c : cases) {
    const Built b = build(c.tree);
    EXPECT_EQ(hit::hit_test_click(b.arena, b.layout, c.x, c.y), c.expected) << c.name;
    // The table is built from the same arena and layout, so any difference from the direct query
    // comes from the table alone.
    EXPECT_EQ(hit::hit_test_click(hit::HitTable::build(b.arena, b.layout), c.x, c.y), c.expected)
        << c.name << " (table)";
  }
}

// A default-constructed Built has no nodes, not even a root, so the queries must cope without
// looking at index 0. The point query then answers nullopt and the scroll query an empty chain.
TEST(HitTestClick, EmptyArenaHitsNothing) {
  const Built b;
  EXPECT_EQ(hit::hit_test_click(b.arena, b.layout, 0, 0), std::nullopt);
  EXPECT_TRUE(hit::hit_test_scroll_chain(b.arena, b.layout, 0, 0).empty());
}

using Query = std::optional<std::size_t> (*)(const Mounted<Msg>&, const quorvel_layout::ComputedLayout&, float,
                                             float);
// Makes a handler of whatever signature the field needs. It ignores its arguments; the Msg{9} it
// would return is not compared anywhere, since these tests depend on the handler being set and not
// on its answer.
template <class... A>
Handler<Msg, A...> answer() {
  return std::make_shared<const std::function<std::optional<Msg>(A...)>>([](A...) { return Msg{9}; });
}

// Each row gives node 1 a single property and asks the query that should react to it. Storing the
// queries as function pointers lets one loop run them all, which requires them to share the Query
// signature.
TEST(HitTestQueries, EachQueryFindsOnlyItsOwnCandidates) {
  struct Case {
    const char* name;
    Query query;
    // Sets the one property under test on an otherwise plain node.
    std::function<void(Node&)> set;
  };
  const Case cases[] = {
      {"click by press closure", hit::hit_test_click<Msg>, [](Node& n) { n.on_press_at = answer<float, float, float, float>(); }},
      {"click by drag", hit::hit_test_click<Msg>, [](Node& n) { n.draggable = answer<DragPhase, float, float>(); }},
      {"drop", hit::hit_test_drop<Msg>, [](Node& n) { n.on_drop = answer<std::uint64_t>(); }},
      {"hover", hit::hit_test_hover<Msg>, [](Node& n) { n.hover_background = Color{1, 0, 0, 1}; }},
      {"scale", hit::hit_test_scale<Msg>, [](Node& n) { n.on_scale = answer<GesturePhase, float, float, float>(); }},
      {"ripple", hit::hit_test_ripple<Msg>, [](Node& n) { n.ripple = RippleSpec{}; }},
      {"rotate", hit::hit_test_rotate<Msg>, [](Node& n) { n.on_rotate = answer<GesturePhase, float, float, float>(); }},
      {"double tap", hit::hit_test_double_tap<Msg>, [](Node& n) { n.on_double_tap = Msg{2}; }},
      {"double tap closure", hit::hit_test_double_tap<Msg>, [](Node& n) { n.on_double_tap_at = answer<float, float, float, float>(); }},
      {"long press", hit::hit_test_long_press<Msg>, [](Node& n) { n.on_long_press = Msg{2}; }},
      {"selectable", hit::hit_test_selectable<Msg>, [](Node& n) { n.selectable = 4; }},
      {"right click window", hit::hit_test_right_click<Msg>, [](Node& n) { n.on_right_click_window = answer<float, float, float, float>(); }},
      {"middle click", hit::hit_test_middle_click<Msg>, [](Node& n) { n.on_middle_click = Msg{2}; }},
      {"pointer move", hit::hit_test_pointer_move<Msg>, [](Node& n) { n.on_pointer_move_at = answer<float, float, float, float>(); }},
  };
  for (const auto& c : cases) {
    // The candidate lies under a later node that only clicks, which the other queries must ignore.
    const Built b = build(N{kWindow, {}, {{Rect{0, 0, 50, 50}, c.set, {}}, {Rect{0, 0, 50, 50}, clickable, {}}}});
    // Click is the exception: the covering node is a click candidate too, so being later it wins
    // with index 2. For the other queries it is not a candidate and the point falls through to
    // node 1.
    if (c.query == hit::hit_test_click<Msg>) {
      EXPECT_EQ(c.query(b.arena, b.layout, 10, 10), 2u) << c.name;
    } else {
      EXPECT_EQ(c.query(b.arena, b.layout, 10, 10), 1u) << c.name;
    }
    // (60, 60) is outside both children but still inside the root, which has no handler and so
    // must not be reported.
    EXPECT_EQ(c.query(b.arena, b.layout, 60, 60), std::nullopt) << c.name;
  }
}

// Unlike the index queries, these two return the value stored on the winning node, and nullopt if
// no node under the point carries one.
TEST(HitTestQueries, CursorAndFocusAnswerTheWinnersValue) {
  const Built b = build(N{kWindow,
                          [](Node& n) {
                            n.cursor = Cursor::Text;
                            n.focus_key = 7;
                          },
                          {{Rect{0, 0, 50, 50}, [](Node& n) { n.cursor = Cursor::Pointer; }, {}}}});
  EXPECT_EQ(hit::hit_test_cursor(b.arena, b.layout, 10, 10), Cursor::Pointer);
  EXPECT_EQ(hit::hit_test_cursor(b.arena, b.layout, 100, 100), Cursor::Text);
  EXPECT_EQ(hit::hit_test_cursor(b.arena, b.layout, 300, 300), std::nullopt);
  // The child under (10, 10) has a cursor but no focus key, so the search goes on to the root and
  // finds 7. The two properties are looked up independently at the same point.
  EXPECT_EQ(hit::hit_test_focusable(b.arena, b.layout, 10, 10), 7u);
  EXPECT_EQ(hit::hit_test_focusable(b.arena, b.layout, 300, 300), std::nullopt);
}

/// What each handler of a two-level scroll chain was offered.
struct ScrollLog {
  std::vector<std::string> calls;
};

using RestFn = std::function<std::tuple<std::optional<Msg>, float, float>(float, float)>;

// The chain lists the scrollable nodes under the point from the inside out. Node 1 also contains
// (10, 10) but has no scroll handler, so it is left out and the chain is {2, 0}.
TEST(ScrollChain, NestedAreasInnermostFirst) {
  const auto scroller = [](Node& n) { n.on_scroll = answer<float, float>(); };
  const Built b = build(N{kWindow,
                          scroller,
                          {{Rect{0, 0, 100, 100}, {}, {{Rect{0, 0, 50, 50}, scroller, {}}}},
                           {Rect{150, 150, 10, 10}, scroller, {}}}});
  EXPECT_EQ(hit::hit_test_scroll_chain(b.arena, b.layout, 10, 10), (std::vector<std::size_t>{2, 0}));
  // Node 3 sits in another branch, so the chain contains its own ancestors only and nothing from
  // the first branch.
  EXPECT_EQ(hit::hit_test_scroll_chain(b.arena, b.layout, 155, 155), (std::vector<std::size_t>{3, 0}));
}

// Offers a delta to an inner node and then, if enough is left, to the root. A rest handler states
// what it leaves over; a plain handler takes either everything or nothing, depending on whether it
// returns a message. The log shows the offers and the returned ids show whose messages were
// collected, innermost first.
TEST(ScrollChain, DeltaPassesOutwardUntilConsumed) {
  struct Case {
    const char* name;
    // Takes the log as a parameter because each row gets a fresh one, while the table itself is
    // built before the loop.
    std::function<void(Node&, ScrollLog&)> inner;
    float dx, dy;
    std::vector<std::string> expected;
    std::vector<int> messages;
  };
  // Inner handler that reports a fixed rest whatever it is offered, which makes it possible to
  // return rests that are too large or have the wrong sign.
  const auto rest = [](float rx, float ry) {
    return [rx, ry](Node& n, ScrollLog& log) {
      n.on_scroll_rest = std::make_shared<const RestFn>([&log, rx, ry](float dx, float dy) {
        log.calls.push_back(fmt::format("inner rest {} {}", dx, dy));
        return std::tuple<std::optional<Msg>, float, float>{Msg{1}, rx, ry};
      });
    };
  };
  // Inner handler without a rest. With reacts false it is still called and logged, but returns no
  // message, so the full delta goes on to the root.
  const auto plain = [](bool reacts) {
    return [reacts](Node& n, ScrollLog& log) {
      n.on_scroll = std::make_shared<const std::function<std::optional<Msg>(float, float)>>(
          [&log, reacts](float dx, float dy) -> std::optional<Msg> {
            log.calls.push_back(fmt::format("inner {} {}", dx, dy));
            return reacts ? std::optional(Msg{1}) : std::nullopt;
          });
    };
  };
  // Rests are limited per axis to the range between zero and the offer: 20 of an offered 10 passes
  // on 10, and −3 of an offered 10 passes on 0. Remainders of 0.00005 count as used up, and a
  // starting delta of 0.0001 on each axis calls no handler at all. Without that cut-off, rounding
  // leftovers would keep waking outer areas.
  const Case cases[] = {
      {"rest handler consumes all", rest(0, 0), 10, 5, {"inner rest 10 5"}, {1}},
      {"rest handler leaves part", rest(4, 0), 10, 5, {"inner rest 10 5", "outer 4 0"}, {1, 2}},
      {"a tiny rest stops the chain", rest(0.00005f, 0.00005f), 10, 5, {"inner rest 10 5"}, {1}},
      {"a rest beyond the offer is cut", rest(20, 0), 10, 5, {"inner rest 10 5", "outer 10 0"}, {1, 2}},
      {"a rest of the other sign is cut to zero", rest(-3, -3), 10, 5, {"inner rest 10 5"}, {1}},
      {"negative offer keeps its sign", rest(-2, 0), -10, 0, {"inner rest -10 0", "outer -2 0"}, {1, 2}},
      {"plain handler that reacts takes all", plain(true), 10, 5, {"inner 10 5"}, {1}},
      {"plain handler without answer passes it on", plain(false), 10, 5, {"inner 10 5", "outer 10 5"}, {2}},
      {"a tiny delta reaches nobody", plain(false), 0.0001f, -0.0001f, {}, {}},
  };
  for (const auto& c : cases) {
    // Must be declared before the tree, since the handlers hold a reference to it and it has to
    // outlive them.
    ScrollLog log;
    Built b = build(N{kWindow,
                      [&log](Node& n) {
                        // The root consumes everything and returns Msg{2}, so a 2 among the
                        // collected ids means the delta got this far.
                        n.on_scroll_rest = std::make_shared<const RestFn>([&log](float dx, float dy) {
                          log.calls.push_back(fmt::format("outer {} {}", dx, dy));
                          return std::tuple<std::optional<Msg>, float, float>{Msg{2}, 0, 0};
                        });
                      },
                      {{Rect{0, 0, 50, 50}, [&](Node& n) { c.inner(n, log); }, {}}}});
    const auto chain = hit::hit_test_scroll_chain(b.arena, b.layout, 10, 10);
    const auto msgs = hit::consume_scroll_chain(b.arena, chain, c.dx, c.dy);
    EXPECT_EQ(log.calls, c.expected) << c.name;
    std::vector<int> ids;
    for (const auto& m : msgs) ids.push_back(m.id);
    EXPECT_EQ(ids, c.messages) << c.name;
  }
}

// Both handlers sit on the same node. The rest handler alone must run; calling both would scroll
// twice for one delta, which the counter would reveal.
TEST(ScrollChain, RestHandlerTakesPrecedenceOverPlain) {
  int plain_calls = 0;
  Built b = build(N{kWindow, [&](Node& n) {
                      n.on_scroll = std::make_shared<const std::function<std::optional<Msg>(float, float)>>(
                          [&](float, float) -> std::optional<Msg> {
                            ++plain_calls;
                            return Msg{1};
                          });
                      n.on_scroll_rest = std::make_shared<const RestFn>([](float, float) {
                        return std::tuple<std::optional<Msg>, float, float>{Msg{3}, 0, 0};
                      });
                    }, {}});
  const auto msgs = hit::consume_scroll_chain(b.arena, hit::hit_test_scroll_chain(b.arena, b.layout, 1, 1), 5, 5);
  EXPECT_EQ(msgs, std::vector<Msg>{Msg{3}});
  EXPECT_EQ(plain_calls, 0);
}

// The rest keeps the sign of the offer and never exceeds its size: −20 of −10 becomes −10, and 4
// of −10 becomes 0. An offer of 0 leaves no range, so a rest of 5 becomes 0.
TEST(ClampRest, StaysBetweenZeroAndTheOffer) {
  struct Case {
    float rest, offered, expected;
  };
  const Case cases[] = {{3, 10, 3}, {20, 10, 10}, {-3, 10, 0}, {-3, -10, -3}, {-20, -10, -10}, {4, -10, 0}, {5, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(hit::clamp_rest(c.rest, c.offered), c.expected) << c.rest << " " << c.offered;
}

// The result {5, 3, 3} includes a key far outside the window and one below a node scaled to 0.
// Equal keys are not merged.
TEST(Focus, OrderKeepsLaidOutKeysInArenaOrder) {
  const auto key = [](std::uint64_t k) { return [k](Node& n) { n.focus_key = k; }; };
  // Containment, clips and transforms play no part; a key without rectangle is left out.
  const Built b = build(N{kWindow,
                          key(5),
                          {{Rect{500, 500, 1, 1}, key(3), {}},
                           {std::nullopt, key(8), {}},
                           {Rect{0, 0, 10, 10}, with_transform(Affine::scale(0), false), {{Rect{0, 0, 5, 5}, key(3), {}}}}}});
  EXPECT_EQ(hit::focus_order(b.arena, b.layout), (std::vector<std::uint64_t>{5, 3, 3}));
}

// Order is a plain list that may repeat keys. The current key is looked up at its first place, so
// from 20 the next is 30 and the previous is 10, even though 20 also stands at the end. With no
// current key, or an unknown one such as 99, forward starts at the first entry and backward at the
// last.
TEST(Focus, TabAndShiftTabWrapAround) {
  const std::vector<std::uint64_t> order{10, 20, 30, 20};
  struct Case {
    std::optional<std::uint64_t> current;
    bool backwards;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {10, false, 20}, {30, false, 20}, {20, false, 30},  // a repeated key moves from its first place
      {20, true, 10},  {10, true, 20},  {std::nullopt, false, 10}, {std::nullopt, true, 20},
      {99, false, 10}, {99, true, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hit::next_focus(order, c.current, c.backwards), c.expected)
        << c.current.value_or(0) << (c.backwards ? " back" : " fwd");
  }
  const std::vector<std::uint64_t> last_wraps{1, 2, 3};
  EXPECT_EQ(hit::next_focus(last_wraps, 3, false), 1u);
  EXPECT_EQ(hit::next_focus(last_wraps, 1, true), 3u);
  // An empty order must be caught before wrapping, because there is no entry to return.
  EXPECT_EQ(hit::next_focus({}, 1, false), std::nullopt);
}
}  // namespace
}  // namespace quorvel_compositor::testing

namespace quorvel_compositor::testing {
namespace {
// Checks the shift itself, apart from any tree. Per axis the leading inset, top or left, is tried
// first; the trailing one, bottom or right, counts only when the leading one does not decide.
TEST(StickyOffset, LeadingEdgeFirstThenTrailing) {
  struct Case {
    const char* name;
    Sticky sticky;
    Rect node;
    std::optional<Rect> viewport;
    // The shift as {x, y}, to be added to the laid-out position; it is {0, 0} when the insets are
    // already met.
    std::array<double, 2> expected;
  };
  // Arguments run clockwise from the top: top, right, bottom, left. An empty optional leaves that
  // side unconstrained, which differs from an inset of 0.
  const auto sticky = [](std::optional<float> top, std::optional<float> right, std::optional<float> bottom,
                         std::optional<float> left) {
    Sticky s;
    s.top = top;
    s.right = right;
    s.bottom = bottom;
    s.left = left;
    return s;
  };
  const Rect viewport{0, 100, 200, 100};
  // The viewport spans y 100..200. For "bottom pulls up" the node ends at 210 and may reach 200 −
  // 5 = 195, giving −15. For "top wins over bottom" the node is too tall for both insets: top asks
  // for 110 − 50 = 60 and bottom for 195 − 250 = −55, and the top is kept. For "left pushes right"
  // the shift is 0 + 4 + 30 = 34.
  const Case cases[] = {
      {"top pulls down into the viewport", sticky(10, {}, {}, {}), {0, 50, 50, 20}, viewport, {0, 60}},
      {"top already satisfied", sticky(10, {}, {}, {}), {0, 150, 50, 20}, viewport, {0, 0}},
      {"bottom pulls up", sticky({}, {}, 5, {}), {0, 190, 50, 20}, viewport, {0, -15}},
      {"top wins over bottom", sticky(10, {}, 5, {}), {0, 50, 50, 200}, viewport, {0, 60}},
      {"left pushes right", sticky({}, {}, {}, 4), {-30, 120, 50, 20}, viewport, {34, 0}},
      {"right pulls left", sticky({}, 0, {}, {}), {180, 120, 50, 20}, viewport, {-30, 0}},
      {"no clipping ancestor: the positive quadrant", sticky(10, {}, {}, {}), {0, 0, 50, 20}, std::nullopt, {0, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render::hit::sticky_offset(c.sticky, c.node, c.viewport), c.expected) << c.name;
  }
}
}  // namespace
}  // namespace quorvel_compositor::testing
