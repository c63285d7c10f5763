/*
 * Keeps glyph outlines rendered as alpha masks, so repeated text does not have to be scan
 * converted again. A strike stands for a face with the linear part of a transform, and its slots
 * map a glyph and quarter-pixel offset to a mask. `get` renders what is missing, while `find` only
 * looks and marks entries as used. The frame counter records last use, and end_frame now and then
 * sweeps out what has been idle, so placed masks should not be held past it.
 */
#include "glyph_masks.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <utility>

namespace platform::vector::raster {
namespace {
// The tables index by low bits, so the high half is folded into them.
std::size_t spread(std::uint64_t h) { return static_cast<std::size_t>(h ^ (h >> 32)); }
}  // namespace

// Linear probing that ends at the key's entry or the free one where it belongs; a null face means
// free. The table size must be a power of two for the bit mask to work, and one entry must be free
// or a missing key would loop forever. A rehash invalidates the returned reference.
GlyphMaskCache::Strike& GlyphMaskCache::probe_strike(const StrikeKey& k) {
  std::uint64_t h = reinterpret_cast<std::uintptr_t>(k.face) * 0x9e3779b97f4a7c15ull;
  auto mix = [&](std::uint64_t v) { h = (h ^ v) * 0xff51afd7ed558ccdull; };
  mix(std::bit_cast<std::uint32_t>(k.a) | std::uint64_t{std::bit_cast<std::uint32_t>(k.b)} << 32);
  mix(std::bit_cast<std::uint32_t>(k.c) | std::uint64_t{std::bit_cast<std::uint32_t>(k.d)} << 32);
  const std::size_t mask = strikes_.size() - 1;
  std::size_t i = spread(h) & mask;
  while (strikes_[i].key.face && !(strikes_[i].key == k)) i = (i + 1) & mask;
  return strikes_[i];
}

// Strikes move to a new table, so the remembered pointer is dropped first.
void GlyphMaskCache::rehash_strikes(std::size_t size) {
  last_strike_ = nullptr;
  std::vector<Strike> old = std::exchange(strikes_, std::vector<Strike>(size));
  for (Strike& st : old) {
    if (st.key.face) probe_strike(st.key) = std::move(st);
  }
}

GlyphMaskCache::Strike& GlyphMaskCache::strike(const StrikeKey& key) {
  // Keeps the table at most half full: with 256 entries, the call made while 128 are live grows it
  // to 512. It happens before probing because growing moves the strikes.
  if ((live_strikes_ + 1) * 2 > strikes_.size()) rehash_strikes(std::max<std::size_t>(256, strikes_.size() * 2));
  Strike& st = probe_strike(key);
  if (!st.key.face) {
    st.key = key;
    ++live_strikes_;
  }
  st.last_used = frame_;
  return st;
}

// The same probing for slots, with the same needs: a power of two size and at least one empty
// slot.
GlyphMaskCache::Slot& GlyphMaskCache::probe(std::vector<Slot>& slots, std::uint64_t key) {
  const std::size_t mask = slots.size() - 1;
  std::size_t i = spread(key * 0x9e3779b97f4a7c15ull) & mask;
  while (slots[i].key != key && slots[i].key != kEmptyKey) i = (i + 1) & mask;
  return slots[i];
}

void GlyphMaskCache::rehash(std::vector<Slot>& slots, std::size_t size) {
  std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(size));
  for (const Slot& s : old) {
    if (s.key != kEmptyKey) probe(slots, s.key) = s;
  }
}

// Atomic because lookups on several threads may mark the same entry. Relaxed order is enough, as
// they all store the same frame number, and checking first spares repeated writes to shared
// memory.
void GlyphMaskCache::mark(std::uint32_t& last_used) const {
  std::atomic_ref<std::uint32_t> used(last_used);
  if (used.load(std::memory_order_relaxed) != frame_) used.store(frame_, std::memory_order_relaxed);
}

// The translation is left out, so the same text at another position shares its strike. NaN has to
// be refused because it never equals itself and the key could not be found again.
std::optional<GlyphMaskCache::StrikeKey> GlyphMaskCache::strike_key(const GlyphCache::Face* face, const geom::Affine& m) {
  const StrikeKey key{face, static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                      static_cast<float>(m.d)};
  if (!std::isfinite(key.a) || !std::isfinite(key.b) || !std::isfinite(key.c) || !std::isfinite(key.d)) {
    return std::nullopt;
  }
  return key;
}

