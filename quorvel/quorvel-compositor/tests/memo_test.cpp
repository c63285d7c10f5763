/*
 * Checks that the content of a memo is built once, kept in a registry, and spliced into the arena
 * behind its placeholder. A small window runs whole frames: builders are taken out of the view,
 * the view is mounted and laid out with the memo as an empty box, and the splice then adds the
 * content's nodes and rectangles. The registry outlives the frames while the layout tree is
 * cleared for each one, so whatever is reused comes from the registry. The tests count builder
 * calls and inspect the arena.
 */
#include "quorvel_compositor/render/memo.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "quorvel_compositor/render/hit.hpp"
#include "support.hpp"

namespace quorvel_compositor::render::memo {
namespace {
namespace bl = platform::boxlayout;
using testing::Msg;
using testing::V;

Style fixed(float w, float h) {
  Style s;
  s.size = {bl::Dimension::length(w), bl::Dimension::length(h)};
  return s;
}

Style column() {
  Style s;
  s.flex_direction = bl::FlexDirection::Column;
  s.align_items = bl::Align::FlexStart;
  return s;
}

/// The content of the memo: a clickable 20 × 10 box over a 30 × 10 box.
V content(int click_id) {
  std::vector<V> kids;
  kids.push_back(V(fixed(20, 10)).on_click(Msg{click_id}));
  kids.push_back(V(fixed(30, 10)));
  return V(column()).children(std::move(kids));
}

/// The frames of a window whose middle row is a memo, run the way the runtime runs them.
struct Window {
  MemoRegistry<Msg> registry;
  quorvel_layout::LayoutTree tree;
  Mounted<Msg> arena;
  quorvel_layout::ComputedLayout layout;
  int builds = 0;

  // The defaults describe the standard frame, so a test names only the fields in which its frame
  // differs. `{}` is the frame that builds the content with click id 7.
  struct Frame {
    std::optional<std::uint64_t> key = 1;
    std::uint64_t hash = 10;
    float width = 100;
    int click_id = 7;
    std::function<V()> builder = nullptr;
  };

  void run(const Frame& f) {
    std::vector<V> rows;
    rows.push_back(V(fixed(10, 10)));
    // Without a key the memo row is left out altogether, which leaves the root and two rows.
    if (f.key) {
      // The id is captured by value, so the builder keeps the id of its own frame.
      auto builder = f.builder ? f.builder : [this, id = f.click_id] {
        ++builds;
        return content(id);
      };
      rows.push_back(V(fixed(f.width, 40)).memo(*f.key, f.hash, builder));
    }
    rows.push_back(V(fixed(10, 10)).on_click(Msg{3}));
    V root = V(column()).children(std::move(rows));

    std::vector<MemoBuilder<Msg>> records;
    // The builders have to be taken before mounting, because mounting consumes the view.
    take_memo_builders(root, records);
    tree.clear();
    arena = montaje::mount(tree, std::move(root));
    const medicion::LeafMeasure leaf(arena, testing::typesetter());
    auto done = tree.compute_with_measure_reciclando(arena.root, 400, 300, leaf.function(), std::nullopt);
    ASSERT_TRUE(done.has_value());
    layout = std::move(*done);
    // Splicing comes last: it needs the placeholder's computed rectangle, whose size is also part
    // of what decides on reuse.
    splice_memos(arena, layout, records, registry, testing::typesetter());
  }

