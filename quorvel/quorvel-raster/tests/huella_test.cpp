/*
 * Checks which changes to a painted scene alter its fingerprints and in which part they show up.
 * One helper paints a small frame from a few adjustable values and another turns the per-part
 * result into a map by name, so a test changes one value, paints again and compares. Further tests
 * build tiny scenes by hand for paint, glyphs, transforms, counters and the float view of the path
 * data.
 */
#include "quorvel_raster/huella.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorvel_raster::huella {
namespace {
namespace pv = platform::vector;
namespace geom = platform::vector::geom;

// A small painted frame: a clipped layer, a gradient card with a shadow, an image and a glyph run.
struct Frame {
  double card_x = 10;
  float origin = 0.0f;
  // Made once per Frame, so painting one Frame twice, or a copy of it, uses the same image id; a
  // separately built Frame would bring a new one.
  pv::ImageData image = pv::ImageData::make(std::vector<std::uint8_t>(16, 200), 2, 2);
  pv::FontBlob font = pv::FontBlob::make({1, 2, 3});
};

// The two values of f that tests vary feed shape geometry alone. The gradient's end points are
// fixed, so moving the card leaves the draw data as it was.
pv::Scene paint(const Frame& f) {
  pv::Scene s;
  s.push_layer({}, 0.9f, {}, geom::RoundedRect::make({0, 0, 200, 100}, 8));
  s.draw_blurred_rounded_rect({}, geom::Rect::from_origin_size({f.card_x, 10}, 50, 30), pv::Color{0, 0, 0, 0.3f}, 4, 3);
  pv::Gradient g;
  g.kind = pv::LinearGradient{{0, 0}, {50, 0}};
  g.stops = {{0, pv::Color{1, 0, 0, 1}}, {1, pv::Color{0, 0, 1, 1}}};
  s.fill(pv::Fill::NonZero, {}, g, std::nullopt, geom::Rect::from_origin_size({f.card_x, 10}, 50, 30));
  s.fill(pv::Fill::NonZero, {}, pv::Color{0, 1, 0, 1}, std::nullopt, geom::Rect{f.origin, 0, 5, 5});
  s.draw_image(pv::ImageBrush{f.image}, geom::Affine::translate({100, 10}));
  const pv::Glyph glyphs[] = {{3, 0, 0}, {4, 7.5f, 0}};
  s.draw_glyphs(f.font).font_size(14).transform(geom::Affine::translate({20, 80})).fill(glyphs);
  s.pop_layer();
  return s;
}

std::map<std::string_view, std::uint64_t> parts(const pv::Scene& s) {
  std::map<std::string_view, std::uint64_t> out;
  for (const auto& [name, value] : huella_por_tramo(s)) out[name] = value;
  return out;
}

TEST(Huella, same_painting_gives_the_same_fingerprint) {
  // One shared Frame is painted repeatedly, because the image id enters the fingerprint and two
  // Frames would differ by it.
  const Frame f;
  EXPECT_EQ(huella_escena(paint(f)), huella_escena(paint(f)));
  EXPECT_EQ(huella_por_tramo(paint(f)), huella_por_tramo(paint(f)));
  EXPECT_TRUE(huella_escena(pv::Scene{}).has_value());
}

TEST(Huella, moving_a_shape_changes_only_path_data) {
  Frame a;
  // The copy keeps the image and font, so the card's position is the sole difference between the
  // two paintings.
  Frame b = a;
  b.card_x += 1;
  EXPECT_NE(huella_escena(paint(a)), huella_escena(paint(b)));
  const auto pa = parts(paint(a));
  const auto pb = parts(paint(b));
  for (const std::string_view name : kTramos) {
    SCOPED_TRACE(name);
    if (name == "path_data") EXPECT_NE(pa.at(name), pb.at(name));
    else EXPECT_EQ(pa.at(name), pb.at(name));
  }
}

TEST(Huella, empty_scene_reports_the_seed_for_streams_and_transforms) {
  // An empty scene takes the early return for the five streams, while resources go through the
  // hasher with lengths of zero.
  const auto p = parts(pv::Scene{});
  for (const std::string_view name : {"path_tags", "path_data", "draw_tags", "draw_data", "transforms"}) {
    EXPECT_EQ(p.at(name), platform::fasthash::kFixedSeed) << name;
  }
  // Resources are always hashed, so even empty ones are not the bare seed.
  EXPECT_NE(p.at("resources"), platform::fasthash::kFixedSeed);
}

TEST(Huella, new_pixels_under_the_same_image_id_leave_it_unchanged) {
  Frame a;
  Frame b = a;
  // with_pixels keeps the id. The renderer has to find such a change through its own image record,
  // as the fingerprint cannot show it.
  b.image = a.image.with_pixels(std::vector<std::uint8_t>(16, 1));
  EXPECT_EQ(huella_escena(paint(a)), huella_escena(paint(b)));
  Frame c = a;
  c.image = pv::ImageData::make(std::vector<std::uint8_t>(16, 200), 2, 2);  // same pixels, new id
  EXPECT_NE(huella_escena(paint(a)), huella_escena(paint(c)));
  EXPECT_NE(parts(paint(a)).at("resources"), parts(paint(c)).at("resources"));
}

// 0.0f and -0.0f compare equal as numbers but differ in the sign bit, and the path data is hashed
// by its bits.
TEST(Huella, negative_zero_differs_from_zero) {
  Frame a;
  Frame b = a;
  b.origin = -0.0f;
  EXPECT_NE(huella_escena(paint(a)), huella_escena(paint(b)));
  EXPECT_NE(parts(paint(a)).at("path_data"), parts(paint(b)).at("path_data"));
}

TEST(Huella, paint_and_resource_changes_land_in_their_parts) {
  pv::Scene red;
  red.fill(pv::Fill::NonZero, {}, pv::Color{1, 0, 0, 1}, std::nullopt, geom::Rect{0, 0, 4, 4});
  pv::Scene blue;
  blue.fill(pv::Fill::NonZero, {}, pv::Color{0, 0, 1, 1}, std::nullopt, geom::Rect{0, 0, 4, 4});
  // The solid colour travels in the draw data, so the shape's coordinates stay equal.
  EXPECT_NE(parts(red).at("draw_data"), parts(blue).at("draw_data"));
  EXPECT_EQ(parts(red).at("path_data"), parts(blue).at("path_data"));

  pv::Scene moved = red;
  // Starts again from a reused scene, so the comparison also covers painting after a reset.
  moved.reset();
  moved.fill(pv::Fill::NonZero, geom::Affine::translate({1, 0}), pv::Color{1, 0, 0, 1}, std::nullopt,
             geom::Rect{0, 0, 4, 4});
  EXPECT_NE(parts(red).at("transforms"), parts(moved).at("transforms"));

  // A glyph id is a resource: only that part changes.
  pv::Scene g1;
  pv::Scene g2;
  const pv::FontBlob font = pv::FontBlob::make({0});
  const pv::Glyph one[] = {{5, 0, 0}};
  const pv::Glyph two[] = {{6, 0, 0}};
  // Both runs use one font blob and equal positions, leaving the glyph id, 5 against 6, as the one
  // difference.
  g1.draw_glyphs(font).fill(one);
  g2.draw_glyphs(font).fill(two);
  const auto p1 = parts(g1);
  const auto p2 = parts(g2);
  for (const std::string_view name : kTramos) {
    SCOPED_TRACE(name);
    if (name == "resources") EXPECT_NE(p1.at(name), p2.at(name));
    else EXPECT_EQ(p1.at(name), p2.at(name));
  }
}

TEST(Huella, appending_into_an_empty_scene_keeps_the_fingerprint) {
  const pv::Scene a = paint(Frame{});
  pv::Scene b;
  // Appending with no transform must reproduce the streams and counters exactly, not just an
  // equivalent picture.
  b.append(a);
  EXPECT_EQ(huella_escena(a), huella_escena(b));
  pv::Scene shifted;
  // The shift lands in the transforms, and path coordinates remain local to them.
  shifted.append(a, geom::Affine::translate({1, 0}));
  EXPECT_NE(parts(a).at("transforms"), parts(shifted).at("transforms"));
  EXPECT_EQ(parts(a).at("path_data"), parts(shifted).at("path_data"));
}

TEST(Huella, counters_enter_the_whole_fingerprint) {
  // Same streams, different open-layer count: only the counters tell the two apart.
  pv::Scene a;
  a.push_layer({}, 1, {}, geom::Rect{0, 0, 1, 1});
  pv::Scene b = a;
  b.pop_layer();
  pv::Scene c = a;
  // Appending an empty scene leaves the layer open and the counters alone, so a and c still match.
  c.append(pv::Scene{});
  EXPECT_NE(huella_escena(a), huella_escena(b));
  EXPECT_EQ(huella_escena(a), huella_escena(c));
}

TEST(Huella, coords_de_paths_reads_path_data_as_floats) {
  pv::Scene s;
  s.fill(pv::Fill::NonZero, {}, pv::Color{}, std::nullopt, geom::Rect{1.5, -0.0, 3, 4});
  const std::vector<float> c = coords_de_paths(s);
  // Four corners of two floats make eight. They run (1.5, -0), (3, -0), (3, 4), (1.5, 4), so
  // indices 4 and 5 are the corner opposite the first.
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0], 1.5f);
  EXPECT_TRUE(std::signbit(c[1]));
  EXPECT_EQ(c[4], 3.0f);
  EXPECT_EQ(c[5], 4.0f);
}
}  // namespace
}  // namespace quorvel_raster::huella
