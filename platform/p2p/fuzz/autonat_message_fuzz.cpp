#include <cstddef>
#include <cstdint>

#include "platform/p2p/autonat_message.hpp"

// A reachability message that decodes must come back unchanged from its own encoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::p2p;
  if (auto m = autonat::decode_message(ByteView(data, size))) {
    auto again = autonat::decode_message(autonat::encode(*m));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  return 0;
}