std::optional<GlyphMaskCache::Spot> GlyphMaskCache::spot(std::uint32_t glyph, const geom::Affine& m) {
  // Snap the origin to a quarter pixel; the mask holds the outline at that offset.
  const double qx = std::round(m.e * kSteps);
  // With four steps, an origin of 10.6 scales to 42.4 and rounds to 42, giving pixel 10 and step
  // 2.
  const double qy = std::round(m.f * kSteps);
  if (!(std::abs(qx) < 1e9 && std::abs(qy) < 1e9)) return std::nullopt;
  Spot at;
  // Floor, not truncation, keeps the step within 0 to 3 for negative origins: -0.3 rounds to -1,
  // giving pixel -1 and step 3.
  at.ix = static_cast<long long>(std::floor(qx / kSteps));
  at.iy = static_cast<long long>(std::floor(qy / kSteps));
  at.sx = static_cast<int>(static_cast<long long>(qx) - at.ix * kSteps);
  at.sy = static_cast<int>(static_cast<long long>(qy) - at.iy * kSteps);
  // The low four bits hold both steps: glyph 5 with steps 2 and 1 gives 80 + 9 = 89.
  at.key = std::uint64_t{glyph} << 4 | static_cast<std::uint64_t>(at.sx * kSteps + at.sy);
  return at;
}

// Adds the mask's offset to the whole-pixel origin. No result for a slot without a mask or a
// position too far out, which also keeps the casts to int in range.
std::optional<PlacedMask> GlyphMaskCache::place(const Slot& slot, const Spot& at, const std::deque<GlyphMask>& masks) {
  if (slot.mask == kNoMask) return std::nullopt;
  const long long x = at.ix + slot.left;
  const long long y = at.iy + slot.top;
  if (x < -kMaxSide || y < -kMaxSide || x > (1 << 24) || y > (1 << 24)) return std::nullopt;
  return PlacedMask{&masks[slot.mask], static_cast<int>(x), static_cast<int>(y)};
}

std::optional<PlacedMask> GlyphMaskCache::get(const GlyphCache::Face* face, std::uint32_t glyph,
                                              const geom::BezPath& outline, const geom::Affine& m) {
  const auto key = strike_key(face, m);
  if (!key) return std::nullopt;
  // Neighbouring glyphs mostly share a strike, so the last one is tried first. Skipping strike()
  // also skips its last_used update, which works because end_frame clears the pointer and the
  // first use in each frame goes through strike().
  if (!last_strike_ || !(last_strike_->key == *key)) last_strike_ = &strike(*key);
  const auto at = spot(glyph, m);
  if (!at) return std::nullopt;
  Strike& st = *last_strike_;
  if ((st.used + 1) * 2 > st.slots.size()) rehash(st.slots, std::max<std::size_t>(16, st.slots.size() * 2));
  Slot& slot = probe(st.slots, at->key);
  if (slot.key == kEmptyKey) {
    // Built from the key's floats and the snapped offset rather than from `m`, so the mask fits
    // every glyph position that maps to this slot.
    const geom::Affine local{key->a, key->b, key->c, key->d, static_cast<double>(at->sx) / kSteps,
                             static_cast<double>(at->sy) / kSteps};
    GlyphMask rendered = render(outline, local);
    slot.key = at->key;
    slot.left = rendered.left;
    slot.top = rendered.top;
    // A zero width stores no mask, but the slot still takes the key, so the outline is not tried
    // again on each call.
    if (rendered.width > 0) {
      if (free_masks_.empty()) {
        slot.mask = static_cast<std::uint32_t>(masks_.size());
        // A deque, so adding masks does not move those already handed out in a PlacedMask.
        masks_.push_back(std::move(rendered));
      } else {
        slot.mask = free_masks_.back();
        free_masks_.pop_back();
        masks_[slot.mask] = std::move(rendered);
      }
    }
    ++st.used;
  }
  slot.last_used = frame_;
  return place(slot, *at, masks_);
}

// Never renders, inserts or moves entries. A leading true means the answer is known, even if it is
// that there is no mask; a default result means `get` has not made this one yet.
CachedMask GlyphMaskCache::find(const GlyphCache::Face* face, std::uint32_t glyph, const geom::Affine& m) {
  const auto key = strike_key(face, m);
  if (!key) return {true, std::nullopt};
  // Probing an empty table would index out of it; the slots are checked below for the same reason.
  if (strikes_.empty()) return {};
  Strike& st = probe_strike(*key);
  if (!st.key.face) return {};
  const auto at = spot(glyph, m);
  if (!at) return {true, std::nullopt};
  if (st.slots.empty()) return {};
  Slot& slot = probe(st.slots, at->key);
  if (slot.key == kEmptyKey) return {};
  mark(st.last_used);
  mark(slot.last_used);
  return {true, place(slot, *at, masks_)};
}

