#include "decode.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "geom/cpu.hpp"
#include "geom/pair.hpp"

namespace platform::vector::decode {
namespace {
constexpr int points_for(PathTag tag) {
  switch (tag) {
    case PathTag::Move:
    case PathTag::Line:
      return 1;
    case PathTag::Quad:
      return 2;
    case PathTag::Cubic:
      return 3;
    case PathTag::Close:
      return 0;
    default: return -1;
  }
}

// One more than the path data words of each segment tag; zero for a tag that is not a segment.
constexpr std::array<std::uint8_t, 256> kPointWords = [] {
  std::array<std::uint8_t, 256> t{};
  for (int tag = 0; tag < 256; ++tag) {
    const int n = points_for(static_cast<PathTag>(tag));
    t[static_cast<std::size_t>(tag)] = n < 0 ? 0 : static_cast<std::uint8_t>(2 * n + 1);
  }
  return t;
}();

bool consumes_path(DrawTag tag) { return tag != DrawTag::PopLayer && tag != DrawTag::GlyphRun; }

// The end of the run of line tags from `j`: eight tags at a time while all eight are lines.
std::size_t lines_end(std::span<const PathTag> tags, std::size_t j) {
  constexpr std::uint64_t kEightLines = 0x0101010101010101ull * stream_value(PathTag::Line);
  for (; j + 8 <= tags.size(); j += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, tags.data() + j, sizeof eight);
    const std::uint64_t other = eight ^ kEightLines;
    if (other == 0) continue;
    // The first tag that is not a line is the byte first in memory that differs.
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(other) : std::countl_zero(other);
    return j + static_cast<std::size_t>(bit) / 8;
  }
  while (j < tags.size() && tags[j] == PathTag::Line) ++j;
  return j;
}

// Bounds of points as PointBounds::take has them, on x and y at once. `not_finite` stays 0 while
// every coordinate is finite, NaN after any that is not.
struct PairBounds {
  geom::Pair lo = {INFINITY, INFINITY};
  geom::Pair hi = {-INFINITY, -INFINITY};
  geom::Pair not_finite = {0, 0};
  void take(geom::Pair v) {
    not_finite += v - v;
    lo = v < lo ? v : lo;
    hi = hi < v ? v : hi;
  }
  PointBounds bounds() const {
    PointBounds b;
    b.box = {lo[0], lo[1], hi[0], hi[1]};
    b.finite = not_finite[0] + not_finite[1] == 0;
    return b;
  }
};
}  // namespace

std::expected<void, std::string> Decoder::read_path(Draw& draw) {
  const auto& tags = enc_.path_tags;
  // Transform and style advances come first, then the segments up to PATH_END.
  while (tag_ < tags.size() && (tags[tag_] == PathTag::Transform || tags[tag_] == PathTag::Style)) {
    if (tags[tag_] == PathTag::Transform)
      ++transform_;
    else ++style_;
    ++tag_;
  }
  if (transform_ == 0 || transform_ > enc_.transforms.size()) return std::unexpected("transform index out of range");
  if (style_ == 0 || style_ > enc_.styles.size()) return std::unexpected("style index out of range");
  const std::size_t begin = tag_;
  const std::size_t point_begin = point_;
  // A well-formed path is walked in one tight pass; any fault is named by the careful walk below.
  std::size_t words = 0;
  std::size_t i = tag_;
  for (; i < tags.size() && kPointWords[stream_value(tags[i])] > 0; ++i) {
    words += static_cast<std::size_t>(kPointWords[stream_value(tags[i])] - 1);
  }
  if (i < tags.size() && tags[i] == PathTag::PathEnd && words <= enc_.path_data.size() - point_) {
    tag_ = i;
    point_ += words;
  }
  while (true) {
    if (tag_ >= tags.size()) return std::unexpected("path without an end tag");
    const PathTag t = tags[tag_];
    if (t == PathTag::PathEnd) break;
    const int n = points_for(t);
    if (n < 0) return std::unexpected("bad path tag inside a path");
    if (point_ + 2 * static_cast<std::size_t>(n) > enc_.path_data.size()) return std::unexpected("path data too short");
    point_ += 2 * static_cast<std::size_t>(n);
    ++tag_;
  }
  draw.path_tags = std::span(tags).subspan(begin, tag_ - begin);
  draw.path_data = std::span(enc_.path_data).subspan(point_begin, point_ - point_begin);
  ++tag_;
  draw.transform = enc_.transforms[transform_ - 1].to_affine();
  draw.style = enc_.styles[style_ - 1];
  return {};
}

std::expected<std::optional<Draw>, std::string> Decoder::next() {
  if (draw_ >= enc_.draw_tags.size()) return std::optional<Draw>{};
  Draw draw;
  draw.tag = enc_.draw_tags[draw_++];
  std::size_t words = 0;
  if (draw.tag == DrawTag::GlyphRun) {
    if (data_ + draw_data::kGlyphRunHeader > enc_.draw_data.size()) return std::unexpected("draw data too short");
    const auto brush = static_cast<DrawTag>(enc_.draw_data[data_ + 1]);
    const auto brush_words = data_words(brush);
    if (!brush_words || brush < DrawTag::FillSolid || brush > DrawTag::FillSweep) {
      return std::unexpected("bad glyph run brush");
    }
    words = draw_data::kGlyphRunHeader + *brush_words;
  } else {
    const auto w = data_words(draw.tag);
    if (!w) return std::unexpected("unknown draw tag");
    words = *w;
  }
  if (data_ + words > enc_.draw_data.size()) return std::unexpected("draw data too short");
  draw.data = std::span(enc_.draw_data).subspan(data_, words);
  data_ += words;
  if (consumes_path(draw.tag)) {
    if (auto r = read_path(draw); !r) return std::unexpected(r.error());
  }
  return draw;
}

