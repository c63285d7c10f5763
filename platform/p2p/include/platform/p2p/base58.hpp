#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"

namespace platform::p2p::base58 {
/// The Bitcoin-alphabet base58 text of `bytes`; leading zero bytes become '1'.
std::string encode(ByteView bytes);
/// Decodes base58btc text; Malformed for characters outside the alphabet or over `max_len` bytes.
[[nodiscard]] std::expected<Bytes, Error> decode(std::string_view text, std::size_t max_len = 256);
}  // namespace platform::p2p::base58
