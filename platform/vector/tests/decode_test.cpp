// Paths decoded from a scene's streams.
#include "decode.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/scene.hpp"
#include "raster/chains.hpp"

namespace platform::vector::decode {
namespace {
struct Encoded {
  std::vector<PathTag> tags;
  std::vector<std::uint32_t> data;
  void add(PathTag tag, float x, float y) {
    tags.push_back(tag);
    data.push_back(std::bit_cast<std::uint32_t>(x));
    data.push_back(std::bit_cast<std::uint32_t>(y));
  }
};

// Moves and lines, some moves alone or one after another, some lines before any move, and now and
// then a point repeated or not finite.
Encoded random_lines(std::mt19937& rng) {
  Encoded e;
  const int n = static_cast<int>(rng() % 40);
  for (int k = 0; k < n; ++k) {
    const PathTag tag = rng() % 5 == 0 ? PathTag::Move : PathTag::Line;
    auto x = static_cast<float>(rng() % 1000) / 8;
    const auto y = static_cast<float>(rng() % 1000) / 8;
    if (rng() % 97 == 0) x = rng() % 2 ? NAN : INFINITY;
    if (rng() % 7 == 0 && !e.data.empty()) {
      e.add(tag, std::bit_cast<float>(e.data[e.data.size() - 2]), std::bit_cast<float>(e.data.back()));
      continue;
    }
    e.add(tag, x, y);
  }
  return e;
}

TEST(Decode, lines_decode_to_the_polylines_their_path_flattens_to) {
  std::vector<geom::Polyline> out;
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const Encoded e = random_lines(rng);
    // The storage of the last round's polylines, more or fewer than this round's, is taken over.
    const auto b = to_polylines(e.tags, e.data, out);
    ASSERT_TRUE(b.has_value());
    geom::BezPath path;
    to_path(e.tags, e.data, path);
    const PointBounds want = bounds_of(e.data);
    EXPECT_EQ(b->finite, want.finite);
    EXPECT_EQ(b->finite, path.is_finite());
    // NaN equals nothing: only paths of finite points compare.
    if (!want.finite) continue;
    EXPECT_EQ(b->box, want.box);
    EXPECT_EQ(out, geom::flatten(path, 0.1));
  }
}

// Runs of lines are passed several tags at a time: runs of every length up to a few times that,
// ended by each kind of tag or by the path's end, decode as their path does.
TEST(Decode, runs_of_lines_of_every_length_decode_as_their_path) {
  for (int run = 0; run <= 26; ++run) {
    for (const std::optional<PathTag> after : {std::optional<PathTag>{}, std::optional{PathTag::Move},
                                               std::optional{PathTag::Quad}, std::optional{PathTag::Close}}) {
      SCOPED_TRACE(testing::Message() << run << " lines, then " << (after ? static_cast<int>(*after) : -1));
      Encoded e;
      e.add(PathTag::Move, 1, 2);
      for (int k = 0; k < run; ++k) e.add(PathTag::Line, static_cast<float>(k % 5), static_cast<float>(k));
      if (after == PathTag::Move) {
        e.add(PathTag::Move, 7, 7);
        e.add(PathTag::Line, 9, 3);
      } else if (after == PathTag::Quad) {
        e.add(PathTag::Quad, 3, 3);
        e.data.insert(e.data.end(), 2, std::bit_cast<std::uint32_t>(4.0f));
      } else if (after == PathTag::Close) {
        e.tags.push_back(PathTag::Close);
      }
      geom::BezPath path;
      to_path(e.tags, e.data, path);
      std::vector<geom::Polyline> lines;
      const auto b = to_polylines(e.tags, e.data, lines);
      EXPECT_EQ(b.has_value(), !after || after == PathTag::Move);
      if (b) {
        EXPECT_EQ(lines, geom::flatten(path, 0.1));
      }
      geom::Polygons polys;
      const auto pb = to_polygons(e.tags, e.data, polys);
      EXPECT_EQ(pb.has_value(), after != PathTag::Quad);
      if (pb) {
        EXPECT_EQ(polys.points.size(), static_cast<std::size_t>(run + 1 + (after == PathTag::Move ? 2 : 0)));
        EXPECT_EQ(polys.ends.back(), polys.points.size());
      }
    }
  }
}

TEST(Decode, paths_with_curves_or_closes_are_not_taken_as_lines) {
  for (const PathTag tag : {PathTag::Quad, PathTag::Cubic, PathTag::Close}) {
    SCOPED_TRACE(static_cast<int>(tag));
    Encoded e;
    e.add(PathTag::Move, 1, 2);
    e.add(PathTag::Line, 3, 4);
    e.tags.push_back(tag);
    const int words = tag == PathTag::Quad ? 4 : tag == PathTag::Cubic ? 6 : 0;
    e.data.insert(e.data.end(), static_cast<std::size_t>(words), std::bit_cast<std::uint32_t>(5.0f));
    std::vector<geom::Polyline> out;
    EXPECT_FALSE(to_polylines(e.tags, e.data, out).has_value());
  }
}
// The chains and points `add` has a builder make, field by field.
std::vector<float> chains_of(const std::function<void(raster::ChainBuilder&)>& add) {
  raster::ChainStore store;
  raster::ChainBuilder builder(store, 100, 100);
  add(builder);
  builder.finish(false);
  std::vector<float> out;
  for (const raster::Chain& c : store.chains) {
    out.insert(out.end(), {static_cast<float>(c.first), static_cast<float>(c.count), c.y0, c.y1, c.dir});
  }
  for (const raster::ChainPoint& p : store.points) out.insert(out.end(), {p.x, p.y, p.dxdy});
  return out;
}

TEST(Decode, fills_of_lines_decode_to_polygons_that_add_what_their_path_adds) {
  geom::Polygons out;
  for (std::uint32_t seed = 1; seed <= 500; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Sub-paths of lines, each from a move and some closed, reaching past the target's sides.
    Encoded e = random_lines(rng);
    if (!e.tags.empty()) e.tags[0] = PathTag::Move;
    for (std::size_t i = 1; i < e.tags.size(); ++i) {
      if (e.tags[i] == PathTag::Move && rng() % 2 == 0) {
        e.tags.insert(e.tags.begin() + static_cast<std::ptrdiff_t>(i++), PathTag::Close);
      }
    }
    if (!e.tags.empty() && rng() % 2 == 0) e.tags.push_back(PathTag::Close);
    // The storage of the last round's polygons is taken over.
    const auto b = to_polygons(e.tags, e.data, out);
    ASSERT_TRUE(b.has_value());
    const PointBounds want = bounds_of(e.data);
    EXPECT_EQ(b->finite, want.finite);
    if (want.finite) {
      EXPECT_EQ(b->box, want.box);
    }
    geom::BezPath path;
    to_path(e.tags, e.data, path);
    const geom::Affine m{0.75, 0.25, -0.5, 1, -20, 10};
    EXPECT_EQ(chains_of([&](raster::ChainBuilder& c) { c.add_polygons(out, m); }),
              chains_of([&](raster::ChainBuilder& c) { c.add_path(path, m); }));
  }
}

TEST(Decode, fills_with_curves_or_sub_paths_not_from_a_move_are_not_taken_as_polygons) {
  const std::vector<std::vector<PathTag>> cases = {
      {PathTag::Line, PathTag::Line},
      {PathTag::Move, PathTag::Line, PathTag::Close, PathTag::Line},
      {PathTag::Move, PathTag::Close, PathTag::Close},
      {PathTag::Move, PathTag::Quad},
      {PathTag::Move, PathTag::Cubic},
  };
  for (const auto& tags : cases) {
    SCOPED_TRACE(testing::PrintToString(tags));
    std::size_t words = 0;
    for (const PathTag t : tags) {
      words += t == PathTag::Quad ? 4 : t == PathTag::Cubic ? 6 : t == PathTag::Close ? 0 : 2;
    }
    const std::vector<std::uint32_t> data(words, std::bit_cast<std::uint32_t>(5.0f));
    geom::Polygons out;
    EXPECT_FALSE(to_polygons(tags, data, out).has_value());
  }
}
// Tags are read back from the streams and from a glyph run's draw data: values outside their sets,
// and brushes a glyph run cannot have, make the encoding malformed.
TEST(Decoder, tags_outside_their_sets_are_malformed) {
  Scene scene;
  scene.fill(Fill::NonZero, {}, Color{1, 0, 0, 1}, std::nullopt, geom::Rect{1, 2, 3, 4});
  const Encoding& fill = scene.encoding();
  ASSERT_EQ(fill.path_tags[3], PathTag::Line);
  const struct {
    const char* name;
    std::function<void(Encoding&)> change;
    const char* error;  // none: the draw decodes
  } cases[] = {
      {"the fill as recorded", [](Encoding&) {}, nullptr},
      {"a draw tag past the last", [](Encoding& e) { e.draw_tags[0] = static_cast<DrawTag>(12); },
       "unknown draw tag"},
      {"no draw tag", [](Encoding& e) { e.draw_tags[0] = static_cast<DrawTag>(0); }, "unknown draw tag"},
      {"a path tag of no segment", [](Encoding& e) { e.path_tags[3] = static_cast<PathTag>(0x07); },
       "bad path tag inside a path"},
      {"a glyph run with no brush tag",
       [](Encoding& e) {
         e.draw_tags[0] = DrawTag::GlyphRun;
         e.draw_data[1] = 0;
       },
       "bad glyph run brush"},
      {"a glyph run with an image brush",
       [](Encoding& e) {
         e.draw_tags[0] = DrawTag::GlyphRun;
         e.draw_data[1] = stream_value(DrawTag::FillImage);
       },
       "bad glyph run brush"},
      {"a glyph run with a solid brush and too few words",
       [](Encoding& e) {
         e.draw_tags[0] = DrawTag::GlyphRun;
         e.draw_data[1] = stream_value(DrawTag::FillSolid);
       },
       "draw data too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Encoding e = fill;
    c.change(e);
    Decoder decoder(e);
    const auto draw = decoder.next();
    if (c.error) {
      ASSERT_FALSE(draw.has_value());
      EXPECT_EQ(draw.error(), c.error);
    } else {
      ASSERT_TRUE(draw.has_value() && draw->has_value());
      EXPECT_EQ((*draw)->tag, DrawTag::FillSolid);
      EXPECT_EQ((*draw)->path_tags.size(), 5u);
    }
  }
}
}  // namespace
}  // namespace platform::vector::decode
