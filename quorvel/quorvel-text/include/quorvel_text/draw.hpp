#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/vector/brush.hpp"
#include "platform/vector/color.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/scene.hpp"
#include "quorvel_text/typesetter.hpp"

namespace quorvel_text {
/// A self-contained paragraph: text, style, colour and the top-left corner in scene coordinates.
struct TextBlock {
  std::string_view text;
  std::optional<std::string> family{};
  float size = 16;
  float line_height = 1.2f;
  std::optional<float> max_width{};
  TextAlign align = TextAlign::Start;
  bool italic = false;
  platform::vector::Color color{};
  double x = 0;
  double y = 0;
};

/// The block's plain layout (weight 400, no decorations or spacing).
Layout layout_block(Typesetter& typesetter, const TextBlock& block);
/// Width and height of the block's layout.
std::pair<float, float> measure(Typesetter& typesetter, const TextBlock& block);
/// Lays the block out and draws it at (x, y) in its colour.
void draw_block(platform::vector::Scene& scene, Typesetter& typesetter, const TextBlock& block);

/// Draws a plain layout in one colour with its top-left corner at (x, y).
void draw_layout(platform::vector::Scene& scene, const Layout& layout, const platform::vector::Color& color, double x,
                 double y);
void draw_layout_xf(platform::vector::Scene& scene, const Layout& layout, const platform::vector::Color& color,
                    const platform::vector::geom::Affine& transform);
/// Draws a plain layout's glyphs, underlines and strikethroughs with one brush under `transform`.
void draw_layout_brush_xf(platform::vector::Scene& scene, const Layout& layout, const platform::vector::Brush& brush,
                          const platform::vector::geom::Affine& transform);
/// Draws a brushed layout, each run (and its decorations) in the run's own colour.
void draw_layout_runs(platform::vector::Scene& scene, const Layout& layout, double x, double y);
void draw_layout_runs_xf(platform::vector::Scene& scene, const Layout& layout,
                         const platform::vector::geom::Affine& transform);
}  // namespace quorvel_text
