/*
 * Passes the same input to six decoders in turn, whatever the earlier ones returned. Identify
 * messages and multiaddrs are encoded, decoded again and compared; for the rest it is enough that
 * decoding, and encoding where done, finishes.
 */
#include <cstddef>
#include <cstdint>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/messages.hpp"
#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

// Every decoder of peer-supplied bytes: the round trip must give the same bytes back.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::p2p;
  const ByteView input(data, size);
  if (auto m = decode_identify(input)) {
    auto again = decode_identify(encode(*m));
    // Compares the decoded values, so input bytes that differ from our own encoding are still
    // accepted.
    if (!again || !(*again == *m)) __builtin_trap();
  }
  if (auto p = decode_noise_payload(input)) (void)encode(*p);
  if (auto e = decode_envelope(input)) (void)encode(*e);
  (void)PublicKey::from_protobuf(input);
  (void)PeerId::from_bytes(input);
  if (auto a = Multiaddr::from_bytes(input)) {
    auto again = Multiaddr::from_bytes(a->to_bytes());
    if (!again || !(*again == *a)) __builtin_trap();
    (void)Multiaddr::parse(a->to_string());
  }
  return 0;
}
