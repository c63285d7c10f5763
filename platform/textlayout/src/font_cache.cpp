/*
 * Turns a style and a grapheme cluster into a HarfBuzz font. select walks the style's families,
 * then the fallbacks, asking match for one collection index per family and covers whether that
 * face will do; face loads an index and font applies variation settings to it. Each cache keeps
 * its own maps by collection index, while the hb_face_t objects underneath are shared by the whole
 * process behind a mutex. Matches are dropped when the collection's revision moves, but loaded
 * faces stay until clear, which relies on an index keeping its meaning.
 */
#include "font_cache.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ascii.hpp"
#include "char_props.hpp"
#include "platform/fontblob/font_blob.hpp"

namespace platform::textlayout {
namespace {
/// HarfBuzz faces are made once per blob and face index and shared by every thread.
hb_face_t* shared_face(const fontblob::FontBlob& blob, std::uint32_t index) {
  static std::mutex mutex;
  // Allocated once and never deleted, so no destructor at exit can pull a face away from a thread
  // still using it.
  static auto* faces = new std::map<std::pair<std::uint64_t, std::uint32_t>, hb_face_t*>;
  const std::lock_guard lock(mutex);
  // A key seen for the first time gets a null slot, which is what marks the face as not made yet.
  auto& slot = (*faces)[{blob.id, index}];
  if (slot == nullptr) {
    // HarfBuzz does not copy the bytes in this mode, and no destroy callback is given, so the
    // blob's bytes must stay alive as long as the face, here until the process ends.
    hb_blob_t* hb_blob = hb_blob_create(reinterpret_cast<const char*>(blob.bytes.data()),
                                        static_cast<unsigned>(blob.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    slot = hb_face_create(hb_blob, index);
    // The face holds its own reference to the blob, so only ours is given up here.
    hb_blob_destroy(hb_blob);
    hb_face_make_immutable(slot);
  }
  return slot;
}

// The font must still have its default scale, which is the em size: that is what makes the
// positions read here font units.
FaceMetrics read_metrics(hb_font_t* font, hb_face_t* face) {
  FaceMetrics m;
  m.upem = static_cast<float>(hb_face_get_upem(face));
  hb_font_extents_t ext{};
  hb_font_get_h_extents(font, &ext);
  m.ascent = static_cast<float>(ext.ascender);
  // HarfBuzz reports the descender as negative with y up; the sign is turned so that -200 is kept
  // as a descent of 200.
  m.descent = static_cast<float>(-ext.descender);
  m.line_gap = static_cast<float>(ext.line_gap);
  const auto get = [&](hb_ot_metrics_tag_t tag, float fallback) {
    hb_position_t v = 0;
    return hb_ot_metrics_get_position(font, tag, &v) ? static_cast<float>(v) : fallback;
  };
  m.underline_size = get(HB_OT_METRICS_TAG_UNDERLINE_SIZE, m.upem / 14);
  // A table can be present and still hold zero, which the fallback in get does not catch. With
  // 1000 units per em the replacement is about 71.4.
  if (m.underline_size <= 0) m.underline_size = m.upem / 14;
  // The post table gives the bar's centre line; we keep its top edge, as FreeType reports it.
  m.underline_offset = get(HB_OT_METRICS_TAG_UNDERLINE_OFFSET, -m.upem / 10) - std::floor(m.underline_size / 2);
  m.strikeout_size = get(HB_OT_METRICS_TAG_STRIKEOUT_SIZE, m.underline_size);
  // Relies on underline_size having been made positive above, so the underline has to be read
  // first.
  if (m.strikeout_size <= 0) m.strikeout_size = m.underline_size;
  m.strikeout_offset = get(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET, m.upem * 0.3f);
  return m;
}

bool is_ignorable(char32_t c) {
  return c >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

/// CSS Fonts 4 ordering of candidate stretch, slant and weight; lower keys win.
struct MatchKey {
  // The defaulted comparison goes through the fields in declaration order, so their order is the
  // rule: any difference in width outweighs slant, and slant outweighs weight. Reordering them
  // changes which faces are picked.
  int width_rank;
  float width_distance;
  int slant_rank;
  int weight_rank;
  float weight_distance;
  auto operator<=>(const MatchKey&) const = default;
};

MatchKey match_key(const FaceInfo& f, float weight, bool italic, float width) {
  MatchKey k{};
  // Up to normal width, narrower faces come first. For a wanted 75, a face of 62.5 gets rank 0 and
  // one of 87.5 gets rank 1, so the narrower wins although both are 12.5 away.
  if (width <= 100) {
    k.width_rank = f.width <= width ? 0 : 1;
    k.width_distance = std::abs(f.width - width);
  } else {
    k.width_rank = f.width >= width ? 0 : 1;
    k.width_distance = std::abs(f.width - width);
  }
  static constexpr int kItalicOrder[3] = {2, 0, 1};   // normal, italic, oblique when italic is wanted
  static constexpr int kUprightOrder[3] = {0, 2, 1};  // oblique before italic when upright is wanted
  // The slant is used as an array index, so its values must stay 0 to 2 in the order normal,
  // italic, oblique.
  k.slant_rank = italic ? kItalicOrder[f.slant] : kUprightOrder[f.slant];
  const float w = f.weight;
  if (w == weight) {
    k.weight_rank = 0;
  } else if (weight >= 400 && weight <= 500) {
    // For a wanted 400, a face of 500 ranks 1, 300 ranks 2 and 700 ranks 3: first upwards as far
    // as 500, then lighter, then heavier than 500.
    if (w > weight && w <= 500) {
      k.weight_rank = 1;
    } else if (w < weight) {
      k.weight_rank = 2;
    } else {
      k.weight_rank = 3;
    }
  } else if (weight < 400) {
    // Light requests look lighter first: for a wanted 300, 200 beats 400 although both are 100
    // away. The branch below mirrors this for weights above 500.
    k.weight_rank = w < weight ? 1 : 2;
  } else {
    k.weight_rank = w > weight ? 1 : 2;
  }
  k.weight_distance = std::abs(w - weight);
  return k;
}
}  // namespace

FontCacheImpl::~FontCacheImpl() { clear(); }

void FontCacheImpl::clear() {
  for (auto& [index, face] : faces) {
    // An entry without a value records a face that could not be loaded and has no font to release.
    if (face && face->font != nullptr) hb_font_destroy(face->font);
  }
  for (auto& [key, font] : varied) hb_font_destroy(font);
  faces.clear();
  varied.clear();
  matches.clear();
  // Shaped runs are keyed by font pointer. If they outlived the fonts, a new font at a reused
  // address could be given another font's glyphs.
  shaped.clear();
  coverage_.clear();
}

const FontCacheImpl::Face* FontCacheImpl::face(std::size_t index) {
  // The entry goes in before loading, so a failure is remembered as an empty value and the file is
  // not tried again until clear. Map nodes do not move, so returned pointers survive later
  // insertions.
  auto [it, inserted] = faces.try_emplace(index);
  if (inserted) {
    const FaceInfo& info = collection->face(index);
    std::optional<fontblob::FontBlob> blob;
    // A blob id of 0 marks a face known only by its file path, which is registered on first use.
    if (info.ref.blob_id != 0) {
      blob = fontblob::find(info.ref.blob_id);
    } else {
      blob = fontblob::register_file(info.path);
    }
    if (blob) {
      hb_face_t* hb_face = shared_face(*blob, info.ref.index);
      Face f;
      f.ref = {blob->id, info.ref.index};
      f.font = hb_font_create(hb_face);
      hb_font_make_immutable(f.font);
      f.metrics = read_metrics(f.font, hb_face);
      it->second = f;
    }
  }
  return it->second ? &*it->second : nullptr;
}

// The cache owns the font it returns; callers must not destroy it, and it is gone after clear.
hb_font_t* FontCacheImpl::font(std::size_t index, std::span<const FontVariation> variations) {
  const Face* base = face(index);
  if (base == nullptr) return nullptr;
  if (variations.empty()) return base->font;
  std::vector<std::pair<std::uint32_t, float>> key;
  // The key keeps the caller's order, so the same settings listed in another order make a second
  // font.
  for (const FontVariation& v : variations) key.emplace_back(v.tag, v.value);
  auto& slot = varied[{index, key}];
  if (slot == nullptr) {
    slot = hb_font_create_sub_font(base->font);
    std::vector<hb_variation_t> hb_vars;
    for (const FontVariation& v : variations) hb_vars.push_back({v.tag, v.value});
    hb_font_set_variations(slot, hb_vars.data(), static_cast<unsigned>(hb_vars.size()));
    hb_font_make_immutable(slot);
  }
  return slot;
}

std::optional<std::size_t> FontCacheImpl::match(std::string_view family, float weight, bool italic, float width) {
  if (seen_revision != collection->revision()) {
    matches.clear();
    seen_revision = collection->revision();
  }
  auto key = std::make_tuple(detail::ascii_lowered(family), weight, italic, width);
  // Misses are cached too: a stored empty value means the family is known to have no face.
  if (const auto it = matches.find(key); it != matches.end()) return it->second;
  std::optional<std::size_t> best;
  std::optional<MatchKey> best_key;
  for (const std::size_t index : collection->family_faces(family)) {
    const MatchKey k = match_key(collection->face(index), weight, italic, width);
    // A strict comparison keeps the earlier face on a tie, so an embedded face, listed first by
    // the collection, beats an equal installed one.
    if (!best_key || k < *best_key) {
      best_key = k;
      best = index;
    }
  }
  matches.emplace(std::move(key), best);
  return best;
}

bool FontCacheImpl::covers(std::size_t face, std::u32string_view cluster) {
  // Controls and default-ignorable characters (joiners, variation selectors) need no glyph.
  return std::all_of(cluster.begin(), cluster.end(),
                     [&](char32_t c) { return engine::needs_no_glyph(c) || covers(face, c); });
}

std::optional<std::size_t> FontCacheImpl::select(const Style& style, std::u32string_view cluster,
                                                 std::string_view script_tag, bool common_script, bool* first_family) {
  const float width = style.width * 100;
  std::optional<std::size_t> first_found;
  // Counts single families, also those a generic name expands to. If the stack opens with a
  // generic that gives A and B and the face comes from B, attempts is 2 and first_family is set to
  // false.
  int attempts = 0;  // families tried so far
  const auto try_family = [&](std::string_view family) -> std::optional<std::size_t> {
    ++attempts;
    const auto index = match(family, style.weight, style.italic, width);
    if (!index) return std::nullopt;
    // Kept even when the face lacks the cluster, so that a missing glyph can still be drawn from
    // the preferred family.
    if (!first_found) first_found = index;
    if (covers(*index, cluster) && face(*index) != nullptr) return index;
    return std::nullopt;
  };
  const auto try_generic = [&](std::string_view generic) -> std::optional<std::size_t> {
    for (const std::string& family : collection->generic_families(generic)) {
      if (auto found = try_family(family)) return found;
    }
    return std::nullopt;
  };
  for (const FamilyName& entry : style.stack) {
    if (auto found = entry.generic ? try_generic(entry.name) : try_family(entry.name)) {
      // Written only when the stack supplies the face; the fallbacks below leave the caller's
      // value as it was.
      if (first_family != nullptr) *first_family = attempts == 1;
      return found;
    }
  }
  for (const std::string& family : collection->fallback_families(script_tag)) {
    if (auto found = try_family(family)) return found;
  }
  // The test on the tag avoids walking the same list twice when the script is already Zyyy.
  if (common_script && script_tag != "Zyyy") {
    for (const std::string& family : collection->fallback_families("Zyyy")) {
      if (auto found = try_family(family)) return found;
    }
  }
  if (auto found = try_generic("sans-serif")) return found;
  for (const char32_t c : cluster) {
    // Characters that need no visible glyph say nothing about which face fits, so the first other
    // character decides, and only that one is looked up.
    if (is_ignorable(c) || c < 0x20) continue;
    if (auto found = collection->last_resort_face(c); found && face(*found) != nullptr) return found;
    break;
  }
  if (first_found && face(*first_found) != nullptr) return first_found;
  // Nothing covers it: any readable face draws its .notdef.
  for (std::size_t i = 0; i < collection->face_count(); ++i) {
    if (face(i) != nullptr) return i;
  }
  return std::nullopt;
}
}  // namespace platform::textlayout
