/*
 * Checks how a view tree becomes a flat pre-order arena, side tables and layout nodes, and when
 * the next frame may reuse them. The incremental tests pass each frame's mounted arena, retained
 * layout and result table into the next one and record which leaves the engine asks to measure. A
 * frame of the same shape keeps its node identifiers, and signatures over the measuring inputs
 * decide which texts are measured again. A changed shape rebuilds every layout node.
 */
#include "quorvel_compositor/render/montaje.hpp"

#include <gtest/gtest.h>

#include <set>

#include "quorvel_compositor/render/medicion.hpp"
#include "support.hpp"

namespace quorvel_compositor::render::montaje {
namespace {
namespace bl = platform::boxlayout;
using testing::kBlack;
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

/// A window: a column holding a title, a row of two boxes (one with a label) and a footer.
V window(const std::string& title = "Título", Color tint = kBlack, float box_width = 40) {
  std::vector<V> boxes;
  boxes.push_back(V(fixed(box_width, 20)).background(tint));
  boxes.push_back(V{}.children({V{}.text("etiqueta", 12, kBlack)}));
  std::vector<V> rows;
  rows.push_back(V{}.text(title, 16, kBlack));
  rows.push_back(V{}.children(std::move(boxes)));
  rows.push_back(V(fixed(10, 10)).on_click(Msg{3}));
  return V(column()).children(std::move(rows));
}

// Carries the state that one frame hands to the next. Call `mount` before `lay_out`, since layout
// reads the mounted arena.
struct Frame {
  quorvel_layout::LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<Msg>> mounted;
  std::optional<quorvel_layout::ComputedLayout> layout;
  std::vector<LayoutNodeId> measured;

