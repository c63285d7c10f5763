#include <cstddef>
#include <cstdint>

#include "platform/p2p/dnsaddr.hpp"

// DNS answers come from whatever name server the system is configured with.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)platform::p2p::dnsaddr::parse_answer(platform::p2p::ByteView(data, size));
  return 0;
}
