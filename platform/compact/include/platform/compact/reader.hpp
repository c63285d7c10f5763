#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/compact/decode_error.hpp"

namespace platform::compact {
/// Reads values in the compact record encoding from the front of a byte string; whatever follows the
/// last value read is left alone. Counts read from the input are checked against the bytes left
/// before anything is allocated for them.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::expected<bool, DecodeError> boolean();
  [[nodiscard]] std::expected<std::uint8_t, DecodeError> u8();
  [[nodiscard]] std::expected<std::int8_t, DecodeError> i8();
  [[nodiscard]] std::expected<std::uint16_t, DecodeError> u16();
  [[nodiscard]] std::expected<std::uint32_t, DecodeError> u32();
  [[nodiscard]] std::expected<std::uint64_t, DecodeError> u64();
  [[nodiscard]] std::expected<std::int16_t, DecodeError> i16();
  [[nodiscard]] std::expected<std::int32_t, DecodeError> i32();
  [[nodiscard]] std::expected<std::int64_t, DecodeError> i64();
  [[nodiscard]] std::expected<float, DecodeError> f32();
  [[nodiscard]] std::expected<double, DecodeError> f64();

  /// A length or count of elements that take at least `min_element_size` bytes each; a count the
  /// remaining bytes cannot hold is UnexpectedEnd.
  [[nodiscard]] std::expected<std::size_t, DecodeError> length(std::size_t min_element_size = 1);
  /// An enumeration variant's index.
  [[nodiscard]] std::expected<std::uint32_t, DecodeError> variant() { return u32(); }
  /// An option's tag: true when a value follows.
  [[nodiscard]] std::expected<bool, DecodeError> option_tag();

  /// A fixed-size array of N bytes.
  template <std::size_t N>
  [[nodiscard]] std::expected<std::array<std::uint8_t, N>, DecodeError> fixed() {
    std::array<std::uint8_t, N> out{};
    if (remaining() < N) return std::unexpected(DecodeError::UnexpectedEnd);
    for (std::size_t i = 0; i < N; ++i) out[i] = bytes_[pos_ + i];
    pos_ += N;
    return out;
  }
  /// A byte string.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, DecodeError> bytes();
  /// A UTF-8 string, validated.
  [[nodiscard]] std::expected<std::string, DecodeError> str();
  /// A UTF-8 string whose ill-formed sequences become U+FFFD instead of failing.
  [[nodiscard]] std::expected<std::string, DecodeError> str_repaired();
  /// The next `n` raw bytes.
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, DecodeError> raw(std::size_t n);

  /// An option whose value `read` decodes.
  template <class F>
  [[nodiscard]] auto option(F&& read) -> std::expected<std::optional<typename decltype(read(*this))::value_type>,
                                                        DecodeError> {
    using T = typename decltype(read(*this))::value_type;
    const auto tag = option_tag();
    if (!tag) return std::unexpected(tag.error());
    if (!*tag) return std::optional<T>{};
    auto value = read(*this);
    if (!value) return std::unexpected(value.error());
    return std::optional<T>{std::move(*value)};
  }

  /// A sequence of elements of at least `min_element_size` bytes each, decoded by `read`.
  template <class F>
  [[nodiscard]] auto seq(std::size_t min_element_size, F&& read)
      -> std::expected<std::vector<typename decltype(read(*this))::value_type>, DecodeError> {
    using T = typename decltype(read(*this))::value_type;
    const auto n = length(min_element_size);
    if (!n) return std::unexpected(n.error());
    std::vector<T> out;
    for (std::size_t i = 0; i < *n; ++i) {
      auto item = read(*this);
      if (!item) return std::unexpected(item.error());
      out.push_back(std::move(*item));
    }
    return out;
  }

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

 private:
  [[nodiscard]] std::expected<std::uint64_t, DecodeError> varint(std::size_t max_bytes, std::uint8_t last_max);
  /// A string's bytes, unchecked.
  [[nodiscard]] std::expected<std::string_view, DecodeError> str_bytes();

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};
}  // namespace platform::compact