  bool mount(V view) {
    // The last frame's arena and retained layout are moved in so that their storage can be reused,
    // and the new ones must be stored back before the next call. On the first frame both are empty
    // and nothing is recycled.
    auto [m, r, recycled] =
        mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(mounted));
    mounted = std::move(m);
    retained = std::move(r);
    return recycled;
  }
  void lay_out() {
    measured.clear();
    const medicion::LeafMeasure leaf(*mounted, testing::typesetter());
    // Wraps the real measurer and notes each leaf the engine asks about. It captures by reference,
    // so it may be used only while `leaf` is alive. A leaf can appear more than once in one
    // layout.
    const bl::MeasureFunction recording = [&](LayoutNodeId n, auto known, auto available) {
      measured.push_back(n);
      return leaf(n, known, available);
    };
    auto done = tree.compute_with_measure_reciclando(mounted->root, 400, 300, recording, std::move(layout));
    ASSERT_TRUE(done.has_value());
    layout = std::move(*done);
  }
  std::vector<LayoutNodeId> ids() const {
    std::vector<LayoutNodeId> out;
    for (const auto& n : mounted->nodes) out.push_back(n.layout_node);
    return out;
  }
};

TEST(Mount, SingleViewIsOneNode) {
  quorvel_layout::LayoutTree tree;
  std::vector<MountedNode<Msg>> arena;
  quorvel_layout::NodeMap<TextMeasure> texts;
  quorvel_layout::NodeMap<IntrinsicSize> intrinsics;
  std::vector<LayoutNodeId> buffer;
  // The last argument is scratch space for child identifiers; it has to be as empty after the call
  // as before it.
  const auto id = mount_recursive(tree, V(fixed(5, 5)), arena, texts, intrinsics, {}, buffer);
  ASSERT_EQ(arena.size(), 1u);
  EXPECT_EQ(arena[0].subtree_end, 1u);
  EXPECT_EQ(arena[0].layout_node, id);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(tree.engine().child_count(id), 0u);
}

TEST(Mount, ArenaIsPreOrderWithSubtreeEnds) {
  quorvel_layout::LayoutTree tree;
  const auto m = mount(tree, window());
  // 0 column, 1 title, 2 row, 3 box, 4 label holder, 5 label, 6 footer
  ASSERT_EQ(m.nodes.size(), 7u);
  // Each end is the index just past the node's last descendant: the row at 2 holds 3, 4 and 5 and
  // so ends at 6, while the box at 3 has no children and ends at 4.
  const std::size_t ends[] = {7, 2, 6, 4, 6, 6, 7};
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(m.nodes[i].subtree_end, ends[i]) << i;
  EXPECT_EQ(m.root, m.nodes[0].layout_node);
  EXPECT_EQ(m.nodes[1].text->text, "Título");
  EXPECT_EQ(m.nodes[6].on_click, Msg{3});
  // Layout children follow the view's children in order.
  EXPECT_EQ(*tree.engine().child_at(m.nodes[2].layout_node, 1), m.nodes[4].layout_node);
  // Only the title and the label carry text, so the other five nodes have no entry.
  EXPECT_EQ(m.text_measures.size(), 2u);
  EXPECT_EQ(m.text_measures.find(m.nodes[5].layout_node)->text, "etiqueta");
}

TEST(Mount, RareFieldsAndSideTables) {
  quorvel_layout::LayoutTree tree;
  const auto m = mount(tree, V{}.children({
                                 V{}.intrinsic_size({200, 100}).cursor(Cursor::Pointer),
                                 V{}.text("coloreado", 10, kBlack).text_with([](TextSpec& t) {
                                   t.runs = std::vector<TextRun>{{0, 3, kBlack}};
                                 }),
                                 V{}.layout_builder([](Constraints) { return V{}; }),
                             }));
  EXPECT_EQ(m.nodes[1].cursor, Cursor::Pointer);
  EXPECT_EQ(m.nodes[0].cursor, Cursor::Unset);
  // Node 0 sets none of these fields, so this is the value a node reports by default.
  EXPECT_EQ(m.nodes[0].image_fit, 4);
  EXPECT_EQ(*m.intrinsic_sizes.find(m.nodes[1].layout_node), (IntrinsicSize{200, 100}));
  EXPECT_EQ(m.intrinsic_sizes.size(), 1u);
  EXPECT_FALSE(m.text_measures.contains(m.nodes[2].layout_node)) << "coloured runs are never measured";
  // A signature of 0 means that there is no text to measure. It differs from an absent signature,
  // which means that the text must be measured in every frame.
  EXPECT_EQ(measure_sig_of(m.nodes[2]), 0u);
  EXPECT_TRUE(m.nodes[3].has_layout_builder);
  EXPECT_FALSE(m.nodes[1].has_layout_builder);
}

TEST(Mount, MemoViewIsMountedWithoutItsChildren) {
  quorvel_layout::LayoutTree tree;
  const auto m =
      mount(tree, V{}.children({V(fixed(30, 30)).memo(9, 77, [] { return V{}; }).children({V{}, V{}}), V{}}));
  // The two children given to the memo view are dropped, so the arena holds the root, the memo and
  // its sibling. The memo ends at 2, right after itself.
  ASSERT_EQ(m.nodes.size(), 3u);
  EXPECT_EQ(m.nodes[1].memo, (MemoKey{9, 77}));
  EXPECT_EQ(m.nodes[1].subtree_end, 2u);
  EXPECT_EQ(tree.engine().child_count(m.nodes[1].layout_node), 0u);
}

TEST(MountIncremental, StyleOnlyOrPaintOnlyChangesRecycleEveryNode) {
  Frame f;
  // The first frame has nothing to recycle, so this is false even though the mount succeeds.
  EXPECT_FALSE(f.mount(window()));
  f.lay_out();
  const auto first = f.ids();
  EXPECT_FALSE(f.measured.empty());

  EXPECT_TRUE(f.mount(window("Título", Color{1, 0, 0, 1})));
  EXPECT_EQ(f.ids(), first);
  // The counter is read after mounting and before layout, so the comparison below covers the
  // layout step alone.
  const auto computations = f.tree.engine().computations();
  f.lay_out();
  EXPECT_TRUE(f.measured.empty()) << "a new background measures nothing";
  EXPECT_EQ(f.tree.engine().computations(), computations) << "and computes no node again";
  EXPECT_EQ(f.mounted->nodes[3].background, (Color{1, 0, 0, 1}));

  // Recycling depends on the shape, not on the style: the identifiers survive, and only the layout
  // work affected by the new width is done again.
  EXPECT_TRUE(f.mount(window("Título", kBlack, 60)));
  f.lay_out();
  EXPECT_EQ(f.layout->get(f.mounted->nodes[3].layout_node)->w, 60) << "a changed style is laid out again";
}

TEST(MountIncremental, ChangedWordRemeasuresOnlyThatText) {
  Frame f;
  f.mount(window("Título"));
  f.lay_out();
  const float before = f.layout->get(f.mounted->nodes[1].layout_node)->w;
  EXPECT_TRUE(f.mount(window("Título mucho más largo")));
  f.lay_out();
  // The engine may ask for the same leaf several times with different constraints, so the calls
  // are reduced to distinct nodes, ordered by their raw identifiers.
  const std::set<LayoutNodeId, decltype([](auto a, auto b) { return a.raw < b.raw; })> measured(
      f.measured.begin(), f.measured.end());
  ASSERT_EQ(measured.size(), 1u);
  EXPECT_EQ(*measured.begin(), f.mounted->nodes[1].layout_node);
  EXPECT_GT(f.layout->get(f.mounted->nodes[1].layout_node)->w, before);
}

TEST(MountIncremental, InsertedViewRebuildsEveryLayoutNode) {
  Frame f;
  f.mount(window());
  f.lay_out();
  const auto first = f.ids();
  V bigger = window();
  // Child 1 of the root is the row. The extra box makes eight nodes of seven, which is a new
  // shape.
  bigger.fields.children[1].fields.children.push_back(V(fixed(5, 5)));
  EXPECT_FALSE(f.mount(std::move(bigger)));
  EXPECT_EQ(f.mounted->nodes.size(), 8u);
  EXPECT_EQ(f.retained->node_ids, f.ids());
  for (const auto& old : first) {
    EXPECT_FALSE(f.tree.engine().style(old).has_value()) << "identifiers of the last tree are gone";
  }
  f.lay_out();
  EXPECT_EQ(f.layout->size(), 8u);
  // Back to the old shape: no recycling against a shape that is no longer the last one.
  EXPECT_FALSE(f.mount(window()));
}

TEST(MountIncremental, StyledSpansAreMeasuredEveryFrame) {
  auto spanned = [] {
    return V(column()).children({V{}.text("uno dos", 14, kBlack).text_with([](TextSpec& t) {
      t.spans = std::vector<quorvel_text::TextSpan>{{.start = 0, .end = 3, .weight = 700}};
    })});
  };
  Frame f;
  f.mount(spanned());
  // Styled spans have no signature, so there is nothing to prove the text unchanged. The nodes are
  // still recycled, but the leaf is measured again in both frames below.
  EXPECT_EQ(measure_sig_of(f.mounted->nodes[1]), std::nullopt);
  f.lay_out();
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_TRUE(f.mount(spanned()));
    f.lay_out();
    EXPECT_FALSE(f.measured.empty()) << "frame " << frame;
  }
}

