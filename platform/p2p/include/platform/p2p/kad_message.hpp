#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p::kad {
/// Largest DHT message accepted or sent.
inline constexpr std::size_t kMaxMessageSize = 16 * 1024;

enum class MessageType : std::uint8_t { PutValue = 0, GetValue = 1, AddProvider = 2, GetProviders = 3, FindNode = 4, Ping = 5 };
enum class ConnectionType : std::uint8_t { NotConnected = 0, Connected = 1, CanConnect = 2, CannotConnect = 3 };

/// A peer as the DHT describes it; addresses with an unknown protocol are left out.
struct KadPeer {
  PeerId id;
  std::vector<Multiaddr> addrs;
  ConnectionType connection = ConnectionType::NotConnected;
  friend bool operator==(const KadPeer&, const KadPeer&) = default;
};

struct Record {
  Bytes key;
  Bytes value;
  std::string time_received;
  friend bool operator==(const Record&, const Record&) = default;
};

struct Message {
  MessageType type = MessageType::Ping;
  std::uint32_t cluster_level_raw = 0;
  Bytes key;
  std::optional<Record> record;
  std::vector<KadPeer> closer_peers;
  std::vector<KadPeer> provider_peers;
  friend bool operator==(const Message&, const Message&) = default;
};

Bytes encode(const Message& message);
/// Malformed for an unknown type or connection value, a peer without a valid id, or broken fields.
[[nodiscard]] Result<Message> decode_message(ByteView bytes);
}  // namespace platform::p2p::kad
