/*
 * Draws small scenes with the project's rasteriser and measures how far their pixels lie from a
 * cairo surface holding the same drawing. One test repeats the drawing through cairo calls,
 * turning our paths into cairo paths; the other writes equivalent SVG text, has rsvg-convert
 * render it to a PNG and loads that as a surface. Both end in the same pixel comparison, whose
 * mean error and share of clearly wrong channel values are held under limits. Each scene and its
 * reference are written by hand side by side, so a change to one needs the same change in the
 * other.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/vector/geom/svg_path.hpp"
#include "platform/vector/rasteriser.hpp"
#include "raster_helpers.hpp"

// Reference scenes: our rasteriser against the same drawing made directly in cairo, and against an
// equivalent SVG rendered by rsvg-convert.
namespace platform::vector {
namespace {
using namespace testing;

// Both sides must use this size. The SVG root element and the scene coordinates spell out 128
// themselves, so changing this constant alone would leave them behind.
constexpr std::uint32_t kSide = 128;

// Differences are in 8-bit levels, 0 to 255, with alpha counted like a colour channel.
struct Diff {
  int worst = 0;
  double mean = 0;
  double share_over_8 = 0;  // fraction of channel values off by more than 8
};

// Compares our RGBA with premultiplied ARGB32 words.
Diff compare(const Image& ours, cairo_surface_t* ref) {
  // Cairo may hold back drawing until a flush, so this must come before the pixel memory is read.
  // The loops take their bounds from our image, so the reference has to be at least as large.
  cairo_surface_flush(ref);
  const unsigned char* d = cairo_image_surface_get_data(ref);
  const int stride = cairo_image_surface_get_stride(ref);
  Diff out;
  long total = 0;
  long over = 0;
  for (std::uint32_t y = 0; y < ours.height; ++y) {
    // The stride is in bytes and may include padding, so the row offset is applied to the byte
    // pointer before the cast to 32-bit words.
    const auto* row = reinterpret_cast<const std::uint32_t*>(d + static_cast<std::ptrdiff_t>(y) * stride);
    for (std::uint32_t x = 0; x < ours.width; ++x) {
      const Px a = ours.at(x, y);
      const std::uint32_t p = row[x];
      // ARGB32 is a native-endian word with alpha in the top byte, so shifts give the same
      // channels on any byte order. Opaque red, 0xffff0000, becomes {255, 0, 0, 255}, in the order
      // of the array below.
      const int b[4] = {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                        static_cast<int>(p & 0xff), static_cast<int>(p >> 24)};
      const int mine[4] = {a.r, a.g, a.b, a.a};
      for (int c = 0; c < 4; ++c) {
        const int diff = std::abs(mine[c] - b[c]);
        out.worst = std::max(out.worst, diff);
        total += diff;
        // Adds 1 for a difference of 9 or more; exactly 8 still passes.
        over += diff > 8;
      }
    }
  }
  // Channel values, not pixels: a 128 × 128 image has 65536 of them. Starting with 4.0 keeps the
  // product in floating point.
  const double n = 4.0 * ours.width * ours.height;
  out.mean = static_cast<double>(total) / n;
  out.share_over_8 = static_cast<double>(over) / n;
  return out;
}

// A path that doesn't parse records a test failure and yields an empty path, so the caller carries
// on and the failure names the offending string.
geom::BezPath svg(const char* d) {
  auto p = geom::parse_svg_path(d);
  EXPECT_TRUE(p.has_value()) << d;
  return p ? *p : geom::BezPath{};
}

// Replaces the context's current path with `p`. Points go through the transform set on `cr` at the
// time of the call, so a rotation has to be in place beforehand to affect them.
void cairo_path_of(cairo_t* cr, const geom::BezPath& p) {
  cairo_new_path(cr);
  geom::Point cur;
  for (const geom::PathEl& el : p.elements()) {
    switch (el.verb) {
      case geom::Verb::Move: cairo_move_to(cr, el.p[0].x, el.p[0].y); break;
      case geom::Verb::Line: cairo_line_to(cr, el.p[0].x, el.p[0].y); break;
      case geom::Verb::Quad: {
        // Cairo has no quadratic segment, so the curve is raised to a cubic whose control points
        // lie two thirds of the way from each end to the quadratic's control point. From (0, 0) by
        // (30, 60) to (60, 0), they are (20, 40) and (40, 40). Asking cairo for the start point
        // also gives the right one after a close, which returns to the start of the subpath.
        cairo_get_current_point(cr, &cur.x, &cur.y);
        const geom::Point c1 = cur.lerp(el.p[0], 2.0 / 3);
        const geom::Point c2 = el.p[1].lerp(el.p[0], 2.0 / 3);
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, el.p[1].x, el.p[1].y);
        break;
      }
      case geom::Verb::Cubic: cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y); break;
      case geom::Verb::Close: cairo_close_path(cr); break;
    }
  }
}

// A five-pointed star drawn in one crossing line. Its centre is wound twice, so even-odd leaves a
// hole there that non-zero would fill.
constexpr const char* kStar = "M64 8 L80 112 L8 44 H120 L48 112 Z";
// The S command mirrors the previous control point (50, 140) about (70, 80), giving (90, 20), so
// the two curves meet smoothly.
constexpr const char* kWave = "M8 100 C30 40 50 140 70 80 S110 40 120 90";
// Two relative half-turns make a circle of radius 20 about (40, 20); the second subpath uses a
// tilted elliptical arc with absolute coordinates.
constexpr const char* kArcs = "M20 20 a20 20 0 1 0 40 0 a20 20 0 1 0 -40 0 M70 60 A30 15 30 0 1 120 90 L70 90 z";

TEST(Reference, scene_matches_the_same_drawing_made_directly_in_cairo) {
  Scene s;
  s.fill(Fill::NonZero, kId, Color{0.9f, 0.9f, 0.8f, 1}, std::nullopt, geom::RoundedRect::make({4, 4, 124, 124}, 16));
  s.fill(Fill::EvenOdd, kId, Color{0.2f, 0.4f, 0.8f, 0.7f}, std::nullopt, svg(kStar));
  geom::StrokeStyle st;
  st.width = 5;
  st.join = geom::Join::Miter;
  st.cap = geom::Cap::Square;
  s.stroke(st, kId, Color{0.8f, 0.1f, 0.1f, 1}, std::nullopt, svg(kWave));
  // The rotation applies to the clip ellipse and not to the gradient drawn inside the layer.
  s.push_layer({}, 0.6f, geom::Affine::rotate(0.2), geom::Ellipse{{70, 50}, 40, 25});
  Gradient g;
  g.kind = LinearGradient{{20, 0}, {110, 0}};
  // The ramp runs from x = 20 to 110 and folds back outside it: x = 0 takes the colour of x = 40,
  // and x = 128 that of x = 92.
  g.extend = Extend::Reflect;
  g.stops = {{0, Color{0, 0.6f, 0, 1}}, {0.5f, Color{1, 1, 0, 1}}, {1, Color{0, 0, 0.6f, 1}}};
  s.fill(Fill::NonZero, kId, g, std::nullopt, geom::Rect{0, 0, 128, 128});
  s.pop_layer();
  const Image ours = render(s, kSide, kSide);

  cairo_surface_t* ref = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
  cairo_t* cr = cairo_create(ref);
  cairo_path_of(cr, geom::RoundedRect::make({4, 4, 124, 124}, 16).to_path());
  cairo_set_source_rgba(cr, 0.9, 0.9, 0.8, 1);
  cairo_fill(cr);
  cairo_path_of(cr, svg(kStar));
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source_rgba(cr, 0.2, 0.4, 0.8, 0.7);
  cairo_fill(cr);
  cairo_path_of(cr, svg(kWave));
  cairo_set_line_width(cr, 5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
  cairo_set_source_rgba(cr, 0.8, 0.1, 0.1, 1);
  cairo_stroke(cr);
  // The layer: its content as a group, composited through the clip once.
  cairo_push_group(cr);
  cairo_pattern_t* lin = cairo_pattern_create_linear(20, 0, 110, 0);
  cairo_pattern_add_color_stop_rgba(lin, 0, 0, 0.6, 0, 1);
  cairo_pattern_add_color_stop_rgba(lin, 0.5, 1, 1, 0, 1);
  cairo_pattern_add_color_stop_rgba(lin, 1, 0, 0, 0.6, 1);
  cairo_pattern_set_extend(lin, CAIRO_EXTEND_REFLECT);
  cairo_set_source(cr, lin);
  cairo_paint(cr);
  // The context holds its own reference to the pattern, so ours can go now.
  cairo_pattern_destroy(lin);
  // Taken as the source before the rotation below, since cairo fixes a source to the transform in
  // force when it is set. Rotating first would turn the gradient along with the clip.
  cairo_pop_group_to_source(cr);
  cairo_save(cr);
  cairo_rotate(cr, 0.2);
  cairo_path_of(cr, geom::Ellipse{{70, 50}, 40, 25}.to_path());
  // Clipping uses the current fill rule, which is still even-odd from the star.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  cairo_paint_with_alpha(cr, 0.6);
  cairo_restore(cr);
  // The surface has its own reference and outlives the context, so it can still be compared.
  cairo_destroy(cr);

  const Diff d = compare(ours, ref);
  cairo_surface_destroy(ref);
  // Solid fills and strokes go through our own scan converter: edges agree within a few levels,
  // and inside tight curves our stroke covers the whole swept width where cairo's leaves a notch.
  EXPECT_LT(d.mean, 0.3);
  // Of the 65536 channel values, at most 327 may be off by more than 8.
  EXPECT_LT(d.share_over_8, 0.005);
}

// Renders an SVG document with rsvg-convert; null when the tool is missing.
cairo_surface_t* rsvg(const std::string& name, const std::string& body) {
  // Only the exit status matters here; the shell's output is discarded.
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) return nullptr;
  const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "vector_reference";
  std::filesystem::create_directories(dir);
  const std::filesystem::path svg_file = dir / (name + ".svg");
  const std::filesystem::path png_file = dir / (name + ".png");
  {
    // The enclosing braces close the stream, so the whole document is written out before
    // rsvg-convert opens it.
    std::ofstream out(svg_file);
    // Equal size and viewBox make one SVG unit one pixel, matching scene coordinates under the
    // identity transform.
    out << "<svg xmlns='http://www.w3.org/2000/svg' width='128' height='128' viewBox='0 0 128 128'>" << body
        << "</svg>";
  }
  const std::string cmd = "rsvg-convert -o '" + png_file.string() + "' '" + svg_file.string() + "'";
  if (std::system(cmd.c_str()) != 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png_file.c_str());
  // Cairo reports a failed load through the surface's status rather than a null pointer. On
  // success the caller owns the surface and must destroy it.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return s;
}

// One drawing in two forms. `svg` is just the body placed inside the root element, and `name` also
// names the temporary files.
struct SvgCase {
  const char* name;
  std::string svg;
  Scene scene;
};

std::vector<SvgCase> svg_cases() {
  std::vector<SvgCase> cases;
  {
    Scene s;
    s.fill(Fill::EvenOdd, kId, Color{0.1f, 0.5f, 0.3f, 0.8f}, std::nullopt, svg(kStar));
    s.fill(Fill::NonZero, kId, Color{0.6f, 0.2f, 0.7f, 1}, std::nullopt, svg(kArcs));
    cases.push_back({"fills",
                     std::string("<path d='") + kStar + "' fill='rgb(10%,50%,30%)' fill-opacity='0.8' fill-rule='evenodd'/>" +
                         "<path d='" + kArcs + "' fill='rgb(60%,20%,70%)'/>",
                     s});
  }
  {
    Scene s;
    geom::StrokeStyle st;
    st.width = 3;
    st.join = geom::Join::Miter;
    st.cap = geom::Cap::Butt;
    // Starting 2 units into the pattern, the first dash is 4 long, then come a gap of 4 and full
    // dashes of 6.
    st.dash = {{6, 4}, 2};
    s.stroke(st, kId, Color{0, 0, 0, 1}, std::nullopt, svg(kWave));
    geom::StrokeStyle round;
    round.width = 6;
    // Given by corners here but by size in the SVG: 16 to 112 by 16 to 60 is a width of 96 and a
    // height of 44.
    s.stroke(round, kId, Color{0.9f, 0.3f, 0, 1}, std::nullopt, geom::RoundedRect::make({16, 16, 112, 60}, 10));
    cases.push_back({"strokes",
                     std::string("<path d='") + kWave +
                         "' fill='none' stroke='black' stroke-width='3' stroke-linejoin='miter' stroke-dasharray='6 4' "
                         "stroke-dashoffset='2'/>"
                         "<rect x='16' y='16' width='96' height='44' rx='10' fill='none' stroke='rgb(90%,30%,0%)' "
                         "stroke-width='6' stroke-linejoin='round' stroke-linecap='round'/>",
                     s});
  }
  {
    Scene s;
    Gradient lin;
    lin.kind = LinearGradient{{16, 0}, {48, 0}};
    // One ramp is 32 wide, so the strip shows it folding back several times: x = 60 has the colour
    // of x = 36.
    lin.extend = Extend::Reflect;
    lin.stops = {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}};
    s.fill(Fill::NonZero, kId, lin, std::nullopt, geom::Rect{0, 0, 128, 60});
    Gradient rad;
    rad.kind = RadialGradient{{64, 94}, 0, {64, 94}, 30};
    rad.stops = {{0, Color{1, 1, 1, 1}}, {1, Color{0, 0.5f, 0, 1}}};
    s.fill(Fill::NonZero, kId, rad, std::nullopt, geom::Circle{{64, 94}, 30});
    cases.push_back({"gradients",
                     "<defs><linearGradient id='l' gradientUnits='userSpaceOnUse' x1='16' y1='0' x2='48' y2='0' "
                     "spreadMethod='reflect'><stop offset='0' stop-color='#f00'/><stop offset='1' stop-color='#00f'/>"
                     "</linearGradient><radialGradient id='r' gradientUnits='userSpaceOnUse' cx='64' cy='94' r='30'>"
                     "<stop offset='0' stop-color='#fff'/><stop offset='1' stop-color='#008000'/></radialGradient></defs>"
                     "<rect width='128' height='60' fill='url(#l)'/><circle cx='64' cy='94' r='30' fill='url(#r)'/>",
                     s});
  }
  {
    // Stops with alpha, over nothing and over white: renderers interpolate their straight colours.
    Scene s;
    Gradient fade;
    fade.kind = LinearGradient{{8, 0}, {120, 0}};
    // With straight interpolation, offset 0.3, midway between the first two stops, is (0.5, 0.25,
    // 0.5) at alpha 0.7. Premultiplied interpolation would give another colour.
    fade.stops = {{0, Color{1, 0, 0, 1}}, {0.6f, Color{0, 0.5f, 1, 0.4f}}, {1, Color{0, 0, 1, 0}}};
    s.fill(Fill::NonZero, kId, fade, std::nullopt, geom::Rect{0, 0, 128, 60});
    s.fill(Fill::NonZero, kId, Color{1, 1, 1, 1}, std::nullopt, geom::Rect{0, 68, 128, 128});
    s.fill(Fill::NonZero, kId, fade, std::nullopt, geom::Rect{0, 68, 128, 128});
    cases.push_back(
        {"gradient_alpha",
         "<defs><linearGradient id='f' gradientUnits='userSpaceOnUse' x1='8' y1='0' x2='120' y2='0'>"
         "<stop offset='0' stop-color='#f00'/><stop offset='0.6' stop-color='rgb(0%,50%,100%)' "
         "stop-opacity='0.4'/><stop offset='1' stop-color='#00f' stop-opacity='0'/></linearGradient></defs>"
         "<rect width='128' height='60' fill='url(#f)'/><rect y='68' width='128' height='60' fill='#fff'/>"
         "<rect y='68' width='128' height='60' fill='url(#f)'/>",
         s});
  }
  {
    // Zero-length dashes are dots, the one at the start of the path included.
    Scene s;
    geom::StrokeStyle dots;
    dots.width = 8;
    dots.cap = geom::Cap::Round;
    // Dots fall every 25 units from x = 20, at 20, 45 and 70; the next, at 95, is past the end of
    // the line.
    dots.dash = {{0, 25}, 0};
    s.stroke(dots, kId, Color{0, 0, 0, 1}, std::nullopt, svg("M20 20 H80"));
    dots.cap = geom::Cap::Square;
    s.stroke(dots, kId, Color{0, 0, 0, 1}, std::nullopt, svg("M20 60 H80"));
    cases.push_back({"dots",
                     "<path d='M20 20 H80' stroke='#000' stroke-width='8' stroke-linecap='round' "
                     "stroke-dasharray='0 25'/><path d='M20 60 H80' stroke='#000' stroke-width='8' "
                     "stroke-linecap='square' stroke-dasharray='0 25'/>",
                     s});
  }
  {
    Scene s;
    s.fill(Fill::NonZero, kId, Color{0.2f, 0.6f, 0.9f, 1}, std::nullopt, geom::Rect{0, 0, 128, 128});
    s.push_layer({}, 0.5f, kId, geom::Rect{20, 20, 108, 108});
    // The rectangle is turned about its own centre first and then moved to (64, 64), the order the
    // SVG transform also has. The 0.5 radians are its 28.6478897565 degrees. Turned, it spans
    // about 10 to 118 in x, so the layer's clip cuts its corners.
    s.fill(Fill::NonZero, geom::Affine::translate({64, 64}) * geom::Affine::rotate(0.5), Color{1, 1, 0, 1}, std::nullopt,
           geom::Rect{-50, -20, 50, 20});
    s.pop_layer();
    // Multiply takes the blue backdrop (0.2, 0.6, 0.9) times (1, 0.5, 0.5) to (0.2, 0.3, 0.45)
    // under the circle.
    s.push_layer({Mix::Multiply, Compose::SrcOver}, 1, kId, geom::Rect{0, 0, 128, 128});
    s.fill(Fill::NonZero, kId, Color{1, 0.5f, 0.5f, 1}, std::nullopt, geom::Circle{{30, 100}, 20});
    s.pop_layer();
    cases.push_back({"layers",
                     "<defs><clipPath id='c'><rect x='20' y='20' width='88' height='88'/></clipPath></defs>"
                     "<rect width='128' height='128' fill='rgb(20%,60%,90%)'/>"
                     "<g clip-path='url(#c)' opacity='0.5'><rect x='-50' y='-20' width='100' height='40' fill='#ff0' "
                     "transform='translate(64 64) rotate(28.6478897565)'/></g>"
                     "<g style='mix-blend-mode:multiply'><circle cx='30' cy='100' r='20' fill='rgb(100%,50%,50%)'/></g>",
                     s});
  }
  return cases;
}

TEST(Reference, scenes_match_rsvg_renders_of_the_same_svg) {
  for (const SvgCase& c : svg_cases()) {
    SCOPED_TRACE(c.name);
    cairo_surface_t* ref = rsvg(c.name, c.svg);
    // The skip returns from the test, so the remaining cases don't run either.
    if (!ref) GTEST_SKIP() << "rsvg-convert is not available";
    const Diff d = compare(render(c.scene, kSide, kSide), ref);
    // The measurements are plain numbers, so the surface can be released before they are checked.
    cairo_surface_destroy(ref);
    EXPECT_LT(d.mean, 1.0);
    EXPECT_LT(d.share_over_8, 0.01);
  }
}
}  // namespace
}  // namespace platform::vector
