/*
 * Offers one input to three independent readers: a responder expecting an opening handshake
 * message, an initiator expecting the reply, and a bare cipher. The key pairs and the cipher key
 * come from constant fill bytes.
 */
#include <cstddef>
#include <cstdint>

#include "platform/p2p/messages.hpp"
#include "platform/p2p/noise.hpp"

namespace {
using namespace platform::p2p;

noise::DhKeypair fixed(std::uint8_t seed) {
  noise::Key secret{};
  secret.fill(seed);
  return noise::DhKeypair::from_secret(secret);
}
}  // namespace

// Untrusted handshake messages on both sides, and transport frames under a fixed key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView input(data, size);
  {
    noise::Handshake responder(false, fixed(1), {}, fixed(2));
    if (auto payload = responder.read_message(input)) (void)decode_noise_payload(*payload);
  }
  {
    noise::Handshake initiator(true, fixed(3), {}, fixed(4));
    // The initiator speaks first, so it must write its opening message before the input can be
    // read as the reply.
    if (initiator.write_message({})) {
      if (auto payload = initiator.read_message(input)) (void)decode_noise_payload(*payload);
    }
  }
  noise::Key key{};
  key.fill(7);
  noise::CipherState cipher(key);
  Bytes plain;
  (void)cipher.decrypt({}, input, plain);
  return 0;
}
