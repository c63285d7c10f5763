/*
 * Remembers HarfBuzz output under a 64-bit hash of the shaping call. find compares the stored call
 * in full after the hash, so a collision is a miss and not a wrong result; keep copies the call
 * and the buffer's contents, replacing an entry with the same hash. Fonts are told apart by
 * address alone, so the memo must be cleared when they are destroyed.
 */
#include "shape_memo.hpp"

#include <algorithm>
#include <string_view>

namespace platform::textlayout {
namespace {
template <class T>
std::string_view bytes(std::span<const T> s) {
  return {reinterpret_cast<const char*>(s.data()), s.size_bytes()};
}

// hb_feature_t is a C struct without an equality operator, so its fields are compared one by one.
bool same_features(std::span<const hb_feature_t> a, std::span<const hb_feature_t> b) {
  return std::ranges::equal(a, b, [](const hb_feature_t& x, const hb_feature_t& y) {
    return x.tag == y.tag && x.value == y.value && x.start == y.start && x.end == y.end;
  });
}
}  // namespace

std::uint64_t ShapeMemo::hash(const Call& call) {
  std::uint64_t h = std::hash<std::string_view>{}(bytes(call.context));
  // Each step depends on the hash so far, so swapping two values, such as offset and length,
  // generally changes the result.
  const auto mix = [&](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(reinterpret_cast<std::uintptr_t>(call.font));
  mix(call.rtl ? 1 : 0);
  mix(static_cast<std::uint64_t>(call.script));
  mix(call.item_offset);
  mix(call.item_length);
  for (const hb_feature_t& f : call.features) {
    mix(f.tag);
    mix(f.value);
    mix(f.start);
    mix(f.end);
  }
  return h;
}

bool ShapeMemo::same(const Run& run, const Call& call) {
  return run.font == call.font && run.rtl == call.rtl && run.script == call.script &&
         run.item_offset == call.item_offset && run.item_length == call.item_length &&
         std::ranges::equal(run.context, call.context) && same_features(run.features, call.features);
}

const ShapeMemo::Shaped* ShapeMemo::find(const Call& call) const {
  const auto it = runs_.find(hash(call));
  return it != runs_.end() && same(it->second, call) ? &it->second.shaped : nullptr;
}

const ShapeMemo::Shaped& ShapeMemo::keep(const Call& call, hb_buffer_t* buffer) {
  // Drops every run at once, so pointers and references from earlier find and keep calls must not
  // be used after another keep.
  if (runs_.size() >= kMaxRuns) runs_.clear();
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  // The glyph arrays belong to the buffer and change when it is reused, hence the copies. The
  // spans in the call are copied as well, since their storage is the caller's.
  const auto [it, inserted] = runs_.insert_or_assign(hash(call), Run{.font = call.font,
                                         .rtl = call.rtl,
                                         .script = call.script,
                                         .features = {call.features.begin(), call.features.end()},
                                         .context = {call.context.begin(), call.context.end()},
                                         .item_offset = call.item_offset,
                                         .item_length = call.item_length,
                                         .shaped = {.infos = {infos, infos + count},
                                                    .positions = {positions, positions + count}}});
  return it->second.shaped;
}
}  // namespace platform::textlayout
