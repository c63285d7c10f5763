#pragma once

#include <hb-ot.h>
#include <hb.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "coverage.hpp"
#include "platform/textlayout/font_collection.hpp"
#include "platform/textlayout/font_context.hpp"
#include "platform/textlayout/style.hpp"
#include "shape_memo.hpp"

namespace platform::textlayout {
/// Vertical metrics of a face in font units, y up.
struct FaceMetrics {
  float upem = 1000;
  float ascent = 0, descent = 0, line_gap = 0;
  float underline_offset = 0, underline_size = 0;
  float strikeout_offset = 0, strikeout_size = 0;
};

/// Shaping fonts of one font context: HarfBuzz fonts at the face's em scale (glyph positions are
/// scaled to the run size afterwards), metrics, and family matching results.
struct FontCacheImpl {
  explicit FontCacheImpl(FontCollection& fonts) : collection(&fonts) {}
  ~FontCacheImpl();
  FontCacheImpl(const FontCacheImpl&) = delete;
  FontCacheImpl& operator=(const FontCacheImpl&) = delete;

  struct Face {
    FontRef ref;
    hb_font_t* font = nullptr;
    FaceMetrics metrics;
  };
  /// The shaping font of a collection face; nothing when its file cannot be read.
  const Face* face(std::size_t index);
  /// The face's font with variation settings applied.
  hb_font_t* font(std::size_t index, std::span<const FontVariation> variations);
  /// The face of `family` that CSS font matching picks for the weight, slant and stretch.
  std::optional<std::size_t> match(std::string_view family, float weight, bool italic, float width_percent);
  /// The face for a grapheme cluster: the first family of `stack` whose matched face covers
  /// the cluster, then the script's fallback families, then sans-serif, then any installed face; nothing when the
  /// collection has no readable face.
  /// `first_family` is set when the face came from the stack's first family.
  std::optional<std::size_t> select(const Style& style, std::u32string_view cluster, std::string_view script_tag,
                                    bool common_script, bool* first_family = nullptr);
  /// Whether a face has every character of the cluster that needs a glyph.
  bool covers(std::size_t face, std::u32string_view cluster);
  /// Whether a face has a glyph for `c`.
  bool covers(std::size_t face, char32_t c) { return coverage(face).has(c); }
  /// The code points a face has glyphs for.
  const Coverage& coverage(std::size_t face) {
    if (face >= coverage_.size()) coverage_.resize(collection->face_count());
    std::unique_ptr<Coverage>& slot = coverage_[face];
    if (slot == nullptr) slot = std::make_unique<Coverage>(collection->face(face));
    return *slot;
  }
  void clear();

  FontCollection* collection;
  std::uint64_t seen_revision = 0;
  std::unordered_map<std::size_t, std::optional<Face>> faces;
  std::map<std::pair<std::size_t, std::vector<std::pair<std::uint32_t, float>>>, hb_font_t*> varied;
  std::map<std::tuple<std::string, float, bool, float>, std::optional<std::size_t>> matches;
  /// Runs shaped with these fonts, which it names: cleared with them.
  ShapeMemo shaped;

 private:
  std::vector<std::unique_ptr<Coverage>> coverage_;  // by face index, made on first use
};
}  // namespace platform::textlayout
