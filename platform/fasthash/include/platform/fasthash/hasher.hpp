#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace platform::fasthash {
/// The seed every `Hasher` starts from; also what an empty input is reported as where a caller
/// skips hashing it.
inline constexpr std::uint64_t kFixedSeed = 0x51f15e0f0b5e55edULL;

/// Streaming 64-bit hash with a fixed seed, for fingerprints and cache keys that must agree between
/// runs in one process. Floats enter as their bit patterns, so -0.0 and 0.0 differ.
class Hasher {
 public:
  Hasher();
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;

  void bytes(std::span<const std::uint8_t> data);
  void str(std::string_view text) { bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}); }
  void u8(std::uint8_t v) { bytes({&v, 1}); }
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  /// A sequence length, so that concatenations do not collide.
  void len(std::size_t n) { u64(n); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }

  std::uint64_t digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// One-shot hash of bytes with an explicit seed.
std::uint64_t hash_with_seed(std::span<const std::uint8_t> data, std::uint64_t seed);

/// A seed drawn from the OS random source, for per-table hashing.
std::uint64_t random_seed();

/// Hash functor for unordered containers: each instance hashes with its own random seed. `T` must be
/// trivially copyable with no padding, or a string type.
template <class T>
struct SeededHash {
  std::uint64_t seed = random_seed();
  std::size_t operator()(const T& value) const {
    if constexpr (requires { std::string_view(value); }) {
      const std::string_view s(value);
      return hash_with_seed({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}, seed);
    } else {
      static_assert(std::has_unique_object_representations_v<T>, "SeededHash needs padding-free keys");
      return hash_with_seed({reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)}, seed);
    }
  }
};
}  // namespace platform::fasthash
