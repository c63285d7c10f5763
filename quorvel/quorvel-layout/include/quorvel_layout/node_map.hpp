#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/boxlayout/tree.hpp"
#include "platform/fasthash/hasher.hpp"

namespace quorvel_layout {
using LayoutNodeId = platform::boxlayout::NodeId;

/// A hash table keyed by layout node with open addressing, so that emptying it keeps its
/// buckets: a table refilled with as many entries as before allocates nothing. Keys are hashed
/// with the fast hasher under a random per-table seed.
template <class V>
class NodeMap {
 public:
  NodeMap() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  /// Entries the table holds without growing.
  std::size_t capacity() const { return slots_.size() / 4 * 3; }

  /// Inserts or replaces the entry of `key`.
  void insert(LayoutNodeId key, V value) {
    if (size_ + 1 > capacity()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    auto& slot = slots_[find_slot(key)];
    if (!slot.has_value()) ++size_;
    slot.emplace(key, std::move(value));
  }

  const V* find(LayoutNodeId key) const {
    if (slots_.empty()) return nullptr;
    const auto& slot = slots_[find_slot(key)];
    return slot.has_value() ? &slot->second : nullptr;
  }
  V* find(LayoutNodeId key) { return const_cast<V*>(static_cast<const NodeMap&>(*this).find(key)); }
  bool contains(LayoutNodeId key) const { return find(key) != nullptr; }

  /// Removes every entry and keeps the buckets.
  void clear() {
    if (size_ == 0) return;
    for (auto& slot : slots_) slot.reset();
    size_ = 0;
  }

  /// Makes room for at least `entries` entries (rounded up to the bucket sizes), keeping the
  /// entries; never below the current count.
  void reshape(std::size_t entries) {
    std::size_t buckets = 16;
    while (buckets / 4 * 3 < std::max(entries, size_)) buckets *= 2;
    if (buckets != slots_.size()) rehash(buckets);
  }

  template <class F>
  void for_each(F&& f) const {
    for (const auto& slot : slots_) {
      if (slot.has_value()) f(slot->first, slot->second);
    }
  }

 private:
  std::size_t find_slot(LayoutNodeId key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash_(key.raw) & mask;
    while (slots_[i].has_value() && slots_[i]->first != key) i = (i + 1) & mask;
    return i;
  }

  void rehash(std::size_t buckets) {
    std::vector<std::optional<std::pair<LayoutNodeId, V>>> old(buckets);
    old.swap(slots_);
    size_ = 0;
    for (auto& slot : old) {
      if (slot.has_value()) {
        slots_[find_slot(slot->first)].emplace(std::move(*slot));
        ++size_;
      }
    }
  }

  platform::fasthash::SeededHash<std::uint64_t> hash_{};
  std::vector<std::optional<std::pair<LayoutNodeId, V>>> slots_;
  std::size_t size_ = 0;
};
}  // namespace quorvel_layout
