/*
 * Converts yamux frame headers between the Header struct and their fixed wire form of kHeaderSize
 * bytes, with the multi-byte fields in big-endian order. encode writes what the struct holds
 * without checking it, while decode refuses short input, a non-zero version and a type above 3
 * before it fills a Header.
 */
#include "platform/p2p/yamux_frame.hpp"

namespace platform::p2p::yamux {
namespace {
void put32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t get32(const std::uint8_t* at) {
  // Each byte is widened before its shift: a promoted int shifted left by 24 could run into the
  // sign bit.
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}
}  // namespace

std::array<std::uint8_t, kHeaderSize> encode(const Header& h) {
  std::array<std::uint8_t, kHeaderSize> out{};
  out[0] = 0;
  out[1] = static_cast<std::uint8_t>(h.type);
  out[2] = static_cast<std::uint8_t>(h.flags >> 8);
  out[3] = static_cast<std::uint8_t>(h.flags);
  put32(out.data() + 4, h.stream_id);
  put32(out.data() + 8, h.length);
  return out;
}

Result<Header> decode(ByteView bytes) {
  // This check comes first because the lines below index the view directly.
  if (bytes.size() < kHeaderSize) return std::unexpected(make_error(ErrorKind::Malformed, "short yamux header"));
  if (bytes[0] != 0) return std::unexpected(make_error(ErrorKind::Protocol, "yamux version " + std::to_string(bytes[0])));
  if (bytes[1] > 3) return std::unexpected(make_error(ErrorKind::Protocol, "yamux frame type " + std::to_string(bytes[1])));
  Header h;
  h.type = static_cast<Type>(bytes[1]);
  h.flags = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
  h.stream_id = get32(bytes.data() + 4);
  h.length = get32(bytes.data() + 8);
  return h;
}
}  // namespace platform::p2p::yamux
