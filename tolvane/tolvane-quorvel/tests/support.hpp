#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/textlayout/system_fonts.hpp"
#include "platform/vector/rasteriser.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_compositor/render/medicion.hpp"
#include "quorvel_compositor/render/montaje.hpp"
#include "quorvel_compositor/render/rango.hpp"
#include "quorvel_compositor/view.hpp"
#include "quorvel_layout/layout_tree.hpp"
#include "quorvel_text/typesetter.hpp"
#include "tolvane_quorvel/pintura.hpp"

namespace tolvane_quorvel::testing {
/// The message of these tests: what a callback was called with.
struct Msg {
  std::string que;
  std::vector<float> args{};
  friend bool operator==(const Msg&, const Msg&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Msg& m) {
    os << m.que;
    for (const float a : m.args) os << ' ' << a;
    return os;
  }
};
using V = quorvel_compositor::View<Msg>;

inline constexpr Paleta kPaleta{
    .fondo = Color::rgba8(20, 19, 17),
    .tinta = Color::rgba8(232, 230, 224),
    .acento = Color::rgba8(43, 217, 166),
    .ejes = Color::rgba8(160, 154, 144),
    .texto = Color::rgba8(232, 230, 224),
};
inline constexpr tolvane_core::Color kRojo{214, 73, 73, 255};

/// One typesetter over the base test fonts for the whole test program.
inline quorvel_text::Typesetter& typesetter() {
  static auto made = std::make_unique<quorvel_text::Typesetter>(
      platform::textlayout::SystemFonts::load(std::string(TEST_FONTS_DIR) + "/base.conf"));
  return *made;
}

using Rgba = std::array<std::uint8_t, 4>;

/// Premultiplied RGBA pixels of a scene rasterised over a transparent base.
struct Pixels {
  std::vector<std::uint8_t> data{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Rgba at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t o = (static_cast<std::size_t>(y) * width + x) * 4;
    return {data[o], data[o + 1], data[o + 2], data[o + 3]};
  }
  std::uint8_t alpha(std::uint32_t x, std::uint32_t y) const { return at(x, y)[3]; }
  /// Pixels of the rectangle [x0, x1) × [y0, y1) other than `fondo` (by default, painted ones).
  std::size_t painted(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                      Rgba fondo = {0, 0, 0, 0}) const {
    std::size_t n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x) n += at(x, y) != fondo ? 1U : 0U;
    return n;
  }
};

inline Pixels rasterise(const platform::vector::Scene& scene, std::uint32_t w, std::uint32_t h) {
  static auto rasteriser = platform::vector::make_rasteriser();
  EXPECT_TRUE(rasteriser.has_value());
  auto out = (*rasteriser)->render(scene, w, h, Color{0, 0, 0, 0});
  EXPECT_TRUE(out.has_value());
  Pixels p{.width = w, .height = h};
  if (out) p.data.assign(out->begin(), out->end());
  return p;
}

/// The opaque pixel of a colour.
inline Rgba px(Color c) {
  const auto b = [](float v) { return static_cast<std::uint8_t>(v * 255 + 0.5F); };
  return {b(c.r), b(c.g), b(c.b), 255};
}

/// A view laid out in a window of `w` × `h`, painted and rasterised.
struct Ventana {
  quorvel_layout::LayoutTree tree;
  quorvel_compositor::Mounted<Msg> mounted;
  quorvel_layout::ComputedLayout layout;
  platform::vector::Scene scene;
  Pixels pixels;

  Ventana(V view, float w, float h) {
    mounted = quorvel_compositor::render::montaje::mount(tree, std::move(view));
    const quorvel_compositor::render::medicion::LeafMeasure measure(mounted, typesetter());
    auto laid = tree.compute_with_measure_reciclando(mounted.root, w, h, measure.function(), std::nullopt);
    EXPECT_TRUE(laid.has_value());
    if (laid) layout = std::move(*laid);
    platform::vector::geom::Affine t;
    quorvel_compositor::render::rango::paint_range(scene, mounted, layout, typesetter(), {}, {}, 0,
                                                   mounted.nodes.size(), t);
    pixels = rasterise(scene, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
  }
  /// The laid-out rectangle of arena node `i`.
  quorvel_layout::Rect rect(std::size_t i) const { return *layout.get(mounted.nodes.at(i).layout_node); }
};
}  // namespace tolvane_quorvel::testing
