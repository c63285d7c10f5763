#pragma once

#include <compare>
#include <cstdint>
#include <expected>

#include "crdt/codec.hpp"
#include "crdt/map/lww_map.hpp"
#include "tolvane_core/elemento.hpp"

namespace tolvane_core {
/// An element's identity: its author and the author's own insertion count, from 1; ordered by
/// author, then sequence.
struct ElementoId {
  std::uint64_t autor = 0;
  std::uint64_t seq = 0;
  friend auto operator<=>(const ElementoId&, const ElementoId&) = default;
};

/// The replicated board: element identifier to element.
using Documento = crdt::map::LwwMap<ElementoId, Elemento>;
}  // namespace tolvane_core

template <>
struct crdt::Codec<tolvane_core::ElementoId> {
  static constexpr std::size_t min_size = 2;
  static void write(platform::compact::Writer& w, const tolvane_core::ElementoId& id) {
    w.u64(id.autor);
    w.u64(id.seq);
  }
  [[nodiscard]] static std::expected<tolvane_core::ElementoId, platform::compact::DecodeError> read(
      platform::compact::Reader& r) {
    const auto autor = r.u64();
    if (!autor) return std::unexpected(autor.error());
    const auto seq = r.u64();
    if (!seq) return std::unexpected(seq.error());
    return tolvane_core::ElementoId{.autor = *autor, .seq = *seq};
  }
};
