#include <cstddef>
#include <cstdint>
#include <span>

#include "tolvane_net/sobre.hpp"

// Decodes arbitrary bytes as envelope content; what decodes must encode to a prefix of the input
// that decodes the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto sobre = tolvane_net::decode_sobre(std::span(data, size));
  if (!sobre) return 0;
  const auto bytes = tolvane_net::a_bytes(*sobre);
  const auto again = tolvane_net::decode_sobre(bytes);
  if (!again || tolvane_net::a_bytes(*again) != bytes) __builtin_trap();
  return 0;
}
