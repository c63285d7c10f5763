#include <cstddef>
#include <cstdint>

#include "platform/p2p/dcutr_message.hpp"

// A hole-punch message that decodes must come back unchanged from its own encoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::p2p;
  if (auto m = dcutr::decode_hole_punch(ByteView(data, size))) {
    auto again = dcutr::decode_hole_punch(dcutr::encode(*m));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  return 0;
}
