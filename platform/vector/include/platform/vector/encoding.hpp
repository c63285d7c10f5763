#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "platform/vector/brush.hpp"
#include "platform/vector/geom/affine.hpp"

namespace platform::vector {
/// Path tags, as the path tag stream holds them: one byte each.
enum class PathTag : std::uint8_t {
  Move = 0x01,
  Line = 0x02,
  Quad = 0x03,
  Cubic = 0x04,
  Close = 0x05,
  /// Ends one fill, stroke or clip path.
  PathEnd = 0x10,
  /// The following paths use the next transform.
  Transform = 0x20,
  /// The following paths use the next style.
  Style = 0x40,
};

/// Draw tags, as the draw tag stream holds them: one word each. Every draw except `PopLayer` and
/// `GlyphRun` consumes one path.
enum class DrawTag : std::uint32_t {
  FillSolid = 1,
  FillLinear = 2,
  FillRadial = 3,
  FillSweep = 4,
  FillImage = 5,
  PushLayer = 6,
  PushLumaMask = 7,
  PopLayer = 8,
  BlurRRect = 9,
  GlyphRun = 10,
  /// A retained layer: its clip path, then the layer's content drawn from the scene's retained table.
  Retained = 11,
};

/// A tag's byte or word in its stream.
constexpr std::uint8_t stream_value(PathTag tag) { return static_cast<std::uint8_t>(tag); }
constexpr std::uint32_t stream_value(DrawTag tag) { return static_cast<std::uint32_t>(tag); }

/// Number of draw data words a draw with this tag carries; none for an unknown tag and for
/// `GlyphRun`, whose length depends on its brush. Inline: scene appends call it once a draw.
constexpr std::optional<std::uint32_t> data_words(DrawTag tag);

/// Draw data layouts, word offsets from the draw's first word. A brush transform is inline: a flag
/// word (0 absent, 1 present) then six f32, kept relative to the draw's transform.
namespace draw_data {
// FILL_SOLID: colour r g b a (f32, straight alpha)
inline constexpr std::uint32_t kSolidWords = 4;
// FILL_LINEAR/RADIAL/SWEEP: ramp patch index, brush transform (7 words), then the geometry:
// linear x0 y0 x1 y1; radial x0 y0 r0 x1 y1 r1; sweep cx cy start end
inline constexpr std::uint32_t kGradientHeader = 8;
inline constexpr std::uint32_t kLinearWords = kGradientHeader + 4;
inline constexpr std::uint32_t kRadialWords = kGradientHeader + 6;
inline constexpr std::uint32_t kSweepWords = kGradientHeader + 4;
// FILL_IMAGE: image patch index, brush transform (7 words)
inline constexpr std::uint32_t kImageWords = 8;
// PUSH_LAYER: mix, compose, alpha (f32)
inline constexpr std::uint32_t kLayerWords = 3;
// PUSH_LUMA_MASK: alpha (f32)
inline constexpr std::uint32_t kLumaWords = 1;
// BLUR_RRECT: colour r g b a, corner radius, standard deviation (f32)
inline constexpr std::uint32_t kBlurWords = 6;
// RETAINED: retained table index, key (low word, high word), content transform (6 f32)
inline constexpr std::uint32_t kRetainedWords = 9;
// GLYPH_RUN: glyph run index, brush draw tag (a fill tag other than image), then that brush's words
inline constexpr std::uint32_t kGlyphRunHeader = 2;
}  // namespace draw_data

constexpr std::optional<std::uint32_t> data_words(DrawTag tag) {
  switch (tag) {
    case DrawTag::FillSolid:
      return draw_data::kSolidWords;
    case DrawTag::FillLinear:
      return draw_data::kLinearWords;
    case DrawTag::FillRadial:
      return draw_data::kRadialWords;
    case DrawTag::FillSweep:
      return draw_data::kSweepWords;
    case DrawTag::FillImage:
      return draw_data::kImageWords;
    case DrawTag::PushLayer:
      return draw_data::kLayerWords;
    case DrawTag::PushLumaMask:
      return draw_data::kLumaWords;
    case DrawTag::PopLayer:
      return 0;
    case DrawTag::BlurRRect:
      return draw_data::kBlurWords;
    case DrawTag::Retained:
      return draw_data::kRetainedWords;
    default: return std::nullopt;
  }
}

/// A draw transform: 2×2 matrix (a b c d, column-major) then translation (e f).
struct Transform {
  std::array<float, 6> m{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  friend constexpr bool operator==(const Transform&, const Transform&) = default;
  static Transform from_affine(const geom::Affine& a);
  geom::Affine to_affine() const { return {m[0], m[1], m[2], m[3], m[4], m[5]}; }
};

/// Style word layout.
namespace style_flags {
inline constexpr std::uint32_t kStroke = 1u << 0;
inline constexpr std::uint32_t kEvenOdd = 1u << 1;
inline constexpr std::uint32_t kJoinShift = 2;   // 2 bits: geom::Join
inline constexpr std::uint32_t kCapShift = 4;    // 2 bits: geom::Cap
inline constexpr std::uint32_t kMiterShift = 16; // 16 bits: miter limit as f16
}  // namespace style_flags

struct Style {
  std::uint32_t flags = 0;
  float line_width = 0.0f;
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

/// A gradient's colour ramp: stops [stops_begin, stops_end) of the colour stop table.
struct RampPatch {
  std::uint32_t draw_data_offset = 0;
  std::uint32_t stops_begin = 0;
  std::uint32_t stops_end = 0;
  Extend extend = Extend::Pad;
  ColorSpace interpolation_space = ColorSpace::Srgb;
  HueDirection hue_direction = HueDirection::Shorter;
  friend constexpr bool operator==(const RampPatch&, const RampPatch&) = default;
};

/// An image by id and placement; its pixels live in the scene's side table.
struct ImagePatch {
  std::uint32_t draw_data_offset = 0;
  std::uint64_t image_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ImageFormat format = ImageFormat::Rgba8;
  ImageAlphaType alpha_type = ImageAlphaType::Alpha;
  Extend x_extend = Extend::Pad;
  Extend y_extend = Extend::Pad;
  ImageQuality quality = ImageQuality::Medium;
  float alpha = 1.0f;
  friend constexpr bool operator==(const ImagePatch&, const ImagePatch&) = default;
};

struct GlyphRunPatch {
  std::uint32_t glyph_run = 0;
  friend constexpr bool operator==(const GlyphRunPatch&, const GlyphRunPatch&) = default;
};

using Patch = std::variant<RampPatch, GlyphRunPatch, ImagePatch>;

/// One positioned glyph, in the run's coordinates (y down, baseline at 0).
struct Glyph {
  std::uint32_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  friend constexpr bool operator==(const Glyph&, const Glyph&) = default;
};

/// A glyph run: the font by id, placement, and the paint style (fill or stroke).
struct GlyphRun {
  std::uint64_t font_id = 0;
  std::uint32_t font_index = 0;
  Transform transform;
  std::optional<Transform> glyph_transform;
  float font_size = 16.0f;
  bool hint = false;
  Style style;
  /// Ranges into the normalised coordinate and glyph tables.
  std::uint32_t coords_begin = 0;
  std::uint32_t coords_end = 0;
  std::uint32_t glyphs_begin = 0;
  std::uint32_t glyphs_end = 0;
  /// Where the run's draw data starts in the draw data stream.
  std::uint32_t draw_data_offset = 0;
  friend constexpr bool operator==(const GlyphRun&, const GlyphRun&) = default;
};

/// Late-bound resources, in hashing order.
struct Resources {
  std::vector<Patch> patches;
  std::vector<ColorStop> color_stops;
  std::vector<Glyph> glyphs;
  std::vector<GlyphRun> glyph_runs;
  /// Variation coordinates in F2Dot14.
  std::vector<std::int16_t> normalized_coords;
  friend bool operator==(const Resources&, const Resources&) = default;
};

/// Scene flag bits (the fifth counter).
namespace scene_flags {
inline constexpr std::uint32_t kHasLumaMask = 1u << 0;
inline constexpr std::uint32_t kHasNonNormalBlend = 1u << 1;
}  // namespace scene_flags

/// The recorded scene. Geometry is stored in each shape's own coordinates in `path_data`; transforms
/// only place it.
struct Encoding {
  std::vector<PathTag> path_tags;
  std::vector<std::uint32_t> path_data;
  std::vector<DrawTag> draw_tags;
  std::vector<std::uint32_t> draw_data;
  std::vector<Transform> transforms;
  std::vector<Style> styles;
  Resources resources;
  std::uint32_t n_paths = 0;
  std::uint32_t n_path_segments = 0;
  std::uint32_t n_clips = 0;
  std::uint32_t n_open_clips = 0;
  std::uint32_t flags = 0;
  friend bool operator==(const Encoding&, const Encoding&) = default;

  bool empty() const { return path_tags.empty() && draw_tags.empty() && resources.patches.empty(); }
};

/// Encodes and decodes the f16 miter limit of a style word.
std::uint16_t f32_to_f16(float v);
float f16_to_f32(std::uint16_t h);
}  // namespace platform::vector
