#include <cstddef>
#include <cstdint>

#include "platform/p2p/kad_message.hpp"

// A DHT message that decodes must come back unchanged from its own encoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::p2p;
  if (auto m = kad::decode_message(ByteView(data, size))) {
    auto again = kad::decode_message(kad::encode(*m));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  return 0;
}
