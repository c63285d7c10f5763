#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"

namespace platform::p2p::protobuf {
enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, Length = 2, Fixed32 = 5 };

/// Builds a message field by field, in the order written.
class Writer {
 public:
  void varint(std::uint32_t field, std::uint64_t value);
  void bytes(std::uint32_t field, ByteView value);
  void string(std::uint32_t field, std::string_view value) { bytes(field, as_bytes(value)); }
  const Bytes& data() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

/// One decoded field; `bytes` borrows from the message being read.
struct Field {
  std::uint32_t number = 0;
  WireType type = WireType::Varint;
  std::uint64_t value = 0;  ///< varint and fixed fields
  ByteView bytes;           ///< length-delimited fields
};

/// Walks a message's fields; every length is checked against the bytes present.
class Reader {
 public:
  explicit Reader(ByteView message) : rest_(message) {}
  /// The next field, nothing at the end, or Malformed.
  [[nodiscard]] std::expected<std::optional<Field>, Error> next();

 private:
  ByteView rest_;
};

/// Malformed unless the field has the expected wire type.
[[nodiscard]] std::expected<void, Error> expect(const Field& field, WireType type);

/// Calls `on_field` for every field of a message, stopping at the first failure; unknown fields are
/// skipped by the callee returning success.
template <typename F>
[[nodiscard]] std::expected<void, Error> each_field(ByteView bytes, F&& on_field) {
  Reader reader(bytes);
  for (;;) {
    auto field = reader.next();
    if (!field) return std::unexpected(field.error());
    if (!*field) return {};
    if (auto ok = on_field(**field); !ok) return ok;
  }
}

/// Copies a length-delimited field's bytes into `out`.
[[nodiscard]] inline std::expected<void, Error> take_bytes(const Field& field, Bytes& out) {
  if (auto ok = expect(field, WireType::Length); !ok) return ok;
  out.assign(field.bytes.begin(), field.bytes.end());
  return {};
}
}  // namespace platform::p2p::protobuf