void to_path(std::span<const PathTag> tags, std::span<const std::uint32_t> data, geom::BezPath& path) {
  path.clear();
  path.reserve(tags.size());
  std::size_t i = 0;
  auto pt = [&]() {
    const geom::Point p{f32(data[i]), f32(data[i + 1])};
    i += 2;
    return p;
  };
  for (const PathTag t : tags) {
    switch (t) {
      case PathTag::Move:
        path.move_to(pt());
        break;
      case PathTag::Line:
        path.line_to(pt());
        break;
      case PathTag::Quad: {
        const auto c = pt();
        path.quad_to(c, pt());
        break;
      }
      case PathTag::Cubic: {
        const auto c1 = pt();
        const auto c2 = pt();
        path.curve_to(c1, c2, pt());
        break;
      }
      case PathTag::Close:
        path.close_path();
        break;
      default: break;
    }
  }
}

namespace {
[[gnu::always_inline]] inline std::optional<PointBounds> lines_of(std::span<const PathTag> tags,
                                                                  std::span<const std::uint32_t> data,
                                                                  std::vector<geom::Polyline>& out) {
  PairBounds bounds;
  std::size_t used = 0;
  const std::uint32_t* d = data.data();
  // Each sub-path is a move and the lines after it; lines before any move start at the origin.
  for (std::size_t i = 0; i < tags.size();) {
    const bool from_origin = i == 0 && tags[i] == PathTag::Line;
    if (tags[i] != PathTag::Move && !from_origin) return std::nullopt;
    const std::size_t j = lines_end(tags, i + 1);
    const std::size_t count = j - i + (from_origin ? 1 : 0);
    // A sub-path of its first point alone is no line.
    geom::Point* o = nullptr;
    if (count > 1) {
      if (used == out.size()) out.emplace_back();
      geom::Polyline& line = out[used++];
      line.closed = false;
      line.points.resize(count);
      o = line.points.data();
      if (from_origin) *o++ = {};
    }
    const std::uint32_t* const end = d + 2 * (j - i);
    for (; o && d != end; d += 2) {
      const geom::Pair v = {f32(d[0]), f32(d[1])};
      bounds.take(v);
      geom::put_pair(o++, v);
    }
    for (; d != end; d += 2) bounds.take(geom::Pair{f32(d[0]), f32(d[1])});
    i = j;
  }
  out.erase(out.begin() + static_cast<std::ptrdiff_t>(used), out.end());
  return bounds.bounds();
}

#if defined(__x86_64__)
// In the encoding of AVX2, whose instructions of three operands copy far fewer registers: the same
// arithmetic, so the same points and bounds.
[[gnu::target("avx2")]] std::optional<PointBounds> lines_of_avx2(std::span<const PathTag> tags,
                                                                 std::span<const std::uint32_t> data,
                                                                 std::vector<geom::Polyline>& out) {
  return lines_of(tags, data, out);
}
#endif
}  // namespace

std::optional<PointBounds> to_polylines(std::span<const PathTag> tags, std::span<const std::uint32_t> data,
                                        std::vector<geom::Polyline>& out) {
#if defined(__x86_64__)
  if (kHasAvx2) return lines_of_avx2(tags, data, out);
#endif
  return lines_of(tags, data, out);
}

std::optional<PointBounds> to_polygons(std::span<const PathTag> tags, std::span<const std::uint32_t> data,
                                       geom::Polygons& out) {
  // As to_polylines, each sub-path a move, the lines after it and perhaps a close: a sub-path that
  // ends in anything else gives up before its points are taken.
  PairBounds bounds;
  out.clear();
  const std::uint32_t* d = data.data();
  for (std::size_t i = 0; i < tags.size();) {
    if (tags[i] != PathTag::Move) return std::nullopt;
    std::size_t j = i + 1;
    while (j < tags.size() && tags[j] == PathTag::Line) ++j;
    const bool closed = j < tags.size() && tags[j] == PathTag::Close;
    if (j < tags.size() && !closed && tags[j] != PathTag::Move) return std::nullopt;
    for (const std::uint32_t* end = d + 2 * (j - i); d != end; d += 2) {
      const geom::Pair v = {f32(d[0]), f32(d[1])};
      bounds.take(v);
      out.points.push_back(geom::point(v));
    }
    out.ends.push_back(static_cast<std::uint32_t>(out.points.size()));
    i = closed ? j + 1 : j;
  }
  return bounds.bounds();
}

geom::Affine affine(std::span<const std::uint32_t> words) {
  return {f32(words[0]), f32(words[1]), f32(words[2]), f32(words[3]), f32(words[4]), f32(words[5])};
}

std::optional<geom::Affine> brush_transform(std::span<const std::uint32_t> words) {
  if (words.size() < 7 || words[0] == 0) return std::nullopt;
  return affine(words.subspan(1, 6));
}
}  // namespace platform::vector::decode
