#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/multiaddr.hpp"

namespace platform::p2p::dcutr {
/// Largest hole-punch message accepted.
inline constexpr std::size_t kMaxMessageSize = 4096;

enum class Type : std::uint32_t { Connect = 100, Sync = 300 };

/// The hole-punch message: CONNECT carries the sender's addresses, SYNC starts the dials.
struct HolePunch {
  Type type = Type::Connect;
  std::vector<Multiaddr> obs_addrs;  ///< addresses with an unknown protocol are left out
  friend bool operator==(const HolePunch&, const HolePunch&) = default;
};

Bytes encode(const HolePunch& message);
/// Malformed without a type, with an unknown type, a wrong wire type or a truncated field.
[[nodiscard]] Result<HolePunch> decode_hole_punch(ByteView bytes);
}  // namespace platform::p2p::dcutr
