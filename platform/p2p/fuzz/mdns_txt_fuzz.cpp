#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/p2p/mdns_packet.hpp"
#include "platform/p2p/multiaddr.hpp"

namespace {
using namespace platform::p2p;

// What discovery does with one "dnsaddr=" string of an answer: the address it names must read back
// the same from its text and from its binary form, and so must what is kept of it once the trailing
// peer id is taken off.
void address(std::string_view text) {
  const auto a = Multiaddr::parse(text);
  if (!a) return;
  const auto from_text = Multiaddr::parse(a->to_string());
  if (!from_text || !(*from_text == *a)) __builtin_trap();
  const auto from_bytes = Multiaddr::from_bytes(a->to_bytes());
  if (!from_bytes || !(*from_bytes == *a)) __builtin_trap();
  const auto peer = a->last_peer_id();
  if (!peer) return;
  const auto plain = a->without_peer();
  if (plain.empty()) return;
  const auto again = Multiaddr::parse(plain.to_string());
  if (!again || !(*again == plain)) __builtin_trap();
  const bool ended_in_peer = a->components().back().proto == Proto::P2p;
  const bool plain_ends_in_peer = plain.components().back().proto == Proto::P2p;
  if (ended_in_peer && !plain_ends_in_peer && !(plain.with_peer(*peer) == *a)) __builtin_trap();
}
}  // namespace

// Answers from anyone on the local network, down to the addresses their TXT strings carry; the
// input is also taken as one TXT string by itself, so the address reader is reached directly too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto packet = mdns::parse(ByteView(data, size))) {
    for (const auto& text : packet->dnsaddrs) address(text);
  }
  address(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