GlyphMask GlyphMaskCache::render(const geom::BezPath& outline, const geom::Affine& m) {
  GlyphMask mask;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const geom::PathEl& el : outline.elements()) {
    const std::size_t n = el.verb == geom::Verb::Close   ? 0
                          : el.verb == geom::Verb::Quad  ? 2
                          : el.verb == geom::Verb::Cubic ? 3
                                                         : 1;
    // Control points count towards the bounds too. A curve stays within the hull of its points, so
    // the box may be loose but does not cut the outline.
    for (std::size_t i = 0; i < n; ++i) {
      const geom::Point p = m * el.p[i];
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
  }
  if (!(x1 > x0) || !(y1 > y0) || x1 - x0 > kMaxSide || y1 - y0 > kMaxSide) {
    // Too large (or empty): marked by a zero width, so callers draw the outline instead.
    return mask;
  }
  mask.left = static_cast<int>(std::floor(x0));
  mask.top = static_cast<int>(std::floor(y0));
  mask.width = static_cast<int>(std::ceil(x1)) - mask.left + 1;
  mask.height = static_cast<int>(std::ceil(y1)) - mask.top;
  mask.alpha.assign(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height), 0);
  store_.clear();
  ChainBuilder chains(store_, mask.width, mask.height);
  // Moves the outline so the mask's top-left corner is at the origin.
  chains.add_path(outline, geom::Affine::translate({-static_cast<double>(mask.left), -static_cast<double>(mask.top)}) * m);
  const ShapeRef shape = chains.finish(false);
  scan_.reset(mask.width);
  scan_.begin(store_, shape);
  for (int y = 0; y < mask.height; ++y) {
    scan_.row(y, 0, mask.width, cov_);
    std::uint8_t* row = mask.alpha.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(mask.width);
    for (const Run& run : cov_.runs) {
      for (int x = run.x0; x < run.x1; ++x) {
        const float c = run.varying ? cov_.cov[static_cast<std::size_t>(x)] : run.cover;
        // Rounds to nearest: a coverage of 0.5 becomes 128. Pixels outside the runs keep the 0
        // from the fill above.
        row[x] = static_cast<std::uint8_t>(c * 255 + 0.5f);
      }
    }
  }
  return mask;
}

void GlyphMaskCache::end_frame() {
  // A text-heavy board holds tens of thousands of masks: sweep now and then, not after every frame.
  last_strike_ = nullptr;
  if (++frame_ % kSweepFrames == 0) sweep();
}

// Assigning an empty mask releases the pixels, while the place stays in the deque for reuse so
// other indices remain valid.
void GlyphMaskCache::free_mask(std::uint32_t mask) {
  if (mask == kNoMask) return;
  masks_[mask] = GlyphMask{};
  free_masks_.push_back(mask);
}

// Frees masks unused for kIdleFrames and strikes that are idle as a whole, then rebuilds the
// tables it made holes in.
void GlyphMaskCache::sweep() {
  const std::size_t strikes_before = live_strikes_;
  for (Strike& st : strikes_) {
    if (!st.key.face) continue;
    // A strike is used whenever one of its masks is, so an idle strike has only idle masks.
    const bool idle = frame_ - st.last_used >= kIdleFrames;
    std::size_t live = 0;
    for (Slot& s : st.slots) {
      if (s.key == kEmptyKey) continue;
      if (!idle && frame_ - s.last_used < kIdleFrames) {
        ++live;
        continue;
      }
      free_mask(s.mask);
      s.key = kEmptyKey;
    }
    if (idle) {
      st = Strike{};
      --live_strikes_;
    } else if (live < st.used) {
      // Emptied slots break probe chains, so keys stored past them could be missed until the
      // rehash. It also shrinks the table: 10 live slots give 32, 100 give 512.
      st.used = live;
      rehash(st.slots, std::max<std::size_t>(16, std::bit_ceil(live * 3)));
    }
  }
  // Cleared strikes leave the same kind of holes, so the table has to be rebuilt before the next
  // lookup.
  if (live_strikes_ < strikes_before) rehash_strikes(std::max<std::size_t>(256, std::bit_ceil(live_strikes_ * 3)));
}
}  // namespace platform::vector::raster