  std::vector<std::size_t> ends() const {
    std::vector<std::size_t> out;
    for (const auto& n : arena.nodes) out.push_back(n.subtree_end);
    return out;
  }
  quorvel_layout::Rect rect(std::size_t i) const { return layout.get(arena.nodes[i].layout_node).value(); }
};

TEST(Memo, SplicedAfterThePlaceholderWithConsistentSubtreeEnds) {
  Window w;
  w.run({});
  EXPECT_EQ(w.builds, 1);
  // root, header, placeholder P = 2, column, button, box, footer (was 3, now 3 + n − 1 = 6).
  ASSERT_EQ(w.arena.nodes.size(), 7u);
  // The root grows to 7 and the placeholder's end moves from 3 to 6, while the header before it
  // keeps its 2. The footer was node 3 and ended at 4; it is now node 6 and ends at 7.
  EXPECT_EQ(w.ends(), (std::vector<std::size_t>{7, 2, 6, 6, 5, 6, 7}));
  EXPECT_EQ(w.arena.nodes[4].on_click, Msg{7});
  EXPECT_EQ(w.arena.nodes[6].on_click, Msg{3});
  // Spliced nodes have no node in the layout tree. They get identifiers counted down from the
  // largest value, so the third one has the maximum minus 2.
  EXPECT_EQ(w.arena.nodes[3].layout_node.raw, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(w.arena.nodes[5].layout_node.raw, std::numeric_limits<std::uint64_t>::max() - 2);
  // The placeholder lies at y 10; the content is placed from its origin.
  EXPECT_EQ(w.rect(4), (quorvel_layout::Rect{0, 10, 20, 10}));
  EXPECT_EQ(w.rect(5), (quorvel_layout::Rect{0, 20, 30, 10}));
  // Everything after the splice sees one arena: the spliced button takes the click.
  EXPECT_EQ(hit::hit_test_click(w.arena, w.layout, 5, 15), 4u);
  // The footer lies at y 50, after the header's 10 and the placeholder's 40. The content is only
  // 20 high and does not move it.
  EXPECT_EQ(hit::hit_test_click(w.arena, w.layout, 5, 55), 6u);
}

// A change of hash or of placeholder size builds again. A changed builder with the same key and
// hash is not noticed, so the old click id 7 stays: callers must change the hash whenever the
// content changes.
TEST(Memo, ReusedWhileKeyHashAndSizeStay) {
  struct Case {
    const char* name;
    Window::Frame second;
    int builds;
    int click_id;
  };
  const Case cases[] = {
      {"same frame", {}, 1, 7},
      {"content hash changed", {.hash = 11, .click_id = 8}, 2, 8},
      {"placeholder size changed", {.width = 120, .click_id = 8}, 2, 8},
      {"builder changed alone", {.click_id = 8}, 1, 7},
  };
  for (const auto& c : cases) {
    Window w;
    w.run({});
    w.run(c.second);
    EXPECT_EQ(w.builds, c.builds) << c.name;
    ASSERT_EQ(w.arena.nodes.size(), 7u) << c.name;
    EXPECT_EQ(w.arena.nodes[4].on_click, Msg{c.click_id}) << c.name;
    EXPECT_EQ(w.rect(4), (quorvel_layout::Rect{0, 10, 20, 10})) << c.name;
  }
}

TEST(Memo, AbsentKeyDropsItsEntry) {
  Window w;
  w.run({});
  w.run({.key = std::nullopt});
  // A frame without the memo removes its entry, so when the memo returns with the same key and
  // hash it has to be built a second time.
  EXPECT_TRUE(w.registry.entries.empty());
  EXPECT_EQ(w.arena.nodes.size(), 3u);
  w.run({});
  EXPECT_EQ(w.builds, 2);
  EXPECT_EQ(w.registry.entries.size(), 1u);
}

TEST(Memo, EmptyViewInsertsOneNode) {
  Window w;
  w.run({.builder = [] { return V{}; }});
  ASSERT_EQ(w.arena.nodes.size(), 5u);
  // The empty view still yields one node, number 3, inside the placeholder; the footer becomes
  // node 4.
  EXPECT_EQ(w.ends(), (std::vector<std::size_t>{5, 2, 4, 4, 5}));
}

TEST(Memo, MemoInsideBuiltContentStaysAPlaceholder) {
  Window w;
  int inner_builds = 0;
  w.run({.builder = [&] {
    std::vector<V> kids;
    kids.push_back(V(fixed(20, 10)).memo(2, 0, [&] {
      ++inner_builds;
      return content(9);
    }));
    return V(column()).children(std::move(kids));
  }});
  // Only the outer builder runs. The inner memo is mounted as node 4 with its key but no content,
  // and it gets no entry in the registry.
  EXPECT_EQ(inner_builds, 0);
  ASSERT_EQ(w.arena.nodes.size(), 6u);
  ASSERT_TRUE(w.arena.nodes[4].memo.has_value());
  EXPECT_EQ(w.arena.nodes[4].memo->key, 2u);
  EXPECT_EQ(w.arena.nodes[4].subtree_end, 5u);
  EXPECT_EQ(w.registry.entries.size(), 1u);
}

TEST(Memo, TakenBuildersAreNotTakenTwice) {
  V root = V{}.children({V(fixed(1, 1)).memo(1, 5, [] { return V{}; }), V(fixed(1, 1)).memo(2, 6, [] { return V{}; })});
  std::vector<MemoBuilder<Msg>> records;
  take_memo_builders(root, records);
  // The first pass takes the builders out of the view, so this one finds none and adds no records.
  take_memo_builders(root, records);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].key, 1u);
  EXPECT_EQ(records[1].content_hash, 6u);
  EXPECT_EQ(records[0].style, fixed(1, 1));
}
}  // namespace
}  // namespace quorvel_compositor::render::memo
