/*
 * Writes and reads the protobuf wire format without a schema. Writer appends fields to out_, and
 * Reader takes one field off the front of its input with each next(). The caller matches on the
 * field number and can use expect() to check the wire type before it uses the value.
 */
#include "platform/p2p/protobuf.hpp"

#include "platform/p2p/varint.hpp"

namespace platform::p2p::protobuf {
namespace {
Error malformed(std::string what) { return make_error(ErrorKind::Malformed, std::move(what)); }
}  // namespace

void Writer::varint(std::uint32_t field, std::uint64_t value) {
  varint::encode(static_cast<std::uint64_t>(field) << 3 | 0, out_);
  varint::encode(value, out_);
}

void Writer::bytes(std::uint32_t field, ByteView value) {
  // The key packs the field number above three bits of wire type, here 2 for length-delimited.
  // Field 1 gives 1 << 3 | 2 = 10.
  varint::encode(static_cast<std::uint64_t>(field) << 3 | 2, out_);
  varint::encode(value.size(), out_);
  append(out_, value);
}

// An empty optional marks the end of input, an error marks bad data. A Length field's bytes point
// into the input, so that must outlive the Field. After an error rest_ may stand in the middle of
// a field, so stop reading.
std::expected<std::optional<Field>, Error> Reader::next() {
  if (rest_.empty()) return std::optional<Field>{};
  const auto key = varint::decode(rest_);
  if (!key) return std::unexpected(key.error());
  rest_ = rest_.subspan(key->length);
  Field field;
  const std::uint64_t number = key->value >> 3;
  // Protobuf field numbers run from 1 to 2^29 - 1. The check comes before the cast to 32 bits,
  // which could otherwise turn a huge number into a valid one.
  if (number == 0 || number > 0x1fffffff) return std::unexpected(malformed("bad field number"));
  field.number = static_cast<std::uint32_t>(number);
  switch (key->value & 7) {
    case 0: {
      field.type = WireType::Varint;
      // Protobuf varints may take ten bytes (negative int32 values); read them leniently here.
      std::uint64_t v = 0;
      std::size_t i = 0;
      for (;; ++i) {
        if (i >= rest_.size() || i >= 10) return std::unexpected(malformed("bad varint field"));
        // Seven bits a byte, lowest first: ac 02 gives 0x2c | 2 << 7 = 300. The tenth byte is
        // shifted by 63, so only its lowest bit counts.
        v |= static_cast<std::uint64_t>(rest_[i] & 0x7f) << (7 * i);
        if ((rest_[i] & 0x80) == 0) break;
      }
      field.value = v;
      // i is the index of the last byte, hence the one more.
      rest_ = rest_.subspan(i + 1);
      break;
    }
    case 1:
    case 5: {
      const std::size_t n = (key->value & 7) == 1 ? 8 : 4;
      if (rest_.size() < n) return std::unexpected(malformed("truncated fixed field"));
      field.type = n == 8 ? WireType::Fixed64 : WireType::Fixed32;
      // Fixed fields are little-endian; the raw bits are kept, and reading them as signed or
      // floating point is left to the caller.
      for (std::size_t i = 0; i < n; ++i) field.value |= static_cast<std::uint64_t>(rest_[i]) << (8 * i);
      rest_ = rest_.subspan(n);
      break;
    }
    case 2: {
      const auto len = varint::decode(rest_);
      if (!len) return std::unexpected(len.error());
      rest_ = rest_.subspan(len->length);
      // Compared at full 64-bit width before the casts below, so an oversized length cannot be cut
      // down to one that fits.
      if (len->value > rest_.size()) return std::unexpected(malformed("field length past the end"));
      field.type = WireType::Length;
      field.bytes = rest_.first(static_cast<std::size_t>(len->value));
      rest_ = rest_.subspan(static_cast<std::size_t>(len->value));
      break;
    }
    default:
      return std::unexpected(malformed("unsupported wire type"));
  }
  return std::optional<Field>(field);
}

std::expected<void, Error> expect(const Field& field, WireType type) {
  if (field.type != type) return std::unexpected(malformed("wrong wire type for field " + std::to_string(field.number)));
  return {};
}
}  // namespace platform::p2p::protobuf
