/*
 * Checks views whose children are built only once their size is known. The first pass lays out the
 * view and collects a size for each builder in arena order; expand_rec then walks a freshly built
 * view in the same order, pairs builders with sizes through a running index and puts what they
 * build in place of their children. The pairing is by position alone, so both walks must count the
 * builders alike. The tests take the steps one by one and then run them together through
 * resolve_layout_builders.
 */
#include "quorvel_compositor/layout_builder.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace quorvel_compositor::layout_builder {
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

/// A view that reports the size it was built for in its text.
V reporting(Constraints c) {
  // The sizes are cut to whole numbers, so the tests can compare simple texts such as "300x200".
  return V{}.text(
      std::to_string(static_cast<int>(c.width)) + "x" + std::to_string(static_cast<int>(c.height)), 10,
      kBlack);
}

// Expects the builder's output to be the only child. EXPECT does not stop the test, so the return
// guards against an empty list or a child without text.
std::string built_text(const V& builder_view) {
  const auto& children = builder_view.fields.children;
  EXPECT_EQ(children.size(), 1u);
  return children.empty() || !children[0].fields.text ? "" : children[0].fields.text->text;
}

TEST(HasLayoutBuilder, FindsABuilderAnywhere) {
  EXPECT_FALSE(has_layout_builder(V{}.children({V{}, V{}.tooltip("x")})));
  EXPECT_TRUE(has_layout_builder(V{}.children({V{}, V{}.children({V{}.layout_builder(reporting)})})));
}

// A builder without a rectangle still gets an entry, {0, 0}. Leaving it out would move the sizes
// of all later builders one place forward.
TEST(CollectBuilderConstraints, ArenaOrderAndZeroWithoutRectangle) {
  quorvel_layout::LayoutTree tree;
  const auto mounted =
      render::montaje::mount(tree, V{}.children({V(fixed(300, 200)).layout_builder(reporting),
                                                 V(fixed(10, 20)).layout_builder(reporting)}));
  quorvel_layout::ComputedLayout layout;
  // Index 0 is the root, so this is the first builder; the second one is deliberately left without
  // a rectangle.
  layout.insert(mounted.nodes[1].layout_node, {0, 0, 300, 200});
  const auto sizes = collect_builder_constraints(std::span(mounted.nodes), layout);
  EXPECT_EQ(sizes, (std::vector<Constraints>{{300, 200}, {0, 0}}));
  EXPECT_TRUE(
      collect_builder_constraints(std::span(mounted.nodes), quorvel_layout::ComputedLayout{}).size() == 2);
  const auto plain = render::montaje::mount(tree, V{}.children({V{}}));
  EXPECT_TRUE(collect_builder_constraints(std::span(plain.nodes), layout).empty());
}

TEST(ExpandRec, ReplacesChildrenWithWhatTheBuilderBuilds) {
  V view = V{}.children({V(fixed(300, 200)).layout_builder(reporting).children({V{}, V{}}),
                         V{}.children({V{}.layout_builder(reporting)}), V{}.layout_builder(reporting)});
  // Two sizes for three builders: the third falls back to 0x0 instead of reading past the end,
  // while the index still advances to 3.
  const std::vector<Constraints> sizes{{300, 200}, {40, 50}};
  std::size_t index = 0;
  const V out = expand_rec(std::move(view), sizes, index);
  EXPECT_EQ(index, 3u);
  EXPECT_EQ(built_text(out.fields.children[0]), "300x200");
  EXPECT_EQ(built_text(out.fields.children[1].fields.children[0]), "40x50");
  EXPECT_EQ(built_text(out.fields.children[2]), "0x0") << "more builders than sizes";
  // If the builder stayed, the expanded view would still count as unresolved.
  EXPECT_EQ(out.fields.children[0].fields.rare->layout_builder, nullptr) << "the builder is taken out";
}

// The nested builder disappears with the old children of the outer one, yet its size was
// collected. The index must skip over it: "after" takes entry 2, 70x7, and without the skip it
// would wrongly get 50x5.
TEST(ExpandRec, NestedBuildersKeepLaterSizesPaired) {
  // First pass arena order: outer, nested (inside outer's old children), after.
  auto make = [] {
    return V{}.children({V{}.layout_builder(reporting).children({V{}.layout_builder(reporting)}),
                         V{}.layout_builder(reporting)});
  };
  const std::vector<Constraints> sizes{{100, 10}, {50, 5}, {70, 7}};
  std::size_t index = 0;
  const V out = expand_rec(make(), sizes, index);
  EXPECT_EQ(built_text(out.fields.children[0]), "100x10");
  EXPECT_EQ(built_text(out.fields.children[1]), "70x7");
}

// The view function runs twice, once to measure and once for the result, so it should give the
// same builders both times. The builder itself runs once, with its measured size.
TEST(ResolveLayoutBuilders, TwoPassesGiveEachBuilderItsSize) {
  int builds = 0;
  int builder_calls = 0;
  auto app_view = [&] {
    ++builds;
    Style column;
    column.flex_direction = bl::FlexDirection::Column;
    Style half = fixed(0, 0);
    // Half of 800 is 400, above the builder's limit of 300, so it chooses "ancho"; half of 500 is
    // 250 and gives "estrecho".
    half.size.width = bl::Dimension::percent(50);
    half.flex_grow = 1;
    return V(column).children({
        V{}.text("cabecera", 16, kBlack),
        V(half).layout_builder([&](Constraints c) {
          ++builder_calls;
          return c.width > 300 ? V{}.text("ancho", 10, kBlack) : V{}.text("estrecho", 10, kBlack);
        }),
    });
  };
  const V out = resolve_layout_builders(app_view, 800, 600, testing::typesetter());
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(builder_calls, 1);
  EXPECT_EQ(built_text(out.fields.children[1]), "ancho");
  EXPECT_FALSE(has_layout_builder(out));

  const V narrow = resolve_layout_builders(app_view, 500, 600, testing::typesetter());
  EXPECT_EQ(built_text(narrow.fields.children[1]), "estrecho");

  int plain_builds = 0;
  const V plain = resolve_layout_builders(
      [&] {
        ++plain_builds;
        return V{}.on_click(Msg{4});
      },
      800, 600, testing::typesetter());
  // Without builders the first view is returned directly, which spares the measuring pass and the
  // second build.
  EXPECT_EQ(plain_builds, 1) << "a view without builders is built once";
  EXPECT_EQ(plain.fields.on_click, Msg{4});
}

TEST(ResolveLayoutBuilders, BuilderReceivesItsFirstPassRectangle) {
  // Starts at values no layout here produces, so a builder that was not called would fail the
  // comparison.
  Constraints seen{-1, -1};
  auto app_view = [&] {
    return V{}.children({V(fixed(300, 200)).layout_builder([&](Constraints c) {
      seen = c;
      return V{};
    })});
  };
  const V out = resolve_layout_builders(app_view, 1000, 1000, testing::typesetter());
  EXPECT_EQ(seen, (Constraints{300, 200}));
  // An empty view returned by the builder still counts as one child.
  EXPECT_EQ(out.fields.children[0].fields.children.size(), 1u);
}
}  // namespace
}  // namespace quorvel_compositor::layout_builder
