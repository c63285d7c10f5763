/*
 * Gives the format code one hashing entry point, backed by BLAKE3.
 */
#include "format/cable/hash.hpp"

#include "platform/blake3/blake3.hpp"

namespace format::cable {
Bytes32 hash(std::span<const std::uint8_t> bytes) { return platform::blake3::hash(bytes); }
}  // namespace format::cable
