/*
 * Turns lowercase hex text into bytes, as a vector or, through that vector, as a fixed-size array.
 */
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane_net::testing {
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
  const auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
  std::vector<std::uint8_t> out;
  // An odd last digit is dropped: "abc" gives the single byte 0xab.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
  const auto bytes = from_hex(hex);
  std::array<std::uint8_t, N> out{};
  // Reads N bytes whatever the length, so hex must spell at least N.
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}
}  // namespace tolvane_net::testing
