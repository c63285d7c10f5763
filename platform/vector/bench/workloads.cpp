/*
 * Makes the scenes that the benchmarks draw: strokes, triangles, cards, circles, shadows and a
 * mixed board. Each generator seeds its own random engine with a fixed number, so a scene does not
 * depend on which others were made before it. Shapes are built as paths by small helpers, wrapped
 * as items and appended in drawing order. Text is laid out into glyph ids and positions here, so
 * that drawing it needs only the font and no layout.
 */
#include "workloads.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>

#include "platform/vector/geom/shapes.hpp"

namespace platform::vector::bench {
namespace {
using Rng = std::mt19937;

double uniform(Rng& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

Color random_color(Rng& rng, float alpha) {
  // Values in braces are evaluated from left to right, so red, green and blue are drawn from the
  // engine in that order.
  return {static_cast<float>(uniform(rng, 0, 1)), static_cast<float>(uniform(rng, 0, 1)),
          static_cast<float>(uniform(rng, 0, 1)), alpha};
}

// A path of `points` points from `from`, each step of a length in [step_lo, step_hi) taken in the
// heading `next` gives, which it is asked for before the step's length.
template <class Heading>
geom::BezPath stepped_path(Rng& rng, geom::Point from, int points, double step_lo, double step_hi, Heading next) {
  geom::BezPath p;
  geom::Point pt = from;
  p.move_to(pt);
  // The starting point counts as one of the points, so 50 points give 49 segments.
  for (int k = 1; k < points; ++k) {
    const double heading = next(rng);
    const double step = uniform(rng, step_lo, step_hi);
    pt = pt + geom::Vec2{std::cos(heading) * step, std::sin(heading) * step};
    p.line_to(pt);
  }
  return p;
}

geom::Point random_point(Rng& rng) { return {uniform(rng, 0, kWidth), uniform(rng, 0, kHeight)}; }

// A pen's path: heading turns a little each step, speed varies.
geom::BezPath pen_path(Rng& rng, int points, double step_lo, double step_hi) {
  const geom::Point from = random_point(rng);
  double heading = uniform(rng, 0, 2 * std::numbers::pi);
  // The lambda changes the captured heading, so turns add up from step to step. Each is at most
  // 0.45 radians, about 26 degrees, which keeps the line smooth.
  return stepped_path(rng, from, points, step_lo, step_hi, [&](Rng& r) { return heading += uniform(r, -0.45, 0.45); });
}

// A hand's path that loops back over itself: the rate of turning wanders, so the heading comes
// round in loops and the line crosses its own track, as handwriting and scribbles do.
geom::BezPath scribble_path(Rng& rng, int points, double step_lo, double step_hi) {
  const geom::Point from = random_point(rng);
  double heading = uniform(rng, 0, 2 * std::numbers::pi);
  double turn = 0;
  return stepped_path(rng, from, points, step_lo, step_hi, [&](Rng& r) {
    // The random amount changes the rate of turning, not the heading itself, so a bend tends to go
    // on. The clamp limits how tight a loop gets: at 0.9 radians a step, a full turn takes about
    // seven steps.
    turn = std::clamp(turn + uniform(r, -0.35, 0.35), -0.9, 0.9);
    return heading += turn;
  });
}

// A random walk: every step in a direction of its own, so the line crosses itself again and again.
geom::BezPath walk_path(Rng& rng, int points, double step_lo, double step_hi) {
  return stepped_path(rng, random_point(rng), points, step_lo, step_hi,
                      [](Rng& r) { return uniform(r, 0, 2 * std::numbers::pi); });
}

Item fill(geom::BezPath path, Color c) {
  Item it;
  it.kind = Item::Kind::Fill;
  it.path = std::move(path);
  it.color = c;
  return it;
}

Item stroke(geom::BezPath path, Color c, double width) {
  Item it;
  it.kind = Item::Kind::Stroke;
  it.path = std::move(path);
  it.color = c;
  it.width = width;
  return it;
}

// The fill goes in before the border, so the border's inner half is drawn over it. Both use the
// same rounded path.
void card(std::vector<Item>& out, const geom::Rect& r, Rng& rng) {
  const geom::RoundedRect rr = geom::RoundedRect::make(r, 10);
  out.push_back(fill(rr.to_path(), Color{0.98f, 0.97f, 0.94f, 1}));
  out.push_back(stroke(rr.to_path(), random_color(rng, 1), 1.5));
}

// Glyphs of `text` laid out with the font's advances (no shaping), baseline at (x, y).
std::vector<Glyph> layout(FT_Face face, const std::string& text, double size, double x, double y) {
  std::vector<Glyph> out;
  // Turns font units into pixels: at size 16 with 2048 units per em, an advance of 1024 units
  // moves x by 8.
  const double scale = size / face->units_per_EM;
  for (const char ch : text) {
    // Takes each byte as one character, which suits the ASCII words used here. The cast through
    // unsigned char keeps a byte above 127 from turning negative. A character the font lacks gets
    // glyph 0 and still takes a place.
    const FT_UInt id = FT_Get_Char_Index(face, static_cast<FT_ULong>(static_cast<unsigned char>(ch)));
    out.push_back({id, static_cast<float>(x), static_cast<float>(y)});
    // With this flag the advance comes in font units, as the scale above expects. If the glyph
    // cannot be loaded, x stays where it is.
    if (FT_Load_Glyph(face, id, FT_LOAD_NO_SCALE) == 0)
      x += static_cast<double>(face->glyph->advance.x) * scale;
  }
  return out;
}
}  // namespace

std::optional<FontBlob> bench_font() {
  // The file is read on the first call only and the outcome is kept, even when it could not be
  // opened, so later calls return the same answer without touching the disk.
  static const std::optional<FontBlob> font = []() -> std::optional<FontBlob> {
    std::ifstream in("/usr/share/fonts/opentype/inter/Inter-Regular.otf", std::ios::binary);
    if (!in) return std::nullopt;
    return FontBlob::make({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  }();
  return font;
}

Workload pen_strokes() {
  Rng rng(7);
  Workload w;
  for (int i = 0; i < 1000; ++i) {
    const double width = uniform(rng, 2, 4);
    w.items.push_back(stroke(pen_path(rng, 50, 3, 8), random_color(rng, 1), width));
  }
  return w;
}

// Strokes 2 to 8 pixels wide along paths `path` makes, each of `points_lo` to `points_hi` points.
Workload strokes_along(std::uint32_t seed, geom::BezPath (*path)(Rng&, int, double, double), int count,
                       int points_lo, int points_hi, double step_lo, double step_hi) {
  Rng rng(seed);
  Workload w;
  for (int i = 0; i < count; ++i) {
    // Both ends are included, unlike the real ranges, so limits of 20 and 40 can give a path of 40
    // points.
    const int points = std::uniform_int_distribution<int>(points_lo, points_hi)(rng);
    const double width = uniform(rng, 2, 8);
    w.items.push_back(stroke(path(rng, points, step_lo, step_hi), random_color(rng, 1), width));
  }
  return w;
}

Workload crossing_strokes(int count, int points_lo, int points_hi, double step_lo, double step_hi) {
  // The two stroke workloads differ only in the seed and the path function they hand over.
  return strokes_along(23, scribble_path, count, points_lo, points_hi, step_lo, step_hi);
}

Workload random_walks(int count, int points_lo, int points_hi, double step_lo, double step_hi) {
  return strokes_along(29, walk_path, count, points_lo, points_hi, step_lo, step_hi);
}

Workload small_triangles() {
  Rng rng(11);
  Workload w;
  for (int i = 0; i < 10000; ++i) {
    // The centre lies in the view, but corners can reach up to 16 pixels beyond its edges.
    const geom::Point c{uniform(rng, 0, kWidth), uniform(rng, 0, kHeight)};
    geom::BezPath p;
    const double r = uniform(rng, 4, 16);
    const double a = uniform(rng, 0, 2 * std::numbers::pi);
    for (int k = 0; k < 3; ++k) {
      // Corners a third of a turn apart on one circle make an equilateral triangle, turned by the
      // random angle a.
      const double t = a + k * 2 * std::numbers::pi / 3;
      const geom::Point v{c.x + r * std::cos(t), c.y + r * std::sin(t)};
      if (k == 0) p.move_to(v);
      else p.line_to(v);
    }
    p.close_path();
    w.items.push_back(fill(std::move(p), random_color(rng, 0.8f)));
  }
  return w;
}

// 200 cards of 140 × 90 strewn over the view (some hanging off its edges), each given to `add`.
Workload cards(void (*add)(std::vector<Item>&, const geom::Rect&, Rng&)) {
  Rng rng(13);
  Workload w;
  for (int i = 0; i < 200; ++i) {
    // A card can stick out by up to 40 pixels at the left or right, 20 at the top and 30 at the
    // bottom, since y goes up to kHeight - 60 and the card is 90 high.
    const geom::Point o{uniform(rng, -40, kWidth - 100), uniform(rng, -20, kHeight - 60)};
    add(w.items, geom::Rect::from_origin_size(o, 140, 90), rng);
  }
  return w;
}

Workload bordered_cards() { return cards(card); }

Workload large_circles(bool outlined) {
  Rng rng(17);
  Workload w;
  for (int i = 0; i < 50; ++i) {
    const geom::Circle c{{uniform(rng, 0, kWidth), uniform(rng, 0, kHeight)}, uniform(rng, 100, 300)};
    // Half transparent, so that overlapping circles have to be blended and none can simply hide
    // the ones below.
    const Color col = random_color(rng, 0.5f);
    w.items.push_back(outlined ? stroke(c.to_path(), col, 2) : fill(c.to_path(), col));
  }
  return w;
}

Workload shadowed_cards() {
  // Captures nothing, which lets it convert to the plain function pointer that cards() takes. The
  // shadow is appended before the card so that the card covers its middle.
  return cards([](std::vector<Item>& out, const geom::Rect& r, Rng& rng) {
    Item shadow;
    shadow.kind = Item::Kind::Shadow;
    // Shifted down by 4 pixels, so more of the shadow shows below the card than above it.
    shadow.rect = geom::Rect::from_origin_size({r.x0, r.y0 + 4}, r.width(), r.height());
    shadow.radius = 10;
    shadow.sigma = 8;
    shadow.color = Color{0, 0, 0, 0.3f};
    out.push_back(shadow);
    card(out, r, rng);
  });
}

Workload board() {
  Rng rng(19);
  Workload w;
  const auto font = bench_font();
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  // The font goes into the workload only once FreeType has opened it. If a step fails, face stays
  // null and the board is made without text.
  if (font && FT_Init_FreeType(&lib) == 0 &&
      FT_New_Memory_Face(lib, font->bytes->data(), static_cast<FT_Long>(font->bytes->size()), 0, &face) == 0) {
    w.font = *font;
  }
  const char* words[] = {"idea", "plan", "todo", "review", "sketch", "Q3 goals", "draft", "notes", "API", "v2"};
  for (int i = 0; i < 10000; ++i) {
    // The kinds take turns: 3334 pen strokes, 3333 shapes and up to 3333 words. A shape adds two
    // items, its fill and its outline, so with a font the board holds 13333 items.
    switch (i % 3) {
      case 0: w.items.push_back(stroke(pen_path(rng, 20, 2, 5), random_color(rng, 1), uniform(rng, 1.5, 3))); break;
      case 1: {
        const geom::Rect r = geom::Rect::from_origin_size({uniform(rng, 0, kWidth), uniform(rng, 0, kHeight)},
                                                          uniform(rng, 16, 60), uniform(rng, 12, 40));
        geom::BezPath shape;
        // Only i with i % 3 == 1 gets here, so i % 9 is 1, 4 or 7 and the default case is 7:
        // rectangles, rounded rectangles and ellipses come in equal parts.
        switch (i % 9) {
          case 1: shape = geom::rect_to_path(r); break;
          case 4: shape = geom::RoundedRect::make(r, 6).to_path(); break;
          default: shape = geom::Ellipse::from_rect(r).to_path(); break;
        }
        w.items.push_back(fill(shape, random_color(rng, 0.9f)));
        w.items.push_back(stroke(shape, Color{0.1f, 0.1f, 0.1f, 1}, 1));
        break;
      }
      default: {
        if (!face) break;
        Item text;
        text.kind = Item::Kind::Text;
        text.size = uniform(rng, 12, 16);
        // i rises by 3 between words, and as 3 and 10 share no factor, all ten words come round:
        // 2, 5, 8, 1 and so on. The baseline starts at 12 to leave room for the letters above it.
        text.glyphs = layout(face, words[i % 10], text.size, uniform(rng, 0, kWidth - 60), uniform(rng, 12, kHeight));
        text.color = Color{0.1f, 0.1f, 0.15f, 1};
        w.items.push_back(std::move(text));
        break;
      }
    }
  }
  // The items hold glyph ids and positions, not the face, so it can be closed here. The face goes
  // before its library, which would otherwise free it first.
  if (face) FT_Done_Face(face);
  if (lib) FT_Done_FreeType(lib);
  return w;
}
}  // namespace platform::vector::bench
