#pragma once

#include <string_view>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/messages.hpp"

namespace platform::p2p {
inline constexpr std::string_view kPeerRecordDomain = "libp2p-peer-record";
inline const Bytes kPeerRecordType = {0x03, 0x01};

/// The bytes an envelope signs: uvarint-prefixed domain, payload type and payload.
Bytes envelope_signing_bytes(std::string_view domain, ByteView payload_type, ByteView payload);

/// Seals `payload` under `domain` with `key`.
Envelope seal_envelope(const Keypair& key, std::string_view domain, ByteView payload_type, ByteView payload);

/// Checks the signature and the domain's payload type; gives the signer's key.
[[nodiscard]] Result<PublicKey> open_envelope(const Envelope& envelope, std::string_view domain,
                                              ByteView expected_type);
}  // namespace platform::p2p
