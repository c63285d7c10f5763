#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::textlayout {
/// Straight-alpha sRGB colour carried by a run for drawing; never affects shaping.
struct Brush {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Brush&) const = default;
};

/// One entry of a font stack: a family name, or a CSS generic keyword such as "sans-serif".
struct FamilyName {
  std::string name;
  bool generic = false;
  bool operator==(const FamilyName&) const = default;
};
using FontStack = std::vector<FamilyName>;

/// CSS font-family syntax: quoted or bare names separated by commas; the bare keywords serif,
/// sans-serif, monospace, cursive, fantasy, system-ui, emoji and math are generic. Empty entries
/// are skipped.
FontStack parse_font_stack(std::string_view css);

struct FontFeature {
  std::uint32_t tag = 0;
  std::uint32_t value = 1;
  bool operator==(const FontFeature&) const = default;
};
/// CSS font-feature-settings: `"liga" 0, "kern", "ss01" on`. An entry that does not parse is
/// dropped; "normal" gives none.
std::vector<FontFeature> parse_feature_settings(std::string_view css);

struct FontVariation {
  std::uint32_t tag = 0;
  float value = 0;
  bool operator==(const FontVariation&) const = default;
};
/// CSS font-variation-settings: `"wght" 650, "wdth" 80`. Unparsable entries are dropped.
std::vector<FontVariation> parse_variation_settings(std::string_view css);

/// The resolved style of a stretch of text. Sizes are pixels at display scale 1.
struct Style {
  float size = 16;
  /// Absolute line height in pixels; absent: the font's ascent + descent + line gap.
  std::optional<float> line_height;
  float weight = 400;
  bool italic = false;
  FontStack stack = {{"sans-serif", true}};
  bool underline = false;
  bool strikethrough = false;
  /// Overrides of the font's own decoration metrics, in pixels (offset: up from the baseline).
  std::optional<float> underline_offset, underline_size, strikethrough_offset, strikethrough_size;
  float letter_spacing = 0;
  float word_spacing = 0;
  bool overflow_anywhere = false;
  std::vector<FontFeature> features;
  std::vector<FontVariation> variations;
  /// Font stretch as a ratio (1 normal, 0.75 condensed).
  float width = 1;
  std::optional<Brush> brush;
};

/// A style change over a byte range; only present fields apply, later changes win.
struct StyleChange {
  std::optional<float> size{};
  std::optional<float> line_height{};
  std::optional<float> weight{};
  std::optional<bool> italic{};
  std::optional<FontStack> stack{};
  std::optional<bool> underline{};
  std::optional<bool> strikethrough{};
  std::optional<float> letter_spacing{};
  std::optional<float> word_spacing{};
  std::optional<bool> overflow_anywhere{};
  std::optional<std::vector<FontFeature>> features{};
  std::optional<std::vector<FontVariation>> variations{};
  std::optional<float> width{};
  std::optional<Brush> brush{};

  void apply_to(Style& style) const;
};

enum class Alignment : std::uint8_t { Start, Middle, End, Justified };
}  // namespace platform::textlayout
