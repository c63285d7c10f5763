#pragma once

#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "format/bytes.hpp"
#include "platform/compact/reader.hpp"

namespace format::detail {
using platform::compact::DecodeError;

/// A compact-encoding reader that stops at the first failure: once a read fails, every later read
/// returns a default value without touching the input, and `error()` holds the first failure.
class Lector {
 public:
  explicit Lector(std::span<const std::uint8_t> bytes) : r_(bytes) {}

  bool ok() const { return !error_; }
  DecodeError error() const { return *error_; }
  void fail(DecodeError e) {
    if (!error_) error_ = e;
  }

  std::uint8_t u8() { return take(r_.u8()); }
  std::uint16_t u16() { return take(r_.u16()); }
  std::uint32_t u32() { return take(r_.u32()); }
  std::uint64_t u64() { return take(r_.u64()); }
  std::int32_t i32() { return take(r_.i32()); }
  float f32() { return take(r_.f32()); }
  bool boolean() { return take(r_.boolean()); }
  std::uint32_t variant() { return take(r_.variant()); }
  std::string str() { return ok() ? take(r_.str()) : std::string(); }
  Bytes bytes() { return ok() ? take(r_.bytes()) : Bytes(); }
  template <std::size_t N>
  std::array<std::uint8_t, N> fixed() {
    return ok() ? take(r_.fixed<N>()) : std::array<std::uint8_t, N>{};
  }
  Bytes32 b32() { return fixed<32>(); }
  Bytes64 b64() { return fixed<64>(); }

  /// An option whose value `read(*this)` decodes.
  template <class F>
  auto option(F&& read) -> std::optional<decltype(read(*this))> {
    if (!ok()) return std::nullopt;
    if (!take(r_.option_tag())) return std::nullopt;
    auto value = read(*this);
    if (!ok()) return std::nullopt;
    return value;
  }

  /// A sequence of elements of at least `min_size` bytes each.
  template <class F>
  auto seq(std::size_t min_size, F&& read) -> std::vector<decltype(read(*this))> {
    std::vector<decltype(read(*this))> out;
    if (!ok()) return out;
    const std::size_t n = take(r_.length(min_size));
    for (std::size_t i = 0; i < n && ok(); ++i) out.push_back(read(*this));
    return out;
  }

 private:
  template <class T>
  T take(std::expected<T, DecodeError> v) {
    if (error_) return T{};
    if (!v) {
      error_ = v.error();
      return T{};
    }
    return std::move(*v);
  }

  platform::compact::Reader r_;
  std::optional<DecodeError> error_;
};

/// Appends an unsigned integer as fixed-width little-endian bytes.
template <class U>
void put_le(Bytes& out, U value) {
  for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// An optional u64 of a signing message: 01 and the value little-endian, or a single 00.
inline void put_optional_le(Bytes& out, std::optional<std::uint64_t> value) {
  out.push_back(value ? 0x01 : 0x00);
  if (value) put_le(out, *value);
}

// resize + memcpy rather than insert: g++ 12 reports a false stringop-overflow for range inserts here.
inline void put_bytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::size_t at = out.size();
  out.resize(at + bytes.size());
  std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

inline void put_ascii(Bytes& out, std::string_view text) {
  put_bytes(out, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
}  // namespace format::detail

#include <expected>

#include "format/fallo.hpp"

namespace format::detail {
/// Decodes one record from the front of `bytes` with `read`; any decoding failure becomes `texto`.
template <class F>
auto decodificar(std::span<const std::uint8_t> bytes, std::string_view texto, F&& read)
    -> std::expected<decltype(read(std::declval<Lector&>())), Fallo> {
  Lector r(bytes);
  auto value = read(r);
  if (!r.ok()) return std::unexpected(Fallo{texto});
  return value;
}
}  // namespace format::detail
