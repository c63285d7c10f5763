#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace format {
/// A 32-byte key, hash or reference.
using Bytes32 = std::array<std::uint8_t, 32>;
/// A 64-byte signature.
using Bytes64 = std::array<std::uint8_t, 64>;
using Bytes = std::vector<std::uint8_t>;

/// Outcome of writing into a caller's slice: whether it was written and how many bytes it needs
/// (0 when the value cannot be encoded at all).
struct Escritura {
  bool escrito = false;
  std::size_t necesarios = 0;
  friend bool operator==(const Escritura&, const Escritura&) = default;
};
}  // namespace format
