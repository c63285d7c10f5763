#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace platform::blake3 {
using Digest = std::array<std::uint8_t, 32>;

/// The unkeyed 32-byte BLAKE3 digest of `bytes`; safe to call from any thread.
Digest hash(std::span<const std::uint8_t> bytes);

/// Incremental form of `hash`.
class Hasher {
 public:
  Hasher();
  void update(std::span<const std::uint8_t> bytes);
  Digest finalize() const;

 private:
  alignas(8) std::array<std::uint8_t, 1912> state_;  // blake3_hasher, opaque here
};
}  // namespace platform::blake3
