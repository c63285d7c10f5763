#include "quorvel_widget_text_input/build_input.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "apoyo.hpp"
#include "quorvel_compositor/testing/pintar_vista.hpp"
#include "quorvel_text/typesetter.hpp"
#include "quorvel_widget_text_input/area.hpp"
#include "quorvel_widget_text_input/medida.hpp"

namespace quorvel_widget_text_input {
namespace {
namespace bl = platform::boxlayout;
using apoyo::con_texto;
using quorvel_compositor::testing::mount_view;
using quorvel_compositor::testing::paint_view;
using quorvel_compositor::testing::render_pixels;

struct Msg {
  int id = 0;
  std::optional<TextInputEvent> event{};
  friend bool operator==(const Msg&, const Msg&) = default;
};
using V = quorvel_compositor::View<Msg>;

const TextInputPalette kPalette;
const InputAction<Msg> kClick = InputMessage<Msg>{Msg{1}};

// The field inside a 240 × 60 window with 10 pixels around it: frame, box and text are arena nodes 1 to 3.
quorvel_compositor::testing::MountedView<Msg> en_ventana(V field, quorvel_text::Typesetter& ts) {
  bl::Style page;
  page.size = {bl::Dimension::length(240), bl::Dimension::length(60)};
  const auto ten = bl::LengthPercentage::length(10);
  page.padding = {ten, ten, ten, ten};
  std::vector<V> children;
  children.push_back(std::move(field));
  return mount_view(V(page).children(std::move(children)), 240, 60, ts);
}

TEST(BuildInput, an_unfocused_empty_field) {
  const TextInputState s;
  const V v = build_input<Msg>(s, "Buscar", false, kPalette, kClick, true);
  const auto& frame = v.fields;
  EXPECT_EQ(frame.style.size.width, bl::Dimension::percent(100));
  EXPECT_EQ(frame.style.size.height, bl::Dimension::length(34));
  EXPECT_EQ(frame.style.padding.left, bl::LengthPercentage::length(1));
  EXPECT_EQ(frame.background, kPalette.border);
  EXPECT_EQ(frame.radius, 8);
  EXPECT_EQ(frame.on_click, Msg{1});
  ASSERT_TRUE(frame.semantics.has_value());
  EXPECT_EQ(frame.semantics->role, quorvel_compositor::Role::TextInput);
  EXPECT_EQ(*frame.semantics->value, "");
  EXPECT_EQ(*frame.semantics->description, "Buscar");
  EXPECT_EQ(frame.semantics->focused, std::nullopt);
  EXPECT_EQ(frame.rare->cursor, quorvel_compositor::Cursor::Text);
  EXPECT_EQ(frame.rare->shadow, (quorvel_compositor::BoxShadow{{0, 0, 0, 44 / 255.0f}, 4, {0, 1.5}, -1}));
  ASSERT_EQ(frame.children.size(), 1u);
  const auto& box = frame.children[0].fields;
  EXPECT_EQ(box.background, kPalette.bg);
  EXPECT_EQ(box.radius, 7);
  EXPECT_EQ(box.style.padding.left, bl::LengthPercentage::length(10));
  EXPECT_EQ(box.style.padding.top, bl::LengthPercentage::length(0));
  EXPECT_EQ(box.style.align_items, bl::Align::Center);
  EXPECT_NE(box.painter, nullptr);
  EXPECT_TRUE(box.rare == nullptr || box.rare->over_painter == nullptr);
  ASSERT_EQ(box.children.size(), 1u);
  const auto& text = box.children[0].fields;
  EXPECT_EQ(text.text->text, "Buscar");
  EXPECT_EQ(text.text->color, kPalette.placeholder);
  EXPECT_EQ(text.text->size, 13);
  EXPECT_EQ(text.text->align, quorvel_compositor::TextAlign::Start);
  EXPECT_TRUE(text.text->no_wrap);
  EXPECT_EQ(text.rare, nullptr);
}

TEST(BuildInput, focus_flags_and_palette_switches) {
  const TextInputState s = con_texto(TextInputState{}, "hola", 0, 4);
  const V focused = build_input<Msg>(s, "Buscar", true, kPalette, kClick, true);
  EXPECT_EQ(focused.fields.style.padding.top, bl::LengthPercentage::length(2));
  EXPECT_EQ(focused.fields.background, kPalette.border_focus);
  EXPECT_EQ(*focused.fields.semantics->value, "hola");
  EXPECT_EQ(*focused.fields.semantics->description, "");
  EXPECT_EQ(focused.fields.semantics->focused, true);
  EXPECT_EQ(focused.fields.rare->shadow->color.a, 60 / 255.0f);
  EXPECT_EQ(focused.fields.rare->shadow->blur, 6);
  const auto& box = focused.fields.children[0].fields;
  EXPECT_EQ(box.background, kPalette.bg_focus);
  EXPECT_NE(box.rare->over_painter, nullptr);
  EXPECT_EQ(box.children[0].fields.text->color, kPalette.text);

  TextInputPalette loud = kPalette;
  loud.shadow_alpha = 250;
  EXPECT_EQ(build_input<Msg>(s, "", true, loud, kClick, true).fields.rare->shadow->color.a, 1);
  EXPECT_EQ(build_input<Msg>(s, "", false, loud, kClick, true).fields.rare->shadow->color.a, 250 / 255.0f);

  const V plain = build_input<Msg>(s, "", false, kPalette, kClick, false);
  EXPECT_EQ(plain.fields.background, kPalette.bg);
  EXPECT_EQ(build_input<Msg>(s, "", true, kPalette, kClick, false).fields.background, kPalette.bg_focus);

  TextInputPalette flat = kPalette;
  flat.depth = false;
  const V shallow = build_input<Msg>(s, "", false, flat, kClick, true);
  EXPECT_FALSE(shallow.fields.rare->shadow.has_value());
  EXPECT_EQ(shallow.fields.children[0].fields.painter, nullptr);
}

TEST(BuildInput, a_masked_field_shows_only_bullets) {
  const TextInputState s = con_texto(TextInputState::masked_input(), "abc", 0, 2);
  const V v = build_input<Msg>(s, "Clave", true, kPalette, kClick, true);
  EXPECT_EQ(*v.fields.semantics->value, "");
  EXPECT_EQ(*v.fields.semantics->description, "");
  EXPECT_EQ(v.fields.semantics->masked, true);
  EXPECT_EQ(build_input<Msg>(TextInputState{}, "", true, kPalette, kClick, true).fields.semantics->masked, std::nullopt);
  EXPECT_EQ(v.fields.children[0].fields.children[0].fields.text->text, "•••");
  // While empty it shows its placeholder in clear.
  const V empty = build_input<Msg>(TextInputState::masked_input(), "Clave", false, kPalette, kClick, true);
  EXPECT_EQ(empty.fields.children[0].fields.children[0].fields.text->text, "Clave");
}

TEST(BuildInput, pointer_events_reach_the_callback) {
  std::vector<TextInputEvent> seen;
  const InputAction<Msg> action = input_events<Msg>([&](const TextInputEvent& e) {
    seen.push_back(e);
    return std::optional(Msg{2, e});
  });
  const V v = build_input<Msg>(TextInputState{}, "", true, kPalette, action, true);
  const auto& rare = *v.fields.rare;
  EXPECT_EQ(v.fields.on_click, std::nullopt);
  ASSERT_NE(rare.on_click_at, nullptr);
  ASSERT_NE(rare.draggable_at, nullptr);
  ASSERT_NE(rare.on_pointer_move_at, nullptr);
  EXPECT_EQ((*rare.on_click_at)(5, 6, 200, 34), (Msg{2, evento::PointerDown{5, 6}}));
  EXPECT_EQ((*rare.draggable_at)(quorvel_compositor::DragPhase::Move, 3, 1, 40, 12),
            (Msg{2, evento::PointerDrag{40, 12, 3, 1}}));
  EXPECT_EQ((*rare.draggable_at)(quorvel_compositor::DragPhase::End, 0, 0, 40, 12), (Msg{2, evento::PointerUp{}}));
  EXPECT_EQ((*rare.on_pointer_move_at)(7, 8, 200, 34), (Msg{2, evento::PointerExtra{7, 8}}));
  EXPECT_EQ(seen.size(), 4u);
}

using Px = std::array<std::uint8_t, 4>;
bool parece(const Px& got, const Color& want, int tolerance = 6) {
  const auto near = [&](std::uint8_t g, float w) { return std::abs(int(g) - int(w * 255 + 0.5f)) <= tolerance; };
  return near(got[0], want.r) && near(got[1], want.g) && near(got[2], want.b);
}

// Paints the field once, so the box width reaches the state, and lays out the next frame's view.
struct Pintado {
  quorvel_compositor::testing::MountedView<Msg> view;
  quorvel_compositor::testing::RenderedPixels px;
  quorvel_layout::Rect box;
};
Pintado pintar(const TextInputState& s, std::string_view placeholder, bool focused, quorvel_text::Typesetter& ts) {
  Pintado p{en_ventana(build_input<Msg>(s, placeholder, focused, kPalette, kClick, true), ts), {}, {}};
  p.px = render_pixels(paint_view(p.view, ts), 240, 60, {1, 1, 1, 1});
  p.box = p.view.rect(2);
  return p;
}

TEST(BuildInput, the_caret_sits_at_the_left_inset_of_an_empty_focused_field) {
  quorvel_text::Typesetter ts;
  const TextInputState s;
  const Pintado p = pintar(s, "", true, ts);
  EXPECT_EQ(p.box, (quorvel_layout::Rect{12, 12, 216, 30}));
  EXPECT_EQ(s.box_width.get(), 216);  // written by the painter
  const auto mid = static_cast<std::uint32_t>(p.box.y + p.box.h / 2);
  EXPECT_TRUE(parece(p.px.at(22, mid), kPalette.caret, 40));
  EXPECT_FALSE(parece(p.px.at(25, mid), kPalette.caret, 60));
  // The caret is 16 pixels tall around the middle of the box.
  EXPECT_TRUE(parece(p.px.at(22, mid - 7), kPalette.caret, 40));
  EXPECT_FALSE(parece(p.px.at(22, mid - 10), kPalette.caret, 60));
  // Unfocused: no caret.
  const Pintado off = pintar(s, "", false, ts);
  EXPECT_FALSE(parece(off.px.at(21, mid), kPalette.caret, 60));
}

TEST(BuildInput, masked_bullets_and_the_caret_after_the_second) {
  quorvel_text::Typesetter ts;
  const TextInputState s = con_texto(TextInputState::masked_input(), "abc", 0, 2);
  const Pintado p = pintar(s, "Clave", true, ts);
  const double left = p.box.x + 10;
  const std::string bullets = "•••";
  const auto mid = static_cast<std::uint32_t>(p.box.y + p.box.h / 2);
  // The bullets' ink: bright at each bullet's middle, dark between the text and the caret's right.
  for (std::size_t k = 0; k < 3; ++k) {
    const double centre = left + (area::measure_prefix(ts, bullets, k, {}) + area::measure_prefix(ts, bullets, k + 1, {})) / 2;
    SCOPED_TRACE(k);
    EXPECT_GT(p.px.at(static_cast<std::uint32_t>(centre), mid)[0], 120);
  }
  const double caret = left + area::measure_prefix(ts, bullets, 2, {});
  EXPECT_TRUE(parece(p.px.at(static_cast<std::uint32_t>(caret + 0.75), mid - 7), kPalette.caret, 40));
  // Past the last bullet the box is empty.
  const double end = left + area::measure_prefix(ts, bullets, 3, {});
  EXPECT_LT(p.px.at(static_cast<std::uint32_t>(end + 6), mid)[0], 60);
}

TEST(BuildInput, the_caret_follows_a_typed_space) {
  quorvel_text::Typesetter ts;
  TextInputState s;
  s.push_str("hola");
  ASSERT_TRUE(s.apply_key(apoyo::letra(" ")));
  const Pintado p = pintar(s, "", true, ts);
  const auto mid = static_cast<std::uint32_t>(p.box.y + p.box.h / 2);
  const double left = p.box.x + 10;
  const double after_space = left + prefix_width("hola ", 5), after_word = left + prefix_width("hola", 4);
  ASSERT_GT(after_space, after_word + 2);
  EXPECT_TRUE(parece(p.px.at(static_cast<std::uint32_t>(after_space + 0.75), mid - 7), kPalette.caret, 40));
  EXPECT_FALSE(parece(p.px.at(static_cast<std::uint32_t>(after_word + 0.75), mid - 7), kPalette.caret, 60));
}

TEST(BuildInput, the_selection_band_is_clipped_to_the_text_area) {
  quorvel_text::Typesetter ts;
  TextInputState s = con_texto(TextInputState{}, "hola mundo", 0, 0);
  s.editor.extend_selection_to(0, 4);
  const Pintado p = pintar(s, "", true, ts);
  const double left = p.box.x + 10;
  const auto top = static_cast<std::uint32_t>(p.box.y + (p.box.h - 16) / 2);
  const double sel_end = left + area::measure_prefix(ts, "hola mundo", 4, {});
  // On the band's top row, above the glyphs: selection blue over the background, then none.
  const Px in = p.px.at(static_cast<std::uint32_t>(left + 3), top);
  const Px out = p.px.at(static_cast<std::uint32_t>(sel_end + 4), top);
  EXPECT_GT(in[2], out[2] + 25);
  EXPECT_LT(p.px.at(static_cast<std::uint32_t>(left + 3), top - 2)[2], out[2] + 5);

  // Everything selected in a text far wider than the box: the band stops at both insets.
  TextInputState wide = con_texto(TextInputState{}, std::string(80, 'w'), 0, 80);
  wide.editor.extend_selection_to(0, 0);
  wide.editor.cursor = {.anchor = quorvel_widget_text_editor_core::cursor::Pos{0, 0}, .line = 0, .col = 80,
                        .desired_col = 80};
  pintar(wide, "", true, ts);
  const Pintado w = pintar(wide, "", true, ts);
  const Px band = w.px.at(static_cast<std::uint32_t>(w.box.x + w.box.w - 11), top);
  const Px past = w.px.at(static_cast<std::uint32_t>(w.box.x + w.box.w - 5), top);
  const Px before = w.px.at(static_cast<std::uint32_t>(w.box.x + 5), top);
  EXPECT_GT(band[2], past[2] + 25);
  EXPECT_GT(band[2], before[2] + 25);
}

TEST(BuildInput, a_long_text_scrolls_so_the_caret_stays_inside) {
  quorvel_text::Typesetter ts;
  const std::string text = "una frase bastante larga para un campo tan angosto";
  const TextInputState s = con_texto(TextInputState{}, text, 0, text.size());
  // The first frame is laid out before any width is known: no scroll yet.
  const V first = build_input<Msg>(s, "", true, kPalette, kClick, true);
  EXPECT_EQ(first.fields.children[0].fields.children[0].fields.rare, nullptr);
  pintar(s, "", true, ts);
  const Pintado p = pintar(s, "", true, ts);
  const float scroll = s.scroll_x(text);
  EXPECT_FLOAT_EQ(scroll, prefix_width(text, text.size()) - (216 - 22));
  const auto& label = p.view.node(3);
  ASSERT_TRUE(label.transform.has_value());
  EXPECT_EQ(*label.transform, platform::vector::geom::Affine::translate({-static_cast<double>(scroll), 0}));
  // The caret is 12 pixels inside the box's right edge (8 inside the scrolled area), and the last
  // glyphs are just left of it.
  const auto mid = static_cast<std::uint32_t>(p.box.y + p.box.h / 2);
  const double cx = p.box.x + p.box.w - 12;
  EXPECT_TRUE(parece(p.px.at(static_cast<std::uint32_t>(cx + 0.5), mid - 7), kPalette.caret, 40));
  int ink = 0;
  for (std::uint32_t x = static_cast<std::uint32_t>(cx) - 30; x < cx - 1; ++x) ink += p.px.at(x, mid)[0] > 90;
  EXPECT_GT(ink, 0);
  // The text scrolled out on the left is clipped at the box's edge.
  // The text scrolled out on the left is clipped at the box: left of it the window looks as it does
  // behind a field whose text fits.
  const Pintado short_text = pintar(con_texto(TextInputState{}, "corta", 0, 0), "", true, ts);
  for (std::uint32_t y = 0; y < 60; ++y) {
    for (std::uint32_t x = 0; x < 12; ++x) ASSERT_EQ(p.px.at(x, y), short_text.px.at(x, y)) << x << "," << y;
  }
}
}  // namespace
}  // namespace quorvel_widget_text_input
