#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace platform::vector::raster {
/// A 64-bit digest of what makes a command's pixels, fed word by word: two commands of equal
/// signatures paint the same pixels over the same backdrop.
class Signature {
 public:
  void u64(std::uint64_t v) {
    h_ ^= v * kMul1;
    h_ = std::rotl(h_, 31) * kMul2;
  }
  void u32(std::uint32_t v) { u64(v); }
  void f32(float v) { u64(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  /// A sequence, its length first, so that concatenations do not collide.
  void bytes(std::span<const std::uint8_t> b) {
    u64(b.size());
    std::size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
      std::uint64_t w = 0;
      std::memcpy(&w, b.data() + i, 8);
      u64(w);
    }
    if (i == b.size()) return;
    std::uint64_t rest = 0;
    std::memcpy(&rest, b.data() + i, b.size() - i);
    u64(rest);
  }
  template <class T>
  void words(std::span<const T> w) {
    bytes({reinterpret_cast<const std::uint8_t*>(w.data()), w.size_bytes()});
  }
  std::uint64_t digest() const {
    std::uint64_t h = h_;
    h ^= h >> 33;
    h *= kMul1;
    h ^= h >> 29;
    return h;
  }

 private:
  static constexpr std::uint64_t kMul1 = 0x9E3779B185EBCA87ULL;
  static constexpr std::uint64_t kMul2 = 0xC2B2AE3D27D4EB4FULL;
  std::uint64_t h_ = 0x27D4EB2F165667C5ULL;
};
}  // namespace platform::vector::raster
