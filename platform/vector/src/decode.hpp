#pragma once

#include <bit>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/vector/encoding.hpp"
#include "platform/vector/geom/affine.hpp"
#include "platform/vector/geom/bez_path.hpp"

namespace platform::vector::decode {
/// One draw of an encoding, with its path's segment tags and points (empty for pops and glyph runs).
struct Draw {
  std::uint32_t tag = 0;
  std::span<const std::uint32_t> data;
  std::span<const std::uint8_t> path_tags;
  std::span<const std::uint32_t> path_data;
  geom::Affine transform;
  Style style;
};

/// Walks the draws of an encoding, checking every index against its stream.
class Decoder {
 public:
  explicit Decoder(const Encoding& enc) : enc_(enc) {}
  /// The next draw, none at the end, or why the encoding is malformed.
  [[nodiscard]] std::expected<std::optional<Draw>, std::string> next();

 private:
  std::expected<void, std::string> read_path(Draw& draw);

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
void to_path(std::span<const std::uint8_t> tags, std::span<const std::uint32_t> data, geom::BezPath& path);

/// The affine map of six f32 words (a b c d e f).
geom::Affine affine(std::span<const std::uint32_t> words);

/// An inline brush transform (flag word then six f32) at `words`; none when the flag is 0.
std::optional<geom::Affine> brush_transform(std::span<const std::uint32_t> words);
}  // namespace platform::vector::decode
