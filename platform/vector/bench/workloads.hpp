#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vector/color.hpp"
#include "platform/vector/encoding.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/rect.hpp"
#include "platform/vector/image.hpp"

// Benchmark scenes as plain drawing items, so our rasteriser and cairo draw exactly the same thing.
namespace platform::vector::bench {
inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 800;

struct Item {
  enum class Kind { Fill, Stroke, Shadow, Text };
  Kind kind = Kind::Fill;
  geom::BezPath path;  // fills and strokes
  Color color;
  double width = 0;  // strokes: round joins and caps
  geom::Rect rect;   // shadows: a blurred rounded rectangle
  double radius = 0;
  double sigma = 0;
  std::vector<Glyph> glyphs;  // texts: positioned glyphs of `font`, filled
  double size = 0;
};

struct Workload {
  std::vector<Item> items;
  FontBlob font;  // empty when no text font is installed
};

/// The text font the benchmarks use, none when it is not installed.
std::optional<FontBlob> bench_font();

Workload pen_strokes();
/// `count` strokes 2 to 8 pixels wide that cross themselves, of points_lo to points_hi points
/// step_lo to step_hi pixels apart.
Workload crossing_strokes(int count, int points_lo, int points_hi, double step_lo, double step_hi);
/// `count` random walks of points_lo to points_hi steps step_lo to step_hi pixels long, each in a
/// direction of its own, stroked 2 to 8 pixels wide.
Workload random_walks(int count, int points_lo, int points_hi, double step_lo, double step_hi);
Workload small_triangles();
Workload bordered_cards();
Workload large_circles(bool outlined);
Workload shadowed_cards();
/// 10,000 elements: freehand strokes, bordered shapes and text labels.
Workload board();
}  // namespace platform::vector::bench
