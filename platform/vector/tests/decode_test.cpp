// Paths decoded from a scene's streams.
#include "decode.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "platform/vector/geom/flatten.hpp"
#include "raster/chains.hpp"

namespace platform::vector::decode {
namespace {
struct Encoded {
  std::vector<std::uint8_t> tags;
  std::vector<std::uint32_t> data;
  void add(std::uint8_t tag, float x, float y) {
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
    const std::uint8_t tag = rng() % 5 == 0 ? path_tag::kMove : path_tag::kLine;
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
    for (const int after : {-1, int{path_tag::kMove}, int{path_tag::kQuad}, int{path_tag::kClose}}) {
      SCOPED_TRACE(testing::Message() << run << " lines, then " << after);
      Encoded e;
      e.add(path_tag::kMove, 1, 2);
      for (int k = 0; k < run; ++k) e.add(path_tag::kLine, static_cast<float>(k % 5), static_cast<float>(k));
      if (after == path_tag::kMove) {
        e.add(path_tag::kMove, 7, 7);
        e.add(path_tag::kLine, 9, 3);
      } else if (after == path_tag::kQuad) {
        e.add(path_tag::kQuad, 3, 3);
        e.data.insert(e.data.end(), 2, std::bit_cast<std::uint32_t>(4.0f));
      } else if (after == path_tag::kClose) {
        e.tags.push_back(path_tag::kClose);
      }
      geom::BezPath path;
      to_path(e.tags, e.data, path);
      std::vector<geom::Polyline> lines;
      const auto b = to_polylines(e.tags, e.data, lines);
      EXPECT_EQ(b.has_value(), after == -1 || after == path_tag::kMove);
      if (b) {
        EXPECT_EQ(lines, geom::flatten(path, 0.1));
      }
      geom::Polygons polys;
      const auto pb = to_polygons(e.tags, e.data, polys);
      EXPECT_EQ(pb.has_value(), after != path_tag::kQuad);
      if (pb) {
        EXPECT_EQ(polys.points.size(), static_cast<std::size_t>(run + 1 + (after == path_tag::kMove ? 2 : 0)));
        EXPECT_EQ(polys.ends.back(), polys.points.size());
      }
    }
  }
}

TEST(Decode, paths_with_curves_or_closes_are_not_taken_as_lines) {
  for (const std::uint8_t tag : {path_tag::kQuad, path_tag::kCubic, path_tag::kClose}) {
    SCOPED_TRACE(static_cast<int>(tag));
    Encoded e;
    e.add(path_tag::kMove, 1, 2);
    e.add(path_tag::kLine, 3, 4);
    e.tags.push_back(tag);
    const int words = tag == path_tag::kQuad ? 4 : tag == path_tag::kCubic ? 6 : 0;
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
    if (!e.tags.empty()) e.tags[0] = path_tag::kMove;
    for (std::size_t i = 1; i < e.tags.size(); ++i) {
      if (e.tags[i] == path_tag::kMove && rng() % 2 == 0) {
        e.tags.insert(e.tags.begin() + static_cast<std::ptrdiff_t>(i++), path_tag::kClose);
      }
    }
    if (!e.tags.empty() && rng() % 2 == 0) e.tags.push_back(path_tag::kClose);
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
  const std::vector<std::vector<std::uint8_t>> cases = {
      {path_tag::kLine, path_tag::kLine},
      {path_tag::kMove, path_tag::kLine, path_tag::kClose, path_tag::kLine},
      {path_tag::kMove, path_tag::kClose, path_tag::kClose},
      {path_tag::kMove, path_tag::kQuad},
      {path_tag::kMove, path_tag::kCubic},
  };
  for (const auto& tags : cases) {
    SCOPED_TRACE(testing::PrintToString(tags));
    std::size_t words = 0;
    for (const std::uint8_t t : tags) {
      words += t == path_tag::kQuad ? 4 : t == path_tag::kCubic ? 6 : t == path_tag::kClose ? 0 : 2;
    }
    const std::vector<std::uint32_t> data(words, std::bit_cast<std::uint32_t>(5.0f));
    geom::Polygons out;
    EXPECT_FALSE(to_polygons(tags, data, out).has_value());
  }
}
}  // namespace
}  // namespace platform::vector::decode
