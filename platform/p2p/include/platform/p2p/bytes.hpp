/*
 * Byte buffer and view types, with casts between text and bytes that copy nothing, so a view lasts
 * only as long as its source.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace platform::p2p {
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view as_text(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
// `more` must not point into `out`, whose storage may move.
inline void append(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }
}  // namespace platform::p2p
