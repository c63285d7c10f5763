/*
 * Checks that the chained `V` builders leave the right values in `fields`. Text settings depend on
 * a text being present, less common settings live in a separately allocated `rare` part, and
 * semantics sit in an optional record. The last two cases look at ownership: what a copy shares
 * with its source and when a replaced closure is released.
 */
#include "quorvel_compositor/view.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace quorvel_compositor {
namespace {
using testing::kBlack;
using testing::Msg;
using testing::V;

TEST(ViewBuilders, EllipsisNeedsATextAndKeepsOneLine) {
  // A request for 0 lines is raised to 1, while 3 stays 3.
  const V cut = V{}.text("hola mundo", 14, kBlack).ellipsis(0);
  ASSERT_TRUE(cut.fields.text.has_value());
  EXPECT_EQ(cut.fields.text->max_lines, 1u);
  EXPECT_TRUE(cut.fields.text->ellipsis);
  EXPECT_EQ(V{}.text("x", 14, kBlack).ellipsis(3).fields.text->max_lines, 3u);

  // With no text to act on, `ellipsis` leaves the text absent instead of creating an empty one.
  const V bare = V{}.ellipsis(2);
  EXPECT_FALSE(bare.fields.text.has_value());
}

TEST(ViewBuilders, SecondTextRestoresEveryDefault) {
  // The first text moves alignment, line limit, ellipsis and wrapping off their defaults, so
  // anything the second `text` call carried over would show below.
  const V v = V{}.text_aligned("primero", 20, Color{1, 0, 0, 1}, TextAlign::Justify)
                  .ellipsis(2)
                  .text_with([](TextSpec& t) { t.no_wrap = true; })
                  .text("segundo", 12, kBlack);
  const TextSpec& t = *v.fields.text;
  EXPECT_EQ(t.text, "segundo");
  EXPECT_EQ(t.size, 12);
  EXPECT_EQ(t.align, TextAlign::Centre);
  EXPECT_EQ(t.max_lines, std::nullopt);
  EXPECT_FALSE(t.ellipsis);
  EXPECT_FALSE(t.no_wrap);
  EXPECT_EQ(t.weight, 400);
  EXPECT_FLOAT_EQ(t.line_height, 1.2f);
  EXPECT_EQ(t.width, 100);
}

TEST(ViewBuilders, RarePartOnlyWhenARareFieldIsSet) {
  // None of these builders allocates the rare part, not even `on_click`; `on_click_at` does store
  // its closure there.
  const V plain = V{}.text("a", 10, kBlack).on_click(Msg{1}).background(kBlack).aria_label("b").radius(4);
  EXPECT_EQ(plain.fields.rare, nullptr);

  const V rare = V{}.tooltip("ayuda");
  ASSERT_NE(rare.fields.rare, nullptr);
  const auto& r = *rare.fields.rare;
  EXPECT_EQ(r.tooltip, "ayuda");
  EXPECT_EQ(r.image_fit, 4);
  EXPECT_EQ(r.cursor, Cursor::Unset);
  EXPECT_EQ(r.blend, std::nullopt);
  EXPECT_EQ(r.border, std::nullopt);
  EXPECT_EQ(r.on_click_at, nullptr);
  EXPECT_EQ(r.layout_builder, nullptr);
  EXPECT_FALSE(r.memo.has_value());
}

TEST(ViewBuilders, SemanticsBuildersCreateAnEmptyRecordFirst) {
  const V v = V{}.aria_pressed(false);
  ASSERT_TRUE(v.fields.semantics.has_value());
  const auto& s = *v.fields.semantics;
  EXPECT_EQ(s.pressed, false);
  // An explicit false differs from unset, so the other flags must stay `nullopt` rather than turn
  // false.
  for (const auto* flag :
       {&s.checked, &s.expanded, &s.disabled, &s.read_only, &s.required, &s.hidden, &s.focused}) {
    EXPECT_EQ(*flag, std::nullopt);
  }
  EXPECT_EQ(s.label, nullptr);
  EXPECT_EQ(s.role, Role::Absent);

  const V both = V{}.role(Role::Button).aria_label("Aceptar");
  EXPECT_EQ(both.fields.semantics->role, Role::Button);
  EXPECT_EQ(*both.fields.semantics->label, "Aceptar");
}

TEST(ViewBuilders, CopiesShareClosuresAndDuplicateData) {
  int calls = 0;
  V original = V{}.on_click_at([&](float x, float, float, float) {
                    ++calls;
                    return std::optional(Msg{static_cast<int>(x)});
                  })
                   .tooltip("uno")
                   .children({V{}.text("hijo", 10, kBlack)});
  V copy = original;
  // Both views point at the same closure, but the rare part that holds the pointer is a new
  // allocation for the copy.
  EXPECT_EQ(copy.fields.rare->on_click_at, original.fields.rare->on_click_at);
  EXPECT_NE(copy.fields.rare.get(), original.fields.rare.get());
  copy.raro().tooltip = "dos";
  EXPECT_EQ(original.fields.rare->tooltip, "uno");
  // The x of 7 comes back as `Msg{7}`, and a count of 1 shows that copying the view did not run
  // the closure.
  EXPECT_EQ((*copy.fields.rare->on_click_at)(7, 0, 0, 0), (Msg{7}));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(copy.fields.children.at(0).fields.text->text, "hijo");
}

TEST(ViewBuilders, SettingAFieldReplacesTheOldValue) {
  auto first = std::make_shared<int>(0);
  std::weak_ptr<int> watch = first;
  V v = V{}.on_scroll([first](float, float) { return std::optional<Msg>{}; });
  // From here the closure's captured copy is the sole owner, so `watch` tells whether the closure
  // is still alive.
  first.reset();
  EXPECT_FALSE(watch.expired());
  v = std::move(v).on_scroll([](float, float) { return std::optional(Msg{2}); });
  EXPECT_TRUE(watch.expired()) << "the replaced closure is dropped";
}
}  // namespace
}  // namespace quorvel_compositor
