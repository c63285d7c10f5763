#include <cstddef>
#include <cstdint>

#include "platform/p2p/relay_message.hpp"

// HOP, STOP and voucher messages that decode must come back unchanged from their own encoding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::p2p;
  const ByteView bytes(data, size);
  if (auto m = relay::decode_hop(bytes)) {
    auto again = relay::decode_hop(relay::encode(*m));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  if (auto m = relay::decode_stop(bytes)) {
    auto again = relay::decode_stop(relay::encode(*m));
    if (!again || !(*again == *m)) __builtin_trap();
  }
  if (auto v = relay::decode_voucher(bytes)) {
    auto again = relay::decode_voucher(relay::encode(*v));
    if (!again || !(*again == *v)) __builtin_trap();
  }
  return 0;
}
