#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

#include "crdt/codec.hpp"
#include "crdt/map/slot.hpp"
#include "platform/compact/decode_error.hpp"
#include "platform/compact/reader.hpp"
#include "platform/compact/writer.hpp"

namespace crdt::map {
/// An ordered map whose entries carry the (timestamp, actor) of their last write; replicas that
/// have seen the same writes, in any order and any number of times, hold equal maps.
///
/// Entries live in one vector sorted by key, and values are shared immutably between copies: copies,
/// merges, change selections and encodings are linear walks over contiguous memory that copy
/// references, never elements. Lookups are logarithmic; a write under a new key moves the entries
/// after it (appending after the greatest key does not).
template <class K, class V>
class LwwMap {
 public:
  using Entrada = std::pair<K, Slot<V>>;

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
    const auto* s = slot(key);
    return s != nullptr && s->valor ? &*s->valor : nullptr;
  }

  /// The slot under `key`, deletion markers included; null when the key was never written.
  const Slot<V>* slot(const K& key) const {
    const auto it = buscar(key);
    return it != entradas_.end() && it->first == key ? &it->second : nullptr;
  }

  /// Number of live entries.
  std::size_t len() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(entradas_, [](const Entrada& e) { return e.second.valor.has_value(); }));
  }

  /// The live entries as (key, value) pairs of references, in ascending key order.
  auto iter() const {
    return entradas_ | std::views::filter([](const Entrada& e) { return e.second.valor.has_value(); }) |
           std::views::transform(
               [](const Entrada& e) { return std::pair<const K&, const V&>(e.first, *e.second.valor); });
  }

  /// Every entry, deletion markers included, in ascending key order.
  std::span<const Entrada> slots() const { return entradas_; }

  /// The greatest timestamp of all entries, deletion markers included; 0 when empty.
  std::uint64_t max_timestamp() const {
    std::uint64_t max = 0;
    for (const auto& [key, slot] : entradas_) max = std::max(max, slot.ts);
    return max;
  }

  /// Copies of the entries whose timestamp is strictly greater than `t`, deletion markers included.
  LwwMap desde_timestamp(std::uint64_t t) const {
    LwwMap out;
    for (const auto& e : entradas_) {
      if (e.second.ts > t) out.entradas_.push_back(e);
    }
    return out;
  }

  /// This map merged with `other`, key by key, by the winning rule; on an equal (timestamp, actor)
  /// the slot of this map stays.
  LwwMap join(const LwwMap& other) const {
    LwwMap out;
    out.entradas_.reserve(entradas_.size() + other.entradas_.size());
    auto a = entradas_.begin();
    auto b = other.entradas_.begin();
    while (a != entradas_.end() && b != other.entradas_.end()) {
      if (a->first < b->first) {
        out.entradas_.push_back(*a++);
      } else if (b->first < a->first) {
        out.entradas_.push_back(*b++);
      } else {
        out.entradas_.push_back(b->second.gana_a(a->second) ? *b : *a);
        ++a;
        ++b;
      }
    }
    out.entradas_.insert(out.entradas_.end(), a, entradas_.end());
    out.entradas_.insert(out.entradas_.end(), b, other.entradas_.end());
    return out;
  }

  /// Merges `other` into this map; the result equals `join(other)`. Keys already present are
  /// updated where they stand, so a merge that brings no new key moves nothing.
  void join_in_place(const LwwMap& other) {
    // Against a map of comparable size one linear merge beats a lookup per entry.
    if (other.entradas_.size() * 16 >= entradas_.size()) {
      *this = join(other);
      return;
    }
    std::vector<Entrada> nuevas;
    for (const auto& e : other.entradas_) {
      const auto it = buscar(e.first);
      if (it != entradas_.end() && it->first == e.first) {
        if (e.second.gana_a(it->second))
          entradas_[static_cast<std::size_t>(it - entradas_.begin())].second = e.second;
      } else {
        nuevas.push_back(e);
      }
    }
    if (nuevas.empty()) return;
    if (entradas_.empty() || entradas_.back().first < nuevas.front().first) {
      entradas_.insert(entradas_.end(), std::make_move_iterator(nuevas.begin()),
                       std::make_move_iterator(nuevas.end()));
      return;
    }
    std::vector<Entrada> unidas;
    unidas.reserve(entradas_.size() + nuevas.size());
    std::ranges::merge(std::make_move_iterator(entradas_.begin()), std::make_move_iterator(entradas_.end()),
                       std::make_move_iterator(nuevas.begin()), std::make_move_iterator(nuevas.end()),
                       std::back_inserter(unidas),
                       [](const Entrada& x, const Entrada& y) { return x.first < y.first; });
    entradas_ = std::move(unidas);
  }

  /// Appends the encoded map: the entry count, then each key and slot in ascending key order.
  void encode(platform::compact::Writer& w) const requires Codificable<K> && Codificable<V> {
    w.length(entradas_.size());
    for (const auto& [key, slot] : entradas_) {
      Codec<K>::write(w, key);
      if (slot.valor) {
        w.u8(1);
        Codec<V>::write(w, *slot.valor);
      } else {
        w.u8(0);
      }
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
    bool ordenadas = true;
    for (std::size_t i = 0; i < *n; ++i) {
      auto key = Codec<K>::read(r);
      if (!key) return std::unexpected(key.error());
      auto valor = r.option([](platform::compact::Reader& in) { return Codec<V>::read(in); });
      if (!valor) return std::unexpected(valor.error());
      const auto ts = r.u64();
      if (!ts) return std::unexpected(ts.error());
      const auto actor = r.u64();
      if (!actor) return std::unexpected(actor.error());
      ordenadas = ordenadas && (out.entradas_.empty() || out.entradas_.back().first < *key);
      out.entradas_.emplace_back(std::move(*key),
                                 Slot<V>{.valor = std::move(*valor), .ts = *ts, .actor = *actor});
    }
    if (!ordenadas) out.ordenar_quedando_la_ultima();
    return out;
  }

  friend bool operator==(const LwwMap&, const LwwMap&) = default;

 private:
  typename std::vector<Entrada>::const_iterator buscar(const K& key) const {
    return std::ranges::lower_bound(entradas_, key, {}, &Entrada::first);
  }

  void escribir(const K& key, Slot<V> slot) {
    const auto pos = static_cast<std::size_t>(buscar(key) - entradas_.begin());
    if (pos < entradas_.size() && entradas_[pos].first == key) {
      if (slot.gana_a(entradas_[pos].second)) entradas_[pos].second = std::move(slot);
      return;
    }
    entradas_.emplace(entradas_.begin() + static_cast<std::ptrdiff_t>(pos), key, std::move(slot));
  }

  // Sorts by key; of entries with equal keys, the one read last stays.
  void ordenar_quedando_la_ultima() {
    std::ranges::stable_sort(entradas_, {}, &Entrada::first);
    std::vector<Entrada> unicas;
    unicas.reserve(entradas_.size());
    for (auto& e : entradas_) {
      if (!unicas.empty() && unicas.back().first == e.first) {
        unicas.back() = std::move(e);
      } else {
        unicas.push_back(std::move(e));
      }
    }
    entradas_ = std::move(unicas);
  }

  std::vector<Entrada> entradas_;  ///< strictly ascending keys
};
}  // namespace crdt::map
