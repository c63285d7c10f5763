#include "quorvel_widget_button/button.hpp"

#include <cstdlib>
#include <string_view>

#include <gtest/gtest.h>

#include "quorvel_compositor/testing/pintar_vista.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_widget_button {
namespace {
namespace bl = platform::boxlayout;
using quorvel_compositor::TextAlign;
using quorvel_compositor::testing::mount_view;
using quorvel_compositor::testing::paint_view;
using quorvel_compositor::testing::render_pixels;

struct Msg {
  int id = 0;
  friend bool operator==(const Msg&, const Msg&) = default;
};

bl::Style caja(float x, float y, float w, float h) {
  bl::Style s;
  s.position = bl::Position::Absolute;
  s.inset = {.left = bl::LengthPercentageAuto::length(x),
             .right = bl::LengthPercentageAuto::auto_(),
             .top = bl::LengthPercentageAuto::length(y),
             .bottom = bl::LengthPercentageAuto::auto_()};
  s.size = {bl::Dimension::length(w), bl::Dimension::length(h)};
  return s;
}

void expect_color_near(const Color& got, const Color& want) {
  EXPECT_NEAR(got.r, want.r, 1e-6);
  EXPECT_NEAR(got.g, want.g, 1e-6);
  EXPECT_NEAR(got.b, want.b, 1e-6);
  EXPECT_EQ(got.a, want.a);
}

TEST(ButtonStyle, border_sheen_and_glint_follow_the_fill_luma) {
  const Color grey{0.5f, 0.5f, 0.5f, 1};
  ASSERT_EQ(luma(grey), 0.5f);
  const struct {
    std::string_view name;
    Color fill;
    Color border;
    float sheen, glint;
  } cases[] = {
      {"black", {0, 0, 0, 1}, {0.16f, 0.16f, 0.16f, 1}, 0.22f, 0.42f},
      {"white", {1, 1, 1, 1}, {0.86f, 0.86f, 0.86f, 1}, 0.10f, 0.22f},
      {"luma one half is light", grey, {0.43f, 0.43f, 0.43f, 1}, 0.16f, 0.32f},
      // Luma 0.22928: dark, and its alpha stays.
      {"translucent blue", {0.1f, 0.2f, 0.9f, 0.5f}, {0.244f, 0.328f, 0.916f, 0.5f}, 0.192486f, 0.374144f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_color_near(color_borde(c.fill), c.border);
    EXPECT_NEAR(opacidad_brillo(luma(c.fill)), c.sheen, 1e-6);
    EXPECT_NEAR(opacidad_destello(luma(c.fill)), c.glint, 1e-6);
  }
}

TEST(ButtonStyled, one_view_with_label_role_shadow_border_and_click) {
  const ButtonStyle style{.fill = {0.1f, 0.1f, 0.2f, 1}, .hover = {0.2f, 0.2f, 0.3f, 1}, .text = {1, 1, 1, 1}, .radius = 6};
  const auto v = button_styled<Msg>("Guardar", caja(0, 0, 80, 30), TextAlign::Centre, style, Msg{7});
  const auto& f = v.fields;
  EXPECT_TRUE(f.children.empty());
  EXPECT_EQ(f.style, caja(0, 0, 80, 30));
  EXPECT_EQ(f.background, style.fill);
  EXPECT_EQ(f.hover_background, style.hover);
  EXPECT_EQ(f.radius, 6);
  EXPECT_EQ(f.on_click, Msg{7});
  ASSERT_TRUE(f.text.has_value());
  EXPECT_EQ(f.text->text, "Guardar");
  EXPECT_EQ(f.text->size, 13);
  EXPECT_EQ(f.text->align, TextAlign::Centre);
  EXPECT_EQ(f.text->color, style.text);
  EXPECT_EQ(f.text->weight, 400);
  EXPECT_EQ(f.text->family, std::nullopt);
  ASSERT_TRUE(f.semantics.has_value());
  EXPECT_EQ(f.semantics->role, quorvel_compositor::Role::Button);
  EXPECT_EQ(*f.semantics->label, "Guardar");
  ASSERT_NE(f.rare, nullptr);
  EXPECT_EQ(f.rare->cursor, quorvel_compositor::Cursor::Pointer);
  EXPECT_EQ(f.rare->shadow, (quorvel_compositor::BoxShadow{{0, 0, 0, 38 / 255.0f}, 5, {0, 1.5}, -1}));
  ASSERT_TRUE(f.rare->border.has_value());
  EXPECT_EQ(f.rare->border->width, 1);
  EXPECT_NE(f.painter, nullptr);
  // The alignment passes through.
  EXPECT_EQ(button_styled<Msg>("x", {}, TextAlign::Start, style, Msg{}).fields.text->align, TextAlign::Start);
}

int channel(const std::array<std::uint8_t, 4>& px, int i) { return px[static_cast<std::size_t>(i)]; }

TEST(ButtonStyled, pixels_show_the_border_the_sheen_the_glint_and_the_shadow) {
  quorvel_text::Typesetter ts;
  // A mid-grey fill on a white page, no label, square corners so edges are whole pixels.
  const Color fill = Color::rgba8(40, 40, 40);
  const ButtonStyle style{.fill = fill, .hover = fill, .text = {1, 1, 1, 1}, .radius = 0};
  std::vector<quorvel_compositor::View<Msg>> page;
  page.push_back(button_styled<Msg>("", caja(10, 10, 100, 40), TextAlign::Centre, style, Msg{}));
  const auto view = mount_view(quorvel_compositor::View<Msg>{}.children(std::move(page)), 120, 70, ts);
  ASSERT_EQ(view.rect(1), (quorvel_layout::Rect{10, 10, 100, 40}));
  const auto px = render_pixels(paint_view(view, ts), 120, 70, {1, 1, 1, 1});

  // The border is the fill lightened 16 % toward white: 40 + 215 × 0.16 = 74.4; along the bottom
  // the sheen's black darkens it by about a tenth.
  EXPECT_NEAR(channel(px.at(10, 30), 0), 74, 2);
  EXPECT_NEAR(channel(px.at(109, 30), 0), 74, 2);
  EXPECT_NEAR(channel(px.at(60, 49), 0), 67, 2);
  // At the middle the sheen is clear: the fill itself.
  EXPECT_NEAR(channel(px.at(60, 30), 0), 40, 1);
  // Above the middle the sheen lightens, most at the top; it darkens toward the bottom edge.
  const int top = channel(px.at(60, 13), 0), upper = channel(px.at(60, 20), 0);
  const int lower = channel(px.at(60, 40), 0), bottom = channel(px.at(60, 48), 0);
  EXPECT_GT(top, upper);
  EXPECT_GT(upper, 41);
  EXPECT_LT(bottom, 40);
  EXPECT_LT(bottom, lower);
  // Near the top the sheen is white at 0.22 × (1 − 2 × 3.5/40): 40 + 215 × 0.1815 ≈ 79.
  EXPECT_NEAR(top, 79, 4);
  // The glint: a white strip at opacity 0.42 over the row just under the top edge.
  EXPECT_GT(channel(px.at(60, 11), 0), top + 20);
  // The shadow darkens the page just below the button, and nothing far away.
  EXPECT_LT(channel(px.at(60, 51), 0), 250);
  EXPECT_EQ(channel(px.at(60, 68), 0), 255);
  EXPECT_EQ(channel(px.at(2, 2), 0), 255);
}

TEST(ButtonStyled, an_empty_button_paints_no_sheen) {
  quorvel_text::Typesetter ts;
  platform::vector::Scene scene;
  pintor_boton(4, 0.2f)(scene, ts, {5, 5, 0, 20});
  pintor_boton(4, 0.2f)(scene, ts, {5, 5, 20, -1});
  const auto px = render_pixels(scene, 30, 30);
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 30; ++x) ASSERT_EQ(px.at(x, y)[3], 0) << x << "," << y;
  }
}
}  // namespace
}  // namespace quorvel_widget_button
