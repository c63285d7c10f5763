/*
 * Holds the steps for painting one node from its laid-out rectangle: the shift of a sticky node,
 * its text, the fit of its image, its clip shape and its shadow. The functions keep no state
 * between calls; they either return geometry or add drawing to the scene they are given.
 * Rectangles arrive as position and size, and offsets are resolved against them in pixels.
 */
#include "quorvel_compositor/render/rango.hpp"

#include <cmath>

#include "platform/vector/geom/svg_path.hpp"
#include "quorvel_text/draw.hpp"

namespace quorvel_compositor::render::rango::detalle {
// Returns how far to move r so that it keeps its distance from the edges of v. With v.y = 0, top =
// 10 and r.y = -30, dy is 40. Top wins over bottom and left over right, because the second edge is
// tested only when the first asks for no shift.
geom::Vec2 sticky_offset(const Sticky& sticky, const quorvel_layout::Rect& v, const quorvel_layout::Rect& r) {
  float dy = 0;
  if (sticky.top && v.y + *sticky.top > r.y) {
    dy = v.y + *sticky.top - r.y;
  } else if (sticky.bottom && r.y + r.h > v.y + v.h - *sticky.bottom) {
    dy = (v.y + v.h - *sticky.bottom) - (r.y + r.h);
  }
  float dx = 0;
  if (sticky.left && v.x + *sticky.left > r.x) {
    dx = v.x + *sticky.left - r.x;
  } else if (sticky.right && r.x + r.w > v.x + v.w - *sticky.right) {
    dx = (v.x + v.w - *sticky.right) - (r.x + r.w);
  }
  return {dx, dy};
}

void paint_text(vec::Scene& scene, quorvel_text::Typesetter& typesetter, const TextSpec& text,
                const quorvel_layout::Rect& r, const geom::Affine& transform) {
  const quorvel_text::RunBrush brush{{text.color.r, text.color.g, text.color.b, text.color.a}};
  const auto at = [&](float layout_height, bool centre) {
    // Centred text is also centred vertically: a layout 20 high in a box 40 high moves down 10.
    // The lower bound of 0 keeps text taller than its box starting at the top edge.
    const double dy = centre && text.align == TextAlign::Centre
                          ? std::max(0.0, (r.h - static_cast<double>(layout_height)) / 2)
                          : 0;
    return transform * geom::Affine::translate({r.x, r.y + dy});
  };
  // Spans win over runs, but an empty span list counts as none and falls through to the other ways
  // of drawing.
  if (text.spans && !text.spans->empty()) {
    const quorvel_text::Layout l = typesetter.layout_spans(text.text, brush, *text.spans, r.w + 1, text);
    quorvel_text::draw_layout_runs_xf(scene, l, at(l.height(), true));
  } else if (text.runs) {
    std::vector<quorvel_text::ColoredRun> runs;
    runs.reserve(text.runs->size());
    for (const TextRun& run : *text.runs) {
      runs.push_back({run.start, run.end, {{run.color.r, run.color.g, run.color.b, run.color.a}}});
    }
    const quorvel_text::Layout l = typesetter.layout_runs(text.text, brush, runs, text);
    quorvel_text::draw_layout_runs_xf(scene, l, at(l.height(), false));
  } else {
    // The extra pixel matches the one in measure_text_node, so text laid out in its own measured
    // width does not wrap anew.
    const std::optional<float> max_width = text.no_wrap ? std::nullopt : std::optional<float>(r.w + 1);
    const quorvel_text::Layout l = typesetter.layout_clamped(text.text, max_width, text);
    quorvel_text::draw_layout_xf(scene, l, text.color, at(l.height(), true));
  }
}

geom::Affine image_transform(const vec::ImageData& image, std::uint8_t fit, const quorvel_layout::Rect& r) {
  const double iw = image.width;
  const double ih = image.height;
  const double sx = r.w / iw;
  const double sy = r.h / ih;
  switch (fit) {
    case 1:
    case 0:
    default: {
      // Fit 1 fills the rectangle and may overflow it, while 0 and unknown values fit the whole
      // image inside. A 100×50 image in a 200×200 rectangle gets scale 4 and an x offset of -100
      // with fit 1, or scale 2 and a y offset of 50 otherwise.
      const double s = fit == 1 ? std::max(sx, sy) : std::min(sx, sy);
      return {s, 0, 0, s, (r.w - s * iw) / 2 + r.x, (r.h - s * ih) / 2 + r.y};
    }
    case 2: return {sx, 0, 0, sy, r.x, r.y};
    case 3: return {1, 0, 0, 1, (r.w - iw) / 2 + r.x, (r.h - ih) / 2 + r.y};
  }
}

namespace {
vec::Fill rule(std::uint8_t fill) { return fill == 1 ? vec::Fill::EvenOdd : vec::Fill::NonZero; }

}  // namespace

// The first shape present wins, in the order path, polygon, ellipse, then rectangle. Without any
// shape the result is the plain box, so an empty result means that the path could not be parsed.
std::optional<std::pair<vec::Shape, vec::Fill>> clip_shape(const ClipShapes& s, const quorvel_layout::Rect& r) {
  double bx = r.x, by = r.y, bw = r.w, bh = r.h;
  // Shrinks the reference box before any shape is resolved, so percentages and offsets below
  // relate to the reduced box. The order is top, right, bottom, left.
  if (s.clip_box_inset) {
    const auto& in = *s.clip_box_inset;
    bx += in[3];
    by += in[0];
    bw = std::max(0.0, bw - (in[3] + in[1]));
    bh = std::max(0.0, bh - (in[0] + in[2]));
  }
  if (s.clip_path) {
    auto parsed = geom::parse_svg_path(*s.clip_path);
    if (!parsed) return std::nullopt;
    // Path coordinates are pixels from the box corner; they are moved but not scaled to the box.
    parsed->translate({bx, by});
    return std::pair{vec::Shape{std::move(*parsed)}, rule(s.clip_path_fill)};
  }
  if (s.clip_polygon) {
    geom::BezPath path;
    bool first = true;
    for (const auto& v : *s.clip_polygon) {
      // Each vertex holds pixels and percent for x, then the same for y: {10, 50, 0, 100} in a
      // 200×80 box lands at (110, 80) from its corner.
      const geom::Point p{bx + v[0] + v[1] / 100.0 * bw, by + v[2] + v[3] / 100.0 * bh};
      if (first) path.move_to(p); else path.line_to(p);
      first = false;
    }
    // A list without vertices never started a contour, so there is nothing to close and the path
    // stays empty.
    if (!first) path.close_path();
    return std::pair{vec::Shape{std::move(path)}, rule(s.clip_polygon_fill)};
  }
  if (s.clip_ellipse) {
    const ClipEllipse& e = *s.clip_ellipse;
    const double cx = e.cx.px + e.cx.percent / 100.0 * bw;
    const double cy = e.cy.px + e.cy.percent / 100.0 * bh;
    // Radii are a length in pixels plus a percentage of the box along their own axis.
    const auto radius = [](const PixelsPercent& len, double extent) {
      return std::abs(len.px + len.percent / 100.0 * extent);
    };
    const double rx = radius(e.rx, bw);
    const double ry = radius(e.ry, bh);
    return std::pair{vec::Shape{geom::Ellipse{{bx + cx, by + cy}, rx, ry}}, vec::Fill::NonZero};
  }
  geom::Rect rect{bx, by, bx + bw, by + bh};
  if (s.clip_inset) {
    const auto& in = *s.clip_inset;
    rect = {bx + in[3], by + in[0], bx + bw - in[1], by + bh - in[2]};
  }
  return std::pair{vec::Shape{rect}, vec::Fill::NonZero};
}

void paint_shadow(vec::Scene& scene, const geom::Affine& transform, const quorvel_layout::Rect& r, const Color& color,
                  double blur, std::array<double, 2> offset, double spread, double radius) {
  // Spread pushes out every side and the offset moves the whole: a box 100 wide with spread 5
  // casts a shadow 110 wide. The radius grows along with it, and a negative spread cannot take it
  // below 0.
  const geom::Rect rect{r.x + offset[0] - spread, r.y + offset[1] - spread, r.x + r.w + offset[0] + spread,
                        r.y + r.h + offset[1] + spread};
  scene.draw_blurred_rounded_rect(transform, rect, color, std::max(0.0, spread + radius), blur);
}
}  // namespace quorvel_compositor::render::rango::detalle
