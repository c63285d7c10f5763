#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/p2p/byte_stream.hpp"

namespace platform::p2p {
/// NoiseHandshakePayload: the libp2p identity carried inside the Noise handshake.
struct NoisePayload {
  Bytes identity_key;  ///< a PublicKey message
  Bytes identity_sig;  ///< signature over "noise-libp2p-static-key:" ‖ the Noise static key
  std::vector<std::string> stream_muxers;  ///< early muxer negotiation, informative only
  friend bool operator==(const NoisePayload&, const NoisePayload&) = default;
};
Bytes encode(const NoisePayload& payload);
[[nodiscard]] Result<NoisePayload> decode_noise_payload(ByteView bytes);

/// The identify message.
struct IdentifyMessage {
  std::optional<Bytes> public_key;
  std::vector<Bytes> listen_addrs;  ///< binary multiaddresses
  std::vector<std::string> protocols;
  std::optional<Bytes> observed_addr;
  std::optional<std::string> protocol_version;
  std::optional<std::string> agent_version;
  std::optional<Bytes> signed_peer_record;
  friend bool operator==(const IdentifyMessage&, const IdentifyMessage&) = default;
};
Bytes encode(const IdentifyMessage& message);
[[nodiscard]] Result<IdentifyMessage> decode_identify(ByteView bytes);

/// The signed envelope record.
struct Envelope {
  Bytes public_key;  ///< a PublicKey message
  Bytes payload_type;
  Bytes payload;
  Bytes signature;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};
Bytes encode(const Envelope& envelope);
[[nodiscard]] Result<Envelope> decode_envelope(ByteView bytes);
}  // namespace platform::p2p
