#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/messages.hpp"
#include "platform/p2p/relay_message.hpp"
#include "platform/p2p/signed_envelope.hpp"

namespace {
using namespace platform::p2p;

const Keypair& signer() {
  static const Keypair key = [] {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(0x5a);
    return Keypair::from_seed(seed);
  }();
  return key;
}

struct Domain {
  std::string_view name;
  const Bytes& type;
};

// An envelope that opens under one domain opens the same after its own encoding.
void open_as_sent(const Envelope& envelope, const Domain& domain) {
  const auto key = open_envelope(envelope, domain.name, domain.type);
  if (!key) return;
  const auto again = decode_envelope(encode(envelope));
  if (!again) __builtin_trap();
  const auto key_again = open_envelope(*again, domain.name, domain.type);
  if (!key_again || !(*key_again == *key)) __builtin_trap();
}

// The payload sealed here under `domain` opens to our key, and to nothing once any of what the
// signature covers is changed.
void seal_and_open(const Envelope& envelope, const Domain& domain, const Domain& other, std::size_t pick) {
  const Envelope sealed = seal_envelope(signer(), domain.name, envelope.payload_type, envelope.payload);
  const auto read = decode_envelope(encode(sealed));
  if (!read || !(*read == sealed)) __builtin_trap();
  const auto key = open_envelope(*read, domain.name, envelope.payload_type);
  if (!key || !(*key == signer().public_key())) __builtin_trap();
  // Another domain signs other bytes, whatever the payload type.
  if (open_envelope(*read, other.name, envelope.payload_type)) __builtin_trap();
  if (!read->payload.empty()) {
    Envelope changed = *read;
    changed.payload[pick % changed.payload.size()] ^= static_cast<std::uint8_t>(1u << (pick % 8));
    const auto opened = open_envelope(changed, domain.name, envelope.payload_type);
    if (opened || opened.error().kind != ErrorKind::Crypto) __builtin_trap();
  }
  Envelope longer = *read;
  longer.payload.push_back(static_cast<std::uint8_t>(pick));
  if (open_envelope(longer, domain.name, envelope.payload_type)) __builtin_trap();
  Bytes other_type = envelope.payload_type;
  other_type.push_back(0);
  const auto wrong_type = open_envelope(*read, domain.name, other_type);
  if (wrong_type || wrong_type.error().kind != ErrorKind::Protocol) __builtin_trap();
}
}  // namespace

// Signed records (peer records, relay vouchers) arrive from any peer: the envelope is opened as
// received under each domain, and its payload is sealed and opened again under a fixed key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto envelope = decode_envelope(ByteView(data, size));
  if (!envelope) return 0;
  const Domain record{kPeerRecordDomain, kPeerRecordType};
  const Domain voucher{relay::kVoucherDomain, relay::kVoucherType};
  open_as_sent(*envelope, record);
  open_as_sent(*envelope, voucher);
  const std::size_t pick = size * 31 + (size > 0 ? data[size - 1] : 0);
  seal_and_open(*envelope, size % 2 == 0 ? record : voucher, size % 2 == 0 ? voucher : record, pick);
  return 0;
}
