#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <map>
#include <ranges>
#include <utility>

#include "crdt/codec.hpp"
#include "crdt/map/slot.hpp"
#include "platform/compact/decode_error.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace crdt::map {
/// An ordered map whose entries carry the (timestamp, actor) of their last write; replicas that
/// have seen the same writes, in any order and any number of times, hold equal maps.
template <class K, class V>
class LwwMap {
 public:
  using Slots = std::map<K, Slot<V>>;

  /// Writes `valor` under `key` when the write wins over the present slot.
  void set(const K& key, V valor, std::uint64_t ts, std::uint64_t actor) {
    escribir(key, Slot<V>{.valor = std::move(valor), .ts = ts, .actor = actor});
  }

  /// Writes a deletion marker under `key` by the same rule, also when the key is absent.
  void remove(const K& key, std::uint64_t ts, std::uint64_t actor) {
    escribir(key, Slot<V>{.valor = std::nullopt, .ts = ts, .actor = actor});
  }

  /// The live value under `key`; null when the key is absent or deleted.
  const V* get(const K& key) const {
    const auto it = slots_.find(key);
    if (it == slots_.end() || !it->second.valor) return nullptr;
    return &*it->second.valor;
  }

  /// Number of live entries.
  std::size_t len() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(slots_, [](const auto& entry) { return entry.second.valor.has_value(); }));
  }

  /// The live entries as (key, value) pairs of references, in ascending key order.
  auto iter() const {
    return slots_ | std::views::filter([](const auto& entry) { return entry.second.valor.has_value(); }) |
           std::views::transform([](const auto& entry) {
             return std::pair<const K&, const V&>(entry.first, *entry.second.valor);
           });
  }

  /// Every entry, deletion markers included, in ascending key order.
  const Slots& slots() const { return slots_; }

  /// The greatest timestamp of all entries, deletion markers included; 0 when empty.
  std::uint64_t max_timestamp() const {
    std::uint64_t max = 0;
    for (const auto& [key, slot] : slots_) max = std::max(max, slot.ts);
    return max;
  }

  /// Copies of the entries whose timestamp is strictly greater than `t`, deletion markers included.
  LwwMap desde_timestamp(std::uint64_t t) const {
    LwwMap out;
    for (const auto& [key, slot] : slots_) {
      if (slot.ts > t) out.slots_.emplace_hint(out.slots_.end(), key, slot);
    }
    return out;
  }

  /// This map merged with `other`, key by key, by the winning rule; on an equal (timestamp, actor)
  /// the slot of this map stays.
  LwwMap join(const LwwMap& other) const {
    // Both maps are ordered, so one linear walk builds the result with end hints.
    LwwMap out;
    auto a = slots_.begin();
    auto b = other.slots_.begin();
    while (a != slots_.end() || b != other.slots_.end()) {
      if (b == other.slots_.end() || (a != slots_.end() && a->first < b->first)) {
        out.slots_.emplace_hint(out.slots_.end(), *a++);
      } else if (a == slots_.end() || b->first < a->first) {
        out.slots_.emplace_hint(out.slots_.end(), *b++);
      } else {
        out.slots_.emplace_hint(out.slots_.end(), b->second.gana_a(a->second) ? *b : *a);
        ++a;
        ++b;
      }
    }
    return out;
  }

  /// Merges `other` into this map by the same rule as `join`, copying only the slots that win; the
  /// result equals `join(other)`.
  void join_in_place(const LwwMap& other) {
    // Walking in key order with the previous position as hint makes a merge of similar maps linear.
    auto hint = slots_.begin();
    for (const auto& [key, slot] : other.slots_) {
      const std::size_t antes = slots_.size();
      const auto it = slots_.try_emplace(hint, key, slot);
      if (slots_.size() == antes && slot.gana_a(it->second)) it->second = slot;
      hint = std::next(it);
    }
  }

  /// Appends the encoded map: the entry count, then each key and slot in ascending key order.
  void encode(platform::compact::Writer& w) const requires Codificable<K> && Codificable<V> {
    w.length(slots_.size());
    for (const auto& [key, slot] : slots_) {
      Codec<K>::write(w, key);
      w.option(slot.valor, [](platform::compact::Writer& out, const V& v) { Codec<V>::write(out, v); });
      w.u64(slot.ts);
      w.u64(slot.actor);
    }
  }

  /// Reads a map from the front of `r`; a key seen again replaces the earlier slot outright. Any
  /// malformed entry fails the whole map.
  static std::expected<LwwMap, platform::compact::DecodeError> decode(platform::compact::Reader& r) requires
      Codificable<K> && Codificable<V> {
    // An entry takes at least its key, the option tag and two one-byte varints.
    const auto n = r.length(Codec<K>::min_size + 3);
    if (!n) return std::unexpected(n.error());
    LwwMap out;
    for (std::size_t i = 0; i < *n; ++i) {
      auto key = Codec<K>::read(r);
      if (!key) return std::unexpected(key.error());
      auto valor = r.option([](platform::compact::Reader& in) { return Codec<V>::read(in); });
      if (!valor) return std::unexpected(valor.error());
      const auto ts = r.u64();
      if (!ts) return std::unexpected(ts.error());
      const auto actor = r.u64();
      if (!actor) return std::unexpected(actor.error());
      out.slots_.insert_or_assign(out.slots_.end(), std::move(*key),
                                  Slot<V>{.valor = std::move(*valor), .ts = *ts, .actor = *actor});
    }
    return out;
  }

  friend bool operator==(const LwwMap&, const LwwMap&) = default;

 private:
  void escribir(const K& key, Slot<V> slot) {
    const auto [it, inserted] = slots_.try_emplace(key, std::move(slot));
    if (!inserted && slot.gana_a(it->second)) it->second = std::move(slot);
  }

  Slots slots_;
};
}  // namespace crdt::map
