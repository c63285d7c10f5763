#pragma once

#include <cstdint>
#include <optional>

namespace crdt::map {
/// One entry of a last-writer-wins map; an absent value marks a deletion, which stays.
template <class V>
struct Slot {
  std::optional<V> valor{};
  std::uint64_t ts = 0;     ///< Lamport timestamp of the write
  std::uint64_t actor = 0;  ///< id of the writer

  /// Whether a write carrying this slot replaces `present`: a greater timestamp, or an equal one
  /// and a greater actor.
  bool gana_a(const Slot& present) const {
    return ts > present.ts || (ts == present.ts && actor > present.actor);
  }

  friend bool operator==(const Slot&, const Slot&) = default;
};
}  // namespace crdt::map
