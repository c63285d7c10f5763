/*
 * Encodes and decodes unsigned integers in groups of seven bits, lowest first, with the top bit of
 * a byte set while more follow.
 */
#include "platform/p2p/varint.hpp"

namespace platform::p2p::varint {
// 300 becomes 0xAC 0x02: the low seven bits with the top bit set, then the remaining 2.
void encode(std::uint64_t value, Bytes& out) {
  while (value >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

Bytes encoded(std::uint64_t value) {
  Bytes out;
  encode(value, out);
  return out;
}

std::expected<Decoded, Error> decode(ByteView bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < kMaxBytes; ++i) {
    const std::uint8_t b = bytes[i];
    value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) {
      // Rejects padding such as 0x80 0x00, a second spelling of 0.
      if (b == 0 && i > 0) return std::unexpected(make_error(ErrorKind::Malformed, "varint not minimal"));
      return Decoded{value, i + 1};
    }
  }
  if (bytes.size() >= kMaxBytes) return std::unexpected(make_error(ErrorKind::Malformed, "varint too long"));
  return std::unexpected(make_error(ErrorKind::Malformed, "varint truncated"));
}

// Also true at kMaxBytes without an end, so that a reader stops and decode reports the error.
bool complete(ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if ((bytes[i] & 0x80) == 0 || i + 1 >= kMaxBytes) return true;
  }
  return false;
}
}  // namespace platform::p2p::varint
