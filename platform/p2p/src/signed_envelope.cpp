/*
 * Signs a typed payload for one domain and opens it again; both directions build the signed bytes
 * with the same function, so they cannot disagree on the layout.
 */
#include "platform/p2p/signed_envelope.hpp"

#include <algorithm>

#include "platform/p2p/varint.hpp"

namespace platform::p2p {
// Each part follows its own length, so bytes cannot shift between parts: "ab" with "c" starts
// 2ab1c, while "a" with "bc" starts 1a2bc.
Bytes envelope_signing_bytes(std::string_view domain, ByteView payload_type, ByteView payload) {
  Bytes out;
  varint::encode(domain.size(), out);
  append(out, as_bytes(domain));
  varint::encode(payload_type.size(), out);
  append(out, payload_type);
  varint::encode(payload.size(), out);
  append(out, payload);
  return out;
}

Envelope seal_envelope(const Keypair& key, std::string_view domain, ByteView payload_type, ByteView payload) {
  const auto sig = key.sign(envelope_signing_bytes(domain, payload_type, payload));
  return Envelope{key.public_key().to_protobuf(), Bytes(payload_type.begin(), payload_type.end()),
                  Bytes(payload.begin(), payload.end()), Bytes(sig.begin(), sig.end())};
}

// Success yields the key carried in the envelope itself; whether that signer is acceptable is for
// the caller to decide.
Result<PublicKey> open_envelope(const Envelope& envelope, std::string_view domain, ByteView expected_type) {
  auto key = PublicKey::from_protobuf(envelope.public_key);
  if (!key) return std::unexpected(key.error());
  if (!std::ranges::equal(envelope.payload_type, expected_type))
    return std::unexpected(make_error(ErrorKind::Protocol, "unexpected envelope payload type"));
  if (!key->verify(envelope_signing_bytes(domain, envelope.payload_type, envelope.payload), envelope.signature))
    return std::unexpected(make_error(ErrorKind::Crypto, "envelope signature does not verify"));
  return *key;
}
}  // namespace platform::p2p
