#pragma once

#include <cstdint>
#include <span>

#include "format/bytes.hpp"

namespace format::cable {
/// The unkeyed 32-byte BLAKE3 digest of `bytes`; pure and safe from any thread.
Bytes32 hash(std::span<const std::uint8_t> bytes);
}  // namespace format::cable