TEST(MeasureSignature, OnlyMeasuringInputsCount) {
  // Builds the same base text each time and applies one change, so a different result can only
  // come from that change.
  const auto sig = [](auto change) {
    TextSpec t;
    t.text = "hola";
    t.size = 14;
    change(t);
    return text_signature(t);
  };
  const auto base = sig([](TextSpec&) {});
  ASSERT_TRUE(base.has_value());
  // 0 is reserved for a node without text, as the last check of this test shows, so a real text
  // must not give it.
  EXPECT_NE(*base, 0u);
  // Colour, underline and strikethrough are painted without changing the size of the text, so they
  // must not cause a new measurement.
  EXPECT_EQ(sig([](TextSpec& t) { t.color = Color{1, 0, 0, 1}; }), base);
  EXPECT_EQ(sig([](TextSpec& t) { t.underline = true; }), base);
  EXPECT_EQ(sig([](TextSpec& t) { t.strikethrough = true; }), base);
  const std::function<void(TextSpec&)> changes[] = {
      [](TextSpec& t) { t.text = "hola!"; },
      [](TextSpec& t) { t.size = 15; },
      [](TextSpec& t) { t.max_lines = 2; },
      [](TextSpec& t) { t.family = "DejaVu Sans"; },
      [](TextSpec& t) { t.features = "liga"; },
      [](TextSpec& t) { t.variations = "wght"; },
      [](TextSpec& t) { t.weight = 700; },
      [](TextSpec& t) { t.line_height = 1.5f; },
      [](TextSpec& t) { t.letter_spacing = 1; },
      [](TextSpec& t) { t.word_spacing = 1; },
      [](TextSpec& t) { t.width = 75; },
      [](TextSpec& t) { t.italic = true; },
      [](TextSpec& t) { t.ellipsis = true; },
      [](TextSpec& t) { t.no_wrap = true; },
      [](TextSpec& t) { t.overflow_anywhere = true; },
      [](TextSpec& t) { t.align = TextAlign::Start; },
      // Moving a byte between neighbouring strings changes the signature.
      [](TextSpec& t) { t.text = "hol", t.features = "a"; },
  };
  std::set<std::uint64_t> seen{*base};
  for (const auto& change : changes) {
    const auto s = sig(change);
    ASSERT_TRUE(s.has_value());
    // Each signature has to differ from the base and from those of all the changes before it, so
    // two fields that hash alike would fail here.
    EXPECT_TRUE(seen.insert(*s).second);
  }
  EXPECT_EQ(text_signature(std::nullopt), 0u);
}

