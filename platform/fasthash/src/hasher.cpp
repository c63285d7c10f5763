/*
 * Feeds a streaming XXH3 state and offers a one-shot variant with a caller's seed, plus a seed
 * source. Integers pass through a little-endian buffer, so their digest does not depend on the
 * host's byte order.
 */
#include "platform/fasthash/hasher.hpp"

#include <random>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace platform::fasthash {
namespace {
template <class U>
void feed_le(XXH3_state_t* state, U v) {
  std::uint8_t buf[sizeof(U)];
  // Byte i is v shifted right by 8 * i, so 0x0102 as 32 bits enters as 02 01 00 00.
  for (std::size_t i = 0; i < sizeof(U); ++i) buf[i] = static_cast<std::uint8_t>(v >> (8 * i));
  XXH3_64bits_update(state, buf, sizeof buf);
}
}  // namespace

struct Hasher::State {
  XXH3_state_t xxh;
};

Hasher::Hasher() : state_(std::make_unique<State>()) { XXH3_64bits_reset_withSeed(&state_->xxh, kFixedSeed); }
// Defaulted here because unique_ptr needs the complete State to delete it.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::bytes(std::span<const std::uint8_t> data) { XXH3_64bits_update(&state_->xxh, data.data(), data.size()); }
void Hasher::u32(std::uint32_t v) { feed_le(&state_->xxh, v); }
void Hasher::u64(std::uint64_t v) { feed_le(&state_->xxh, v); }
std::uint64_t Hasher::digest() const { return XXH3_64bits_digest(&state_->xxh); }

std::uint64_t hash_with_seed(std::span<const std::uint8_t> data, std::uint64_t seed) {
  return XXH3_64bits_withSeed(data.data(), data.size(), seed);
}

std::uint64_t random_seed() {
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}
}  // namespace platform::fasthash
