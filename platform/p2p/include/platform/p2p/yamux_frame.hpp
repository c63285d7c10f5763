#pragma once

#include <array>
#include <cstdint>

#include "platform/p2p/byte_stream.hpp"

namespace platform::p2p::yamux {
inline constexpr std::string_view kProtocol = "/yamux/1.0.0";
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint32_t kInitialWindow = 256 * 1024;
/// The most a stream's receive window widens to once its reader returns credit: on loopback a
/// sender needs about this much in flight to keep both ends busy.
inline constexpr std::uint32_t kMaxWindow = 1024 * 1024;
/// What a session's streams may widen their windows by past the initial one, all together: a
/// session holds at most kMaxStreams initial windows and this much more.
inline constexpr std::size_t kWideningBudget = 8 << 20;
/// The most data one frame carries: with its header a frame is 64 KiB, as js-libp2p sends. Each
/// frame costs the receiver a header read and a hand-over to the stream.
inline constexpr std::uint32_t kMaxDataFrame = 64 * 1024 - kHeaderSize;
inline constexpr std::size_t kMaxStreams = 512;
inline constexpr std::size_t kMaxAckBacklog = 256;

enum class Type : std::uint8_t { Data = 0, WindowUpdate = 1, Ping = 2, GoAway = 3 };

namespace flag {
inline constexpr std::uint16_t Syn = 1;
inline constexpr std::uint16_t Ack = 2;
inline constexpr std::uint16_t Fin = 4;
inline constexpr std::uint16_t Rst = 8;
}  // namespace flag

enum class GoAwayCode : std::uint32_t { Normal = 0, ProtocolError = 1, InternalError = 2 };

struct Header {
  Type type = Type::Data;
  std::uint16_t flags = 0;
  std::uint32_t stream_id = 0;
  std::uint32_t length = 0;
  friend bool operator==(const Header&, const Header&) = default;
};

std::array<std::uint8_t, kHeaderSize> encode(const Header& header);
/// Decodes 12 header bytes; Protocol for a version other than 0 or an unknown type.
[[nodiscard]] Result<Header> decode(ByteView bytes);
}  // namespace platform::p2p::yamux
