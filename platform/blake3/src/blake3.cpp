/*
 * Wraps the BLAKE3 C library as a one-shot function and as an incremental hasher that keeps the C
 * state inside its own byte buffer.
 */
#include "platform/blake3/blake3.hpp"

#include <cstring>
#include <new>

#include "blake3.h"

namespace platform::blake3 {
// The public header does not include the C one, so this check is what ties the buffer's size to
// the real struct.
static_assert(sizeof(blake3_hasher) <= 1912, "Hasher state too small for blake3_hasher");

Digest hash(std::span<const std::uint8_t> bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  Digest out{};
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

Hasher::Hasher() { blake3_hasher_init(reinterpret_cast<blake3_hasher*>(state_.data())); }

void Hasher::update(std::span<const std::uint8_t> bytes) {
  blake3_hasher_update(reinterpret_cast<blake3_hasher*>(state_.data()), bytes.data(), bytes.size());
}

Digest Hasher::finalize() const {
  Digest out{};
  blake3_hasher_finalize(reinterpret_cast<const blake3_hasher*>(state_.data()), out.data(), out.size());
  return out;
}
}  // namespace platform::blake3
