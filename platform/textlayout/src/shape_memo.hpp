#pragma once

#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace platform::textlayout {
/// What HarfBuzz gave for the runs shaped lately. Fonts shape at their face's em scale and the
/// positions are scaled to the run's size afterwards, so a run laid out again at another size (a
/// zoom) takes the glyphs it was given before instead of being shaped again.
class ShapeMemo {
 public:
  /// A shaping call: the font, direction, script and features, the code points of the context
  /// and which of them the run is.
  struct Call {
    hb_font_t* font;
    bool rtl;
    hb_script_t script;
    std::span<const hb_feature_t> features;
    std::span<const hb_codepoint_t> context;
    unsigned item_offset;
    unsigned item_length;
  };
  struct Shaped {
    std::vector<hb_glyph_info_t> infos;
    std::vector<hb_glyph_position_t> positions;
  };

  /// What the call gave when it was made lately; null otherwise.
  const Shaped* find(const Call& call) const;
  /// Keeps what `buffer` holds after shaping `call`, and gives it: past `kMaxRuns` runs those
  /// kept go first.
  const Shaped& keep(const Call& call, hb_buffer_t* buffer);
  void clear() { runs_.clear(); }

  static constexpr std::size_t kMaxRuns = 16384;

 private:
  struct Run {
    hb_font_t* font;
    bool rtl;
    hb_script_t script;
    std::vector<hb_feature_t> features;
    std::vector<hb_codepoint_t> context;
    unsigned item_offset;
    unsigned item_length;
    Shaped shaped;
  };
  static std::uint64_t hash(const Call& call);
  static bool same(const Run& run, const Call& call);

  /// By the call's hash; a call whose hash another holds takes its place.
  std::unordered_map<std::uint64_t, Run> runs_;
};
}  // namespace platform::textlayout
