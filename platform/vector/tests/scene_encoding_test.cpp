/*
 * Records draws into a Scene and checks the Encoding it builds: tag streams that say what comes
 * next, and separate data, transform, style and resource streams that the tags draw on. Most tests
 * make one or more scenes, then compare exact stream contents, sizes and counters, so a change to
 * tag order or word layout shows up here. Pixels and retained content are held by the Scene beside
 * the encoding, and are checked through images() and retained(). Later tests append one scene to
 * another, where stored indices and transforms must be adjusted while path data is copied as it
 * stands.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "platform/vector/scene.hpp"

namespace platform::vector {
namespace {
const geom::Affine kId{};

std::size_t count_tag(const Encoding& e, PathTag tag) {
  return static_cast<std::size_t>(std::count(e.path_tags.begin(), e.path_tags.end(), tag));
}

void red_rect(Scene& s, const geom::Affine& m, geom::Rect r) { s.fill(Fill::NonZero, m, Color{1, 0, 0, 1}, std::nullopt, r); }

TEST(SceneEncoding, empty_scene_has_empty_streams) {
  const Scene s;
  const Encoding& e = s.encoding();
  EXPECT_TRUE(e.path_tags.empty());
  EXPECT_TRUE(e.path_data.empty());
  EXPECT_TRUE(e.draw_tags.empty());
  EXPECT_TRUE(e.draw_data.empty());
  EXPECT_TRUE(e.transforms.empty());
  EXPECT_TRUE(e.styles.empty());
  EXPECT_EQ(e.n_paths + e.n_path_segments + e.n_clips + e.n_open_clips + e.flags, 0u);
}

TEST(SceneEncoding, a_fill_records_its_path_in_local_coordinates) {
  Scene s;
  // The translation must not leak into the path: the first point stays (1, 2) in path_data, and
  // the 100 appears only in the transform's m[4].
  red_rect(s, geom::Affine::translate({100, 0}), {1, 2, 3, 4});
  const Encoding& e = s.encoding();
  const std::vector<PathTag> tags{PathTag::Transform, PathTag::Style, PathTag::Move,  PathTag::Line,
                                  PathTag::Line,      PathTag::Line,  PathTag::Close, PathTag::PathEnd};
  EXPECT_EQ(e.path_tags, tags);
  // Four points of two floats each, one per Move or Line tag; Close and PathEnd carry no data.
  ASSERT_EQ(e.path_data.size(), 8u);
  EXPECT_EQ(std::bit_cast<float>(e.path_data[0]), 1.0f);
  EXPECT_EQ(std::bit_cast<float>(e.path_data[1]), 2.0f);
  EXPECT_EQ(e.draw_tags, std::vector<DrawTag>{DrawTag::FillSolid});
  ASSERT_EQ(e.transforms.size(), 1u);
  EXPECT_EQ(e.transforms[0].m[4], 100.0f);
  EXPECT_EQ(e.n_paths, 1u);
  // One segment for each side of the rectangle, although only three sides have a Line tag: the
  // fourth comes from closing the path.
  EXPECT_EQ(e.n_path_segments, 4u);
}

// The first fill emits both tags, the second neither, the third only a transform and the fourth
// only a style, which gives two of each. The tags and their streams must grow together, as each
// tag stands for one entry.
TEST(SceneEncoding, transform_and_style_tags_only_when_they_change) {
  Scene s;
  red_rect(s, kId, {0, 0, 1, 1});
  red_rect(s, kId, {2, 2, 3, 3});
  red_rect(s, geom::Affine::translate({1, 0}), {0, 0, 1, 1});
  s.fill(Fill::EvenOdd, geom::Affine::translate({1, 0}), Color{}, std::nullopt, geom::Rect{0, 0, 1, 1});
  const Encoding& e = s.encoding();
  EXPECT_EQ(count_tag(e, PathTag::Transform), 2u);
  EXPECT_EQ(e.transforms.size(), 2u);
  EXPECT_EQ(count_tag(e, PathTag::Style), 2u);
  EXPECT_EQ(e.styles.size(), 2u);
}

TEST(SceneEncoding, moving_a_shape_changes_only_path_data) {
  Scene a;
  Scene b;
  for (Scene* s : {&a, &b}) {
    s->push_layer({}, 1, kId, geom::RoundedRect::make({0, 0, 50, 50}, 4));
    // Both edges move by one, so the rectangle keeps its 10 by 10 size. The shift is in the
    // geometry and not in the transform, which is why every stream but path_data can stay equal.
    s->draw_blurred_rounded_rect(kId, s == &a ? geom::Rect{10, 10, 20, 20} : geom::Rect{11, 10, 21, 20},
                                 Color{0, 0, 0, 0.5f}, 3, 2);
    red_rect(*s, kId, s == &a ? geom::Rect{10, 10, 20, 20} : geom::Rect{11, 10, 21, 20});
    s->pop_layer();
  }
  const Encoding& ea = a.encoding();
  const Encoding& eb = b.encoding();
  EXPECT_NE(ea.path_data, eb.path_data);
  EXPECT_EQ(ea.path_tags, eb.path_tags);
  EXPECT_EQ(ea.draw_tags, eb.draw_tags);
  EXPECT_EQ(ea.draw_data, eb.draw_data);
  EXPECT_EQ(ea.transforms, eb.transforms);
  EXPECT_EQ(ea.styles, eb.styles);
  EXPECT_EQ(ea.resources, eb.resources);
}

TEST(SceneEncoding, dashes_are_cut_when_recorded) {
  Scene s;
  geom::StrokeStyle st;
  st.width = 2;
  st.cap = geom::Cap::Butt;
  st.dash = {{4, 4}, 0};
  geom::BezPath line;
  line.move_to({0, 0});
  line.line_to({20, 0});
  s.stroke(st, kId, Color{}, std::nullopt, line);
  const Encoding& e = s.encoding();
  // Three dashes: [0,4], [8,12], [16,20].
  EXPECT_EQ(count_tag(e, PathTag::Move), 3u);
  // The dashes belong to one stroke, so they share a single style entry.
  EXPECT_EQ(e.styles.size(), 1u);
  EXPECT_EQ(e.styles[0].line_width, 2.0f);
}

// Each draw has one defect of its own: a singular transform, a NaN in the transform, a NaN colour,
// a gradient without stops, an empty path, a zero stroke width.
TEST(SceneEncoding, invalid_draws_are_dropped) {
  Scene s;
  red_rect(s, geom::Affine{0, 0, 0, 0, 0, 0}, {0, 0, 1, 1});
  red_rect(s, geom::Affine{NAN, 0, 0, 1, 0, 0}, {0, 0, 1, 1});
  s.fill(Fill::NonZero, kId, Color{NAN, 0, 0, 1}, std::nullopt, geom::Rect{0, 0, 1, 1});
  s.fill(Fill::NonZero, kId, Gradient{}, std::nullopt, geom::Rect{0, 0, 1, 1});  // no stops
  s.fill(Fill::NonZero, kId, Color{}, std::nullopt, geom::BezPath{});
  geom::StrokeStyle zero;
  zero.width = 0;
  s.stroke(zero, kId, Color{}, std::nullopt, geom::Rect{0, 0, 1, 1});
  EXPECT_TRUE(s.encoding().draw_tags.empty());
  // A rejected draw must leave no transform, style or path tags behind either, not just no draw
  // tag.
  EXPECT_TRUE(s.encoding().path_tags.empty());
}

TEST(SceneEncoding, a_layer_with_an_unusable_clip_still_pairs_with_its_pop) {
  Scene s;
  // The all-zero matrix makes the clip unusable, but dropping the push would leave the following
  // pop_layer without a partner.
  s.push_layer({}, 1, geom::Affine{0, 0, 0, 0, 0, 0}, geom::Rect{0, 0, 10, 10});
  s.pop_layer();
  const Encoding& e = s.encoding();
  EXPECT_EQ(e.draw_tags, (std::vector<DrawTag>{DrawTag::PushLayer, DrawTag::PopLayer}));
  EXPECT_EQ(e.n_clips, 1u);
  EXPECT_EQ(e.n_open_clips, 0u);
}

TEST(SceneEncoding, image_pixels_stay_beside_the_encoding) {
  // Two by two pixels at four bytes each make the 16 bytes.
  const ImageData img = ImageData::make(std::vector<std::uint8_t>(16, 255), 2, 2);
  Scene a;
  a.draw_image(ImageBrush{img}, kId);
  Scene b;
  // with_pixels keeps the image's id, so the two encodings compare equal while the pixels filed
  // under that id differ.
  b.draw_image(ImageBrush{img.with_pixels(std::vector<std::uint8_t>(16, 7))}, kId);
  EXPECT_EQ(a.encoding(), b.encoding());
  ASSERT_EQ(a.images().count(img.id), 1u);
  EXPECT_NE(a.images().at(img.id).pixels, b.images().at(img.id).pixels);
  ASSERT_EQ(a.encoding().resources.patches.size(), 1u);
  const auto* patch = std::get_if<ImagePatch>(&a.encoding().resources.patches[0]);
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->image_id, img.id);
  EXPECT_EQ(patch->width, 2u);
}

TEST(SceneEncoding, append_rebases_indices_and_premultiplies_transforms) {
  Gradient g;
  g.kind = LinearGradient{{0, 0}, {10, 0}};
  g.stops = {{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}};
  Scene base;
  base.fill(Fill::NonZero, kId, g, std::nullopt, geom::Rect{0, 0, 10, 10});
  Scene child;
  child.fill(Fill::NonZero, geom::Affine::translate({1, 2}), g, std::nullopt, geom::Rect{0, 0, 5, 5});
  // Going back to the identity after the translated fill gives the child a second transform, and
  // the clip rectangle counts as a path: hence three transforms and three paths once joined with
  // the base's one of each.
  child.push_layer({}, 1, kId, geom::Rect{0, 0, 5, 5});
  child.pop_layer();

  Scene joined = base;
  joined.append(child, geom::Affine::translate({10, 20}));
  const Encoding& e = joined.encoding();
  EXPECT_EQ(e.path_data.size(), base.encoding().path_data.size() + child.encoding().path_data.size());
  EXPECT_TRUE(std::equal(child.encoding().path_data.begin(), child.encoding().path_data.end(),
                         e.path_data.begin() + static_cast<std::ptrdiff_t>(base.encoding().path_data.size())));
  ASSERT_EQ(e.transforms.size(), 3u);
  // The child's own (1, 2) plus the appended (10, 20).
  EXPECT_EQ(e.transforms[1].m[4], 11.0f);
  EXPECT_EQ(e.transforms[1].m[5], 22.0f);
  // The second gradient's ramp is the second patch and points at the second pair of stops.
  const std::size_t second_draw = base.encoding().draw_data.size();
  EXPECT_EQ(e.draw_data[second_draw], 1u);
  const auto& ramp = std::get<RampPatch>(e.resources.patches[1]);
  // The child's stops were 0 to 2 on their own; the base's two stops come first, so they become 2
  // to 4.
  EXPECT_EQ(ramp.stops_begin, 2u);
  EXPECT_EQ(ramp.stops_end, 4u);
  EXPECT_EQ(ramp.draw_data_offset, second_draw);
  EXPECT_EQ(e.n_paths, 3u);
  EXPECT_EQ(e.n_clips, 1u);

  // A draw after the append emits its transform again even when it equals the last one.
  joined.fill(Fill::NonZero, kId, Color{}, std::nullopt, geom::Rect{0, 0, 1, 1});
  EXPECT_EQ(joined.encoding().transforms.size(), 4u);
}

TEST(SceneEncoding, a_retained_layer_records_its_key_and_placement_and_appends_rebased) {
  auto content = std::make_shared<Scene>();
  red_rect(*content, kId, {0, 0, 4, 4});
  Scene child;
  child.draw_retained(0x1122334455667788ull, content, geom::Affine::translate({3, 4}), kId, geom::Rect{0, 0, 9, 9});
  // Without content or with a singular placement nothing is recorded.
  child.draw_retained(1, nullptr, kId, kId, geom::Rect{0, 0, 9, 9});
  child.draw_retained(1, content, geom::Affine::scale(0), kId, geom::Rect{0, 0, 9, 9});
  ASSERT_EQ(child.encoding().draw_tags, std::vector<DrawTag>{DrawTag::Retained});
  ASSERT_EQ(child.retained().size(), 1u);

  Scene joined;
  joined.draw_retained(2, content, kId, kId, geom::Rect{0, 0, 9, 9});
  joined.append(child, geom::Affine::translate({10, 20}));
  const auto& d = joined.encoding().draw_data;
  ASSERT_EQ(d.size(), 2 * draw_data::kRetainedWords);
  const std::size_t at = draw_data::kRetainedWords;
  // The content index was 0 in the child and moves up by one, since the joined scene already holds
  // one retained entry.
  EXPECT_EQ(d[at], 1u);
  // The 64-bit key is split into two words, low half first, and append leaves it unchanged.
  EXPECT_EQ(d[at + 1], 0x55667788u);
  EXPECT_EQ(d[at + 2], 0x11223344u);
  // The placement is premultiplied like any transform: 3 + 10 and 4 + 20.
  EXPECT_EQ(std::bit_cast<float>(d[at + 7]), 13.0f);
  EXPECT_EQ(std::bit_cast<float>(d[at + 8]), 24.0f);
  EXPECT_EQ(joined.retained().size(), 2u);

  // Equal scenes compare retained content by value.
  Scene again;
  // A copy in a new shared_ptr, so comparing pointers would wrongly call the scenes different. The
  // changed scene below keeps the same key 2, so comparing keys alone would wrongly call them
  // equal.
  again.draw_retained(2, std::make_shared<Scene>(*content), kId, kId, geom::Rect{0, 0, 9, 9});
  Scene other;
  auto changed = std::make_shared<Scene>(*content);
  red_rect(*changed, kId, {5, 5, 6, 6});
  other.draw_retained(2, changed, kId, kId, geom::Rect{0, 0, 9, 9});
  Scene first;
  first.draw_retained(2, content, kId, kId, geom::Rect{0, 0, 9, 9});
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
}

TEST(SceneEncoding, miter_limit_round_trips_through_half_precision) {
  // These values are exact in half precision, 65504 being its largest finite number.
  for (const float v : {1.0f, 4.0f, 10.0f, 1.5f, 65504.0f}) EXPECT_EQ(f16_to_f32(f32_to_f16(v)), v) << v;
  // Halves between 2 and 4 are 2^-9 apart, about 0.00195, so the tolerance covers one step.
  EXPECT_NEAR(f16_to_f32(f32_to_f16(3.14159f)), 3.14159f, 2e-3);
}
}  // namespace
}  // namespace platform::vector
