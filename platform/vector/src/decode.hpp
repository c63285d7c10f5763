#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/vector/encoding.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"
#include "platform/vector/geom/flatten.hpp"
#include "platform/vector/geom/rect.hpp"

namespace platform::vector::decode {
/// One draw of an encoding, with its path's segment tags and points (empty for pops and glyph runs).
struct Draw {
  DrawTag tag = DrawTag::FillSolid;
  std::span<const std::uint32_t> data;
  std::span<const PathTag> path_tags;
  std::span<const std::uint32_t> path_data;
  geom::Affine transform;
  Style style;
};

/// Where a decoder stands in each stream of an encoding: a draw's place, to decode it again alone.
struct Position {
  std::size_t draw = 0;
  std::size_t data = 0;
  std::size_t tag = 0;
  std::size_t point = 0;
  std::size_t transform = 0;
  std::size_t style = 0;
};

/// Walks the draws of an encoding, checking every index against its stream.
class Decoder {
 public:
  explicit Decoder(const Encoding& enc) : enc_(enc) {}
  /// The next draw, none at the end, or why the encoding is malformed.
  [[nodiscard]] std::expected<std::optional<Draw>, std::string> next();
  /// Where the next draw starts.
  Position position() const { return {draw_, data_, tag_, point_, transform_, style_}; }
  /// Goes back (or on) to a position this decoder's encoding gave.
  void seek(const Position& p) {
    draw_ = p.draw;
    data_ = p.data;
    tag_ = p.tag;
    point_ = p.point;
    transform_ = p.transform;
    style_ = p.style;
  }

 private:
  [[nodiscard]] std::expected<void, std::string> read_path(Draw& draw);

  const Encoding& enc_;
  std::size_t draw_ = 0;
  std::size_t data_ = 0;
  std::size_t tag_ = 0;
  std::size_t point_ = 0;
  std::size_t transform_ = 0;  // count of TRANSFORM tags seen
  std::size_t style_ = 0;      // count of STYLE tags seen
};

inline float f32(std::uint32_t word) { return std::bit_cast<float>(word); }

/// Replaces `path` with the path's elements.
void to_path(std::span<const PathTag> tags, std::span<const std::uint32_t> data, geom::BezPath& path);

/// The bounds of a path's points, and whether they are all finite.
struct PointBounds {
  geom::Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  bool finite = true;
  void take(double x, double y) {
    finite = finite && std::isfinite(x) && std::isfinite(y);
    box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
  }
};

/// The bounds of the points `data`.
inline PointBounds bounds_of(std::span<const std::uint32_t> data) {
  PointBounds b;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) b.take(f32(data[i]), f32(data[i + 1]));
  return b;
}

/// Replaces `out` with the polylines that flattening a path of moves and lines gives (reusing
/// their storage, as `geom::flatten` does), and gives its points' bounds; none, and `out` left
/// unspecified, when the path has a curve or a close.
std::optional<PointBounds> to_polylines(std::span<const PathTag> tags, std::span<const std::uint32_t> data,
                                        std::vector<geom::Polyline>& out);

/// Replaces `out` with the polygons a fill of a path of moves, lines and closes covers (each
/// sub-path's points, a close adding none), and gives its points' bounds; none, and `out` left
/// unspecified, when the path has a curve or a sub-path that does not start with a move.
std::optional<PointBounds> to_polygons(std::span<const PathTag> tags, std::span<const std::uint32_t> data,
                                       geom::Polygons& out);

/// The affine map of six f32 words (a b c d e f).
geom::Affine affine(std::span<const std::uint32_t> words);

/// An inline brush transform (flag word then six f32) at `words`; none when the flag is 0.
std::optional<geom::Affine> brush_transform(std::span<const std::uint32_t> words);
}  // namespace platform::vector::decode
