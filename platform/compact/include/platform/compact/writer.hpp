#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace platform::compact {
/// Appends values in the compact record encoding: fields in order without names, unsigned integers
/// wider than a byte as LEB128 varints, signed ones zigzag-mapped first, floats little-endian,
/// strings, byte strings and sequences behind their varint length.
class Writer {
 public:
  void boolean(bool v) { out_.push_back(v ? 1 : 0); }
  void u8(std::uint8_t v) { out_.push_back(v); }
  void i8(std::int8_t v) { out_.push_back(static_cast<std::uint8_t>(v)); }
  void u16(std::uint16_t v) { varint(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void i16(std::int16_t v) { varint(zigzag(v)); }
  void i32(std::int32_t v) { varint(zigzag(v)); }
  void i64(std::int64_t v) { varint(zigzag(v)); }
  void f32(float v);
  void f64(double v);
  /// A length or element count.
  void length(std::size_t n) { varint(n); }
  /// An enumeration variant's index; its fields follow.
  void variant(std::uint32_t index) { varint(index); }
  /// A fixed-size array: the bytes, no length.
  void fixed(std::span<const std::uint8_t> bytes);
  /// A byte string: length, then the bytes.
  void bytes(std::span<const std::uint8_t> bytes);
  /// A UTF-8 string: length, then the bytes.
  void str(std::string_view text);

  /// An option: 0, or 1 followed by what `write` writes.
  template <class T, class F>
  void option(const std::optional<T>& value, F&& write) {
    if (!value) {
      out_.push_back(0);
      return;
    }
    out_.push_back(1);
    write(*this, *value);
  }

  /// A sequence: the count, then each element.
  template <class Range, class F>
  void seq(const Range& items, F&& write) {
    length(std::size(items));
    for (const auto& item : items) write(*this, item);
  }

  void varint(std::uint64_t v);

  const std::vector<std::uint8_t>& data() const { return out_; }
  std::vector<std::uint8_t> take() { return std::move(out_); }

  static std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
  }

 private:
  std::vector<std::uint8_t> out_;
};
}  // namespace platform::compact
