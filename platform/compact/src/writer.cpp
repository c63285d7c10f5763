/*
 * Appends encoded values to one growing buffer, lowest-order bits first for varints and floats,
 * with a varint length ahead of byte strings and text.
 */
#include "platform/compact/writer.hpp"

#include <bit>
#include <cstring>

namespace platform::compact {
namespace {
template <class U>
void append_le(std::vector<std::uint8_t>& out, U bits) {
  for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
}  // namespace

void Writer::varint(std::uint64_t v) {
  // Each round emits seven bits with the continuation bit set: 300 gives AC, then the remaining 2
  // ends it as 02. Zero skips the loop and still writes one byte.
  while (v >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(v));
}

void Writer::f32(float v) { append_le(out_, std::bit_cast<std::uint32_t>(v)); }
void Writer::f64(double v) { append_le(out_, std::bit_cast<std::uint64_t>(v)); }

void Writer::fixed(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

void Writer::bytes(std::span<const std::uint8_t> bytes) {
  length(bytes.size());
  fixed(bytes);
}

void Writer::str(std::string_view text) {
  length(text.size());
  out_.insert(out_.end(), text.begin(), text.end());
}
}  // namespace platform::compact
