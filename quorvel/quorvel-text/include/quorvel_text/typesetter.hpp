#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/layout.hpp"
#include "quorvel_text/run_brush.hpp"
#include "quorvel_text/shape_cache.hpp"
#include "quorvel_text/text_style.hpp"

namespace platform::textlayout {
class SystemFonts;
}

namespace quorvel_text {
/// A laid-out paragraph: lines, glyph runs, width, full width and height. Plain layouts carry
/// no brush; brushed layouts carry one per run.
using Layout = platform::textlayout::Layout;

/// Turns texts and style parameters into laid-out paragraphs, with the built-in fonts, a
/// monospace family stack and a two-generation cache of plain layouts. One thread at a time.
class Typesetter {
 public:
  /// The system fonts plus the four built-in fonts.
  Typesetter();
  /// The same over another font snapshot (tests use their own font directory).
  explicit Typesetter(std::shared_ptr<const platform::textlayout::SystemFonts> system);
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  Layout layout(std::string_view text, float size, std::optional<float> max_width, TextAlign align,
                float line_height, bool italic, std::optional<std::string_view> family, float weight,
                bool underline, bool strikethrough, float letter_spacing, float word_spacing);

  /// The cached plain layout of `text` in `style`, wrapped at `max_width` when given, without a line
  /// limit; the result is the caller's own copy.
  Layout layout_inner(std::string_view text, std::optional<float> max_width, const TextStyle& style);

  /// The plain layout `layout_inner` gives, made anew and not kept: for texts laid out once each in
  /// numbers that would only push the kept layouts out (a board's texts at a zoom step).
  Layout layout_uncached(std::string_view text, std::optional<float> max_width, const TextStyle& style);

  /// The plain layout cut to the style's `max_lines` lines, ending in "…" with its `ellipsis`.
  Layout layout_clamped(std::string_view text, std::optional<float> max_width, const TextStyle& style);

  /// A brushed layout with style overrides over byte ranges; not cached. Of the style it reads the
  /// size, weight, line height, italic, family, decorations and alignment.
  Layout layout_spans(std::string_view text, RunBrush brush, std::span<const TextSpan> spans,
                      std::optional<float> max_width, const TextStyle& style);

  /// A brushed layout with coloured byte ranges and no wrapping; not cached. Of the style it reads
  /// the size, weight, line height, family, decorations and alignment (not italic).
  Layout layout_runs(std::string_view text, RunBrush brush, std::span<const ColoredRun> runs,
                     const TextStyle& style);

  /// Whether some family of the collection has this name, ignoring ASCII case.
  bool hay_familia(std::string_view family) const;
  /// Every family name, sorted by bytes, without duplicates.
  std::vector<std::string> familias_disponibles() const;
  /// Whether the generic family "emoji" resolves to at least one family.
  bool hay_fuente_de_emoji() const;
  /// Empties the cache (layouts may depend on the fonts about to change) and lends the fonts.
  platform::textlayout::FontContext& font_context_mut();

  std::string_view mono_stack() const { return mono_stack_; }
  const ShapeCache& cache() const { return cache_; }

 private:
  /// The parsed stack of a family name, the last one kept.
  const platform::textlayout::FontStack& stack_for(std::string_view family);
  platform::textlayout::RangedBuilder start(platform::textlayout::LayoutContext& cx, std::string_view text);

  std::unique_ptr<platform::textlayout::FontContext> font_cx_;
  std::string mono_stack_;
  std::optional<std::string> stack_family_;
  platform::textlayout::FontStack stack_;
  platform::textlayout::LayoutContext layout_cx_;
  platform::textlayout::LayoutContext layout_cx_runs_;
  ShapeCache cache_;
};

/// The monospace stack for a list of family names: "Liberation Mono", then the best family
/// whose name contains "Nerd Font" (those ending in "Nerd Font Mono" first, then "Nerd Font").
std::string stack_monospace(std::span<const std::string> families);
}  // namespace quorvel_text
