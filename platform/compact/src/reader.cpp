/*
 * Decodes the compact encoding by moving one position forward through a borrowed span. Integers
 * wider than a byte go through varint(), and signed ones then undo the zigzag mapping; floats,
 * byte strings and strings take their bytes from raw(). Errors are handed up unchanged, and the
 * position is not rewound on failure: a rejected bool or option tag has already been consumed.
 */
#include "platform/compact/reader.hpp"

#include <bit>
#include <string_view>

#include "platform/unicode/utf8.hpp"

namespace platform::compact {
namespace {
// Needs at least sizeof(U) bytes. Assembling by shifts makes the result independent of host byte
// order: 01 02 00 00 gives 0x0201, or 513.
template <class U>
U read_le(std::span<const std::uint8_t> bytes) {
  U bits = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) bits |= static_cast<U>(bytes[i]) << (8 * i);
  return bits;
}

// The low bit carries the sign: 3 becomes 1 ^ -1 = -2, and 4 becomes 2 ^ 0 = 2.
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }
}  // namespace

// Varint budgets: u16 takes at most 3 bytes (last <= 0x03), u32 at most 5 (last <= 0x0F), u64 at
// most 10 (last <= 0x01). Non-minimal forms inside the budget are accepted.
std::expected<std::uint64_t, DecodeError> Reader::varint(std::size_t max_bytes, std::uint8_t last_max) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < max_bytes; ++i) {
    if (pos_ >= bytes_.size()) return std::unexpected(DecodeError::UnexpectedEnd);
    const std::uint8_t b = bytes_[pos_++];
    // The last permitted byte is compared whole, so a set continuation bit is refused along with
    // value bits above the width. For u16 the third byte lands at bit 14, leaving room for two
    // bits, hence 0x03.
    if (i + 1 == max_bytes) {
      if (b > last_max) return std::unexpected(DecodeError::BadVarint);
      return value | (static_cast<std::uint64_t>(b) << (7 * i));
    }
    // Groups arrive lowest first: AC 02 gives 0x2C + (2 << 7) = 300.
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  // Reached only with a budget of zero bytes, since the last round of the loop always returns.
  return std::unexpected(DecodeError::BadVarint);
}

std::expected<bool, DecodeError> Reader::boolean() {
  if (at_end()) return std::unexpected(DecodeError::UnexpectedEnd);
  const std::uint8_t b = bytes_[pos_++];
  if (b > 1) return std::unexpected(DecodeError::BadBool);
  return b == 1;
}

std::expected<std::uint8_t, DecodeError> Reader::u8() {
  if (at_end()) return std::unexpected(DecodeError::UnexpectedEnd);
  return bytes_[pos_++];
}

std::expected<std::int8_t, DecodeError> Reader::i8() {
  const auto b = u8();
  if (!b) return std::unexpected(b.error());
  return static_cast<std::int8_t>(*b);
}

std::expected<std::uint16_t, DecodeError> Reader::u16() {
  const auto v = varint(3, 0x03);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint16_t>(*v);
}

std::expected<std::uint32_t, DecodeError> Reader::u32() {
  const auto v = varint(5, 0x0F);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint32_t>(*v);
}

std::expected<std::uint64_t, DecodeError> Reader::u64() { return varint(10, 0x01); }

std::expected<std::int16_t, DecodeError> Reader::i16() {
  const auto v = u16();
  if (!v) return std::unexpected(v.error());
  // The widest input still fits: 65535 maps to 32767 ^ -1 = -32768.
  return static_cast<std::int16_t>(unzigzag(*v));
}

std::expected<std::int32_t, DecodeError> Reader::i32() {
  const auto v = u32();
  if (!v) return std::unexpected(v.error());
  return static_cast<std::int32_t>(unzigzag(*v));
}

std::expected<std::int64_t, DecodeError> Reader::i64() {
  const auto v = u64();
  if (!v) return std::unexpected(v.error());
  return unzigzag(*v);
}

std::expected<float, DecodeError> Reader::f32() {
  const auto b = raw(4);
  if (!b) return std::unexpected(b.error());
  return std::bit_cast<float>(read_le<std::uint32_t>(*b));
}

std::expected<double, DecodeError> Reader::f64() {
  const auto b = raw(8);
  if (!b) return std::unexpected(b.error());
  return std::bit_cast<double>(read_le<std::uint64_t>(*b));
}

std::expected<std::size_t, DecodeError> Reader::length(std::size_t min_element_size) {
  const auto n = u64();
  if (!n) return std::unexpected(n.error());
  // Dividing avoids the overflow that multiplying a huge count could cause. With 20 bytes left and
  // 8-byte elements, a count of 2 passes and 3 fails. A minimum of zero skips the check, which
  // also keeps the division defined.
  if (min_element_size != 0 && *n > remaining() / min_element_size) {
    return std::unexpected(DecodeError::UnexpectedEnd);
  }
  return static_cast<std::size_t>(*n);
}

std::expected<bool, DecodeError> Reader::option_tag() {
  if (at_end()) return std::unexpected(DecodeError::UnexpectedEnd);
  const std::uint8_t b = bytes_[pos_++];
  if (b > 1) return std::unexpected(DecodeError::BadOption);
  return b == 1;
}

std::expected<std::span<const std::uint8_t>, DecodeError> Reader::raw(std::size_t n) {
  if (remaining() < n) return std::unexpected(DecodeError::UnexpectedEnd);
  // The result points into the input, so it is valid only while the caller's buffer lives.
  const auto out = bytes_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::expected<std::vector<std::uint8_t>, DecodeError> Reader::bytes() {
  const auto n = length(1);
  if (!n) return std::unexpected(n.error());
  const auto b = raw(*n);
  if (!b) return std::unexpected(b.error());
  return std::vector<std::uint8_t>(b->begin(), b->end());
}

// The view aliases the input too; str() validates it before copying it into an owned string.
std::expected<std::string_view, DecodeError> Reader::str_bytes() {
  const auto n = length(1);
  if (!n) return std::unexpected(n.error());
  const auto b = raw(*n);
  if (!b) return std::unexpected(b.error());
  return std::string_view(reinterpret_cast<const char*>(b->data()), b->size());
}

std::expected<std::string, DecodeError> Reader::str() {
  const auto text = str_bytes();
  if (!text) return std::unexpected(text.error());
  // The position is already past the string here, so a later read would continue with the next
  // value.
  if (!platform::unicode::is_valid_utf8(*text)) return std::unexpected(DecodeError::BadUtf8);
  return std::string(*text);
}

std::expected<std::string, DecodeError> Reader::str_repaired() {
  const auto text = str_bytes();
  if (!text) return std::unexpected(text.error());
  return platform::unicode::repair_utf8(*text);
}
}  // namespace platform::compact
