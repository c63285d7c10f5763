/*
 * Finds ring masks through a hash table of 1-based indices into a deque of entries, so the table
 * can be rebuilt without moving the masks callers point at. `keep` notes a key's hash at first and
 * copies the masks once the previous frame's list holds that hash. `end_frame` makes this frame's
 * list the previous one, advances the counter that stamps use, and periodically recycles idle
 * entries through a free list.
 */
#include "ring_cache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

namespace platform::vector::raster {
namespace {
bool same(const RoundedBox& a, const RoundedBox& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.radii == b.radii;
}

bool same(const RingCache::Key& a, const RingCache::Key& b) {
  return a.width == b.width && a.height == b.height && same(a.outer, b.outer) && same(a.inner, b.inner);
}

std::uint64_t hash(const RingCache::Key& k) {
  std::uint64_t h = static_cast<std::uint64_t>(k.width) << 32 | static_cast<std::uint32_t>(k.height);
  auto mix = [&](double v) { h = (h ^ std::bit_cast<std::uint64_t>(v)) * 0xff51afd7ed558ccdull; };
  for (const RoundedBox* b : {&k.outer, &k.inner}) {
    mix(b->x0), mix(b->y0), mix(b->x1), mix(b->y1);
    for (const double r : b->radii) mix(r);
  }
  // Multiplication carries changes upward, so the high half is folded into the low bits `probe`
  // uses.
  return h ^ (h >> 32);
}
}  // namespace

// Needs a table with an empty slot, or the search for an absent key would not end.
std::uint32_t& RingCache::probe(const Key& key) {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash(key)) & mask;
  while (table_[i] != kEmpty && !same(entries_[table_[i] - 1].key, key)) i = (i + 1) & mask;
  return table_[i];
}

void RingCache::rehash(std::size_t size) {
  table_.assign(size, kEmpty);
  for (std::size_t e = 0; e < entries_.size(); ++e) {
    if (entries_[e].count > 0) probe(entries_[e].key) = static_cast<std::uint32_t>(e + 1);
  }
}

std::optional<std::span<const PlacedMask>> RingCache::find(const Key& key) {
  if (table_.empty()) return std::nullopt;
  const std::uint32_t slot = probe(key);
  if (slot == kEmpty) return std::nullopt;
  Entry& e = entries_[slot - 1];
  std::atomic_ref<std::uint32_t> used(e.last_used);
  // Loading first spares threads that share a ring repeated writes within one frame.
  if (used.load(std::memory_order_relaxed) != frame_) used.store(frame_, std::memory_order_relaxed);
  return std::span<const PlacedMask>(e.placed).first(e.count);
}

void RingCache::keep(const Key& key, std::span<const PlacedMask> pieces) {
  if (pieces.empty() || pieces.size() > kRingPieces) return;
  // A hash drawn by the last frame may be another key's: that ring is kept a frame early.
  const std::uint64_t h = hash(key);
  if (!std::binary_search(seen_.begin(), seen_.end(), h)) {
    seeing_.push_back(h);
    return;
  }
  // Grown before probing, as a rehash would invalidate `slot`. At 256 slots, the 129th ring
  // doubles the table.
  if ((live_ + 1) * 2 > table_.size()) rehash(std::max<std::size_t>(256, table_.size() * 2));
  std::uint32_t& slot = probe(key);
  if (slot != kEmpty) return;
  std::uint32_t index;
  if (free_.empty()) {
    index = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
  } else {
    index = free_.back();
    free_.pop_back();
  }
  Entry& e = entries_[index];
  e.key = key;
  e.count = pieces.size();
  e.last_used = frame_;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    e.masks[i] = *pieces[i].mask;
    // Points into the entry itself, so entries must not be copied or moved once filled.
    e.placed[i] = {&e.masks[i], pieces[i].x, pieces[i].y};
  }
  slot = index + 1;
  ++live_;
}

void RingCache::end_frame() {
  std::sort(seeing_.begin(), seeing_.end());
  seen_.swap(seeing_);
  seeing_.clear();
  if (++frame_ % kSweepFrames != 0) return;
  const std::size_t before = live_;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    if (e.count == 0 || frame_ - e.last_used < kIdleFrames) continue;
    // A zero count marks the entry free, and `rehash` skips it.
    e = Entry{};
    free_.push_back(static_cast<std::uint32_t>(i));
    --live_;
  }
  // Clearing single slots would break probe chains, so the table is rebuilt: 100 live rings give
  // 512 slots.
  if (live_ < before) rehash(std::max<std::size_t>(256, std::bit_ceil(live_ * 3)));
}
}  // namespace platform::vector::raster
