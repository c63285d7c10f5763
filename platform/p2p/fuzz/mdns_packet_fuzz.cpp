#include <cstddef>
#include <cstdint>

#include "platform/p2p/mdns_packet.hpp"

// Multicast DNS packets arrive from anyone on the network.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)platform::p2p::mdns::parse(platform::p2p::ByteView(data, size));
  return 0;
}
