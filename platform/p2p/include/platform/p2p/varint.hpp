#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"

namespace platform::p2p::varint {
/// Longest accepted encoding: 9 bytes, i.e. values below 2^63.
inline constexpr std::size_t kMaxBytes = 9;

struct Decoded {
  std::uint64_t value = 0;
  std::size_t length = 0;  ///< bytes consumed
};

/// Appends the unsigned LEB128 form of `value` (values up to 2^63 - 1).
void encode(std::uint64_t value, Bytes& out);
Bytes encoded(std::uint64_t value);

/// Decodes from the front of `bytes`: Malformed for a truncated, overlong (> 9 bytes) or non-minimal
/// encoding.
[[nodiscard]] std::expected<Decoded, Error> decode(ByteView bytes);

/// True when `bytes` starts with a complete varint (or an encoding that cannot become valid).
bool complete(ByteView bytes);
}  // namespace platform::p2p::varint
