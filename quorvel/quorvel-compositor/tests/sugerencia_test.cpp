/*
 * Feeds the same arena to a detector frame after frame and checks which subtrees it suggests as
 * repaint boundaries. The detector holds a count of quiet frames per subtree, so results depend on
 * how often `observar` has been called before. The last test checks the text made from a
 * suggestion.
 */
#include "quorvel_compositor/render/sugerencia.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "arena.hpp"

namespace quorvel_compositor::sugerencia {
namespace {
using namespace quorvel_compositor::testing;

/// A leaf, then a subtree of `size` nodes at index 1, its last node labelled; with `wrap` both sit
/// in a root that `wrap` configures.
Arena with_subtree(std::size_t size, void (*wrap)(Node&) = nullptr) {
  Arena a;
  if (wrap) a.open(Rect{0, 0, 400, 400}, wrap);
  a.add(Rect{0, 0, 5, 5});
  a.open(Rect{10, 10, 100, 100});
  for (std::size_t i = 1; i < size; ++i) {
    // The heights differ from leaf to leaf, so no two leaves are identical.
    a.add(Rect{10, 10, 10, static_cast<float>(i)}, [&](Node& n) {
      if (i + 1 == size) {
        n.text = TextSpec{};
        n.text->text = "Barra";
      }
    });
  }
  a.close();
  if (wrap) a.close();
  return a;
}

std::vector<std::size_t> starts(const std::vector<SugerenciaBoundary>& found) {
  std::vector<std::size_t> out;
  for (const auto& s : found) out.push_back(s.inicio);
  return out;
}

TEST(BoundarySuggestions, AStaticSubtreeIsSuggestedAfterThirtyFrames) {
  DetectorBoundaries d;
  const Arena a = with_subtree(20);
  // Calls 1 to 29 stay silent and the 30th reports; the leaf at index 0 is too small to appear.
  for (int i = 1; i < 30; ++i) EXPECT_EQ(starts(d.observar(a.mounted, a.layout, {}, {})), (std::vector<std::size_t>{})) << i;
  const auto at30 = d.observar(a.mounted, a.layout, {}, {});
  ASSERT_EQ(starts(at30), (std::vector<std::size_t>{1}));
  EXPECT_EQ(at30[0].cuadros, 30u);
  EXPECT_EQ(at30[0].nodos, 20u);
  EXPECT_EQ(at30[0].etiqueta, "Barra");
  EXPECT_EQ(d.observar(a.mounted, a.layout, {}, {})[0].cuadros, 31u);
}

TEST(BoundarySuggestions, SmallChangedHoveredOrLayeredSubtreesAreNotSuggested) {
  const Arena small = with_subtree(15);
  DetectorBoundaries d;
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(d.observar(small.mounted, small.layout, {}, {}).empty());

  Arena a = with_subtree(20);
  // The two arguments are the minimum node count and the minimum number of quiet frames.
  DetectorBoundaries changed = DetectorBoundaries::con(16, 5);
  for (int i = 0; i < 4; ++i) changed.observar(a.mounted, a.layout, {}, {});
  // Index 6 lies inside the subtree, whose range is 1 to 21, end excluded. The fifth frame would
  // have met the threshold, but counts as the first instead.
  a[6].background = kRed;
  EXPECT_TRUE(changed.observar(a.mounted, a.layout, {}, {}).empty());
  EXPECT_EQ(changed.previo.at({1, 21}).second, 1u) << "a change restarts the count";

  DetectorBoundaries hovered = DetectorBoundaries::con(16, 5);
  for (int i = 0; i < 4; ++i) hovered.observar(a.mounted, a.layout, {}, {});
  // Hovering node 4 removes the entry of the subtree around it, so counting has to begin again.
  EXPECT_TRUE(hovered.observar(a.mounted, a.layout, 4, {}).empty());
  EXPECT_FALSE(hovered.previo.contains({1, 21}));

  // The unary plus turns the lambdas into plain function pointers, giving the list one element
  // type.
  for (const auto layered : {+[](Node& n) { n.opacity = 0.5f; }, +[](Node& n) { n.clip = true; },
                             +[](Node& n) { n.repaint_boundary = 1; }}) {
    const Arena l = with_subtree(20, layered);
    DetectorBoundaries quick = DetectorBoundaries::con(16, 1);
    const auto found = starts(quick.observar(l.mounted, l.layout, {}, {}));
    // The wrapping root moves the subtree to index 2. Other starts may be reported; only this one
    // is ruled out.
    EXPECT_EQ(std::count(found.begin(), found.end(), 2u), 0);
  }
}

TEST(BoundarySuggestions, Description) {
  SugerenciaBoundary s{"Barra", 12, 40, {10.4f, 20.6f, 300, 48}, 30};
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×48) · 30 cuadros quieto «Barra»");
  s.etiqueta = std::string(30, 'a') + "ñandú-largo";
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×48) · 30 cuadros quieto «" + std::string(28, 'a') + "»");
  // The cut is at 28 characters, not bytes: 27 letters plus `ñ`, which takes two bytes in UTF-8,
  // are kept whole.
  s.etiqueta = std::string(27, 'a') + "ñandú";
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×48) · 30 cuadros quieto «" + std::string(27, 'a') + "ñ»");
  s.etiqueta.reset();
  EXPECT_EQ(describir(s), "  nodo 12 · 40 nodos · (10,21 300×48) · 30 cuadros quieto");
}
}  // namespace
}  // namespace quorvel_compositor::sugerencia
