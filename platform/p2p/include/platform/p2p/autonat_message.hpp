#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p::autonat {
/// Largest reachability message accepted or sent.
inline constexpr std::size_t kMaxMessageSize = 4096;

enum class MessageType : std::uint8_t { Dial = 0, DialResponse = 1 };
enum class ResponseStatus : std::uint16_t {
  Ok = 0,
  DialError = 100,
  DialRefused = 101,
  BadRequest = 200,
  InternalError = 300,
};

/// The peer asking to be dialled back; addresses with an unknown protocol are left out.
struct PeerInfo {
  std::optional<PeerId> id;
  std::vector<Multiaddr> addrs;
  friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

struct Dial {
  std::optional<PeerInfo> peer;
  friend bool operator==(const Dial&, const Dial&) = default;
};

struct DialResponse {
  ResponseStatus status = ResponseStatus::Ok;
  std::optional<std::string> status_text;
  std::optional<Multiaddr> addr;  ///< the address reached, with Ok
  friend bool operator==(const DialResponse&, const DialResponse&) = default;
};

struct Message {
  MessageType type = MessageType::Dial;
  std::optional<Dial> dial;
  std::optional<DialResponse> dial_response;
  friend bool operator==(const Message&, const Message&) = default;
};

Bytes encode(const Message& message);
/// Malformed for a missing or unknown type or status, a broken peer id or address, or broken fields.
[[nodiscard]] Result<Message> decode_message(ByteView bytes);

std::string_view to_string(ResponseStatus status);
}  // namespace platform::p2p::autonat