// The arena, the tables, the layout engine and the result table are all reused: once the
// frames are steady, mounting allocates only what the view itself brings (none here) and
// layout allocates nothing.
TEST(MountIncremental, SteadyFrameAllocatesNothingInLayout) {
  auto boxes = [] {
    std::vector<V> children;
    for (int i = 0; i < 50; ++i) children.push_back(V(fixed(10, 10)).background(kBlack).on_click(Msg{i}));
    return V(column()).children(std::move(children));
  };
  Frame f;
  // The first frames let the arena, the tables and the engine grow to their working size; only
  // after that can a frame get by without allocating.
  for (int i = 0; i < 3; ++i) {
    f.mount(boxes());
    f.lay_out();
  }
  // The view and the measure function are made before counting starts, because building them
  // allocates memory that is not part of mounting or layout. `lay_out` is not used for the counted
  // frame, since it creates a recording function of its own.
  V next = boxes();
  f.measured.reserve(16);
  const medicion::LeafMeasure leaf(*f.mounted, testing::typesetter());
  const auto measure = leaf.function();
  std::size_t mount_allocs = 0, layout_allocs = 0;
  {
    testing::AllocationCount count;
    auto [m, r, recycled] =
        mount_incremental_reciclando(f.tree, std::move(next), std::move(f.retained), std::move(f.mounted));
    // The count is read straight after the call, before the checks and assignments can add to it.
    mount_allocs = count.count();
    EXPECT_TRUE(recycled);
    f.mounted = std::move(m);
    f.retained = std::move(r);
  }
  {
    testing::AllocationCount count;
    auto done =
        f.tree.compute_with_measure_reciclando(f.mounted->root, 400, 300, measure, std::move(f.layout));
    layout_allocs = count.count();
    ASSERT_TRUE(done.has_value());
    f.layout = std::move(*done);
  }
  EXPECT_EQ(mount_allocs, 0u);
  EXPECT_EQ(layout_allocs, 0u);
  EXPECT_EQ(f.layout->size(), 51u);
}

TEST(MountIncremental, AllocationCountSeesAllocations) {
  testing::AllocationCount count;
  auto v = std::make_unique<std::vector<int>>(100);
  // One allocation is for the vector object and one for its 100 integers. This shows that the
  // counter works, so the zeros of the test above mean something.
  EXPECT_EQ(count.count(), 2u);
}

TEST(MountIncremental, ArenaGivesMemoryBackWhenFourTimesTooLarge) {
  Frame f;
  std::vector<V> many(200);
  f.mount(V{}.children(std::move(many)));
  EXPECT_GE(f.mounted->nodes.capacity(), 201u);
  f.mount(V{}.children({V{}}));
  // 201 slots are far more than four times the two nodes now needed, so the large buffer is
  // replaced by a small one instead of being kept for reuse.
  EXPECT_LE(f.mounted->nodes.capacity(), 4u);
  EXPECT_EQ(f.mounted->nodes.size(), 2u);
}

TEST(Censo, CountsViewsAndRareParts) {
  std::pair<std::size_t, std::size_t> counts{};
  censo_rec(window(), counts);
  // Text, background and click handlers are ordinary fields, so none of the seven views has a rare
  // part.
  EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{7, 0}));
  censo_rec(V{}.tooltip("t").children({V{}.cursor(Cursor::Text), V{}}), counts);
  // The counts add up over calls: 7 + 3 views, and rare parts for the view with the tooltip and
  // the one with the cursor.
  EXPECT_EQ(counts, (std::pair<std::size_t, std::size_t>{10, 2}));
}
}  // namespace
}  // namespace quorvel_compositor::render::montaje
