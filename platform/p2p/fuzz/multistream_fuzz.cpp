#include <cstddef>
#include <cstdint>

#include "platform/p2p/multistream.hpp"

// Feeds the negotiation decoder in uneven pieces, as reads would deliver them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::p2p::multistream::Decoder decoder;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = 1 + data[at] % 17;
    const std::size_t n = piece < size - at ? piece : size - at;
    decoder.feed({data + at, n});
    at += n;
    for (;;) {
      auto message = decoder.next();
      if (!message) return 0;
      if (!*message) break;
    }
  }
  (void)decoder.has_message();
  return 0;
}
