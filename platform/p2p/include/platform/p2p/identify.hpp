#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/p2p/messages.hpp"
#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
inline constexpr std::string_view kIdentifyProtocol = "/ipfs/id/1.0.0";
inline constexpr std::string_view kIdentifyPushProtocol = "/ipfs/id/push/1.0.0";
/// Largest identify message accepted.
inline constexpr std::size_t kMaxIdentifySize = 64 * 1024;

/// What a peer said about itself.
struct IdentifyInfo {
  PublicKey public_key;
  std::vector<Multiaddr> listen_addrs;  ///< addresses with an unknown protocol are left out
  std::vector<std::string> protocols;
  std::optional<Multiaddr> observed_addr;
  std::string protocol_version;
  std::string agent_version;
  friend bool operator==(const IdentifyInfo&, const IdentifyInfo&) = default;
};

namespace identify_event {
struct Received {
  ConnectionId connection = 0;
  PeerId peer;
  IdentifyInfo info;
};
struct [[nodiscard]] Error {
  PeerId peer;
  p2p::Error error;
};
}  // namespace identify_event
using IdentifyEvent = std::variant<identify_event::Received, identify_event::Error>;

struct IdentifyConfig {
  std::string protocol_version;
  std::string agent_version;
};

/// The identify protocol and its push variant: asks every new connection, answers requests,
/// accepts pushes, pushes to every peer when our protocols change; keeps the addresses peers
/// announce for dialling by peer id.
class Identify final : public NetworkBehaviour {
 public:
  Identify(IdentifyConfig config, std::function<void(IdentifyEvent)> on_event);

  std::vector<std::string> protocols() const override;
  void on_established(Swarm& swarm, const ConnectionInfo& connection) override;
  void on_closed(Swarm& swarm, const ConnectionInfo& connection) override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;
  std::vector<Multiaddr> addresses_of(const PeerId& peer) const override;
  bool keep_alive(const ConnectionInfo& connection) const override;

  /// Sends our current information to every connected peer.
  void push(Swarm& swarm);
  /// The protocols `peer` last announced.
  std::vector<std::string> protocols_of(const PeerId& peer) const;
  /// Observed addresses reported by peers, latest first; none seen on a connection we dialled from
  /// a port other than the ones we listen on.
  const std::vector<Multiaddr>& observed() const { return observed_; }

 private:
  IdentifyMessage ours(const Swarm& swarm, const ConnectionInfo& connection) const;
  /// `keep_observed`: whether the address the peer saw may join our observed addresses.
  void received(ConnectionId connection, const PeerId& peer, ByteView message, bool keep_observed);
  // Each task gets `alive` to find out, after every wait, whether this member still exists.
  asio::awaitable<void> ask(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ConnectionInfo connection);
  static asio::awaitable<void> answer(std::unique_ptr<yamux::Stream> stream, IdentifyMessage message);
  asio::awaitable<void> take_push(std::weak_ptr<bool> alive, std::unique_ptr<yamux::Stream> stream,
                                  ConnectionInfo connection, bool keep_observed);
  asio::awaitable<void> send_push(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ConnectionInfo connection);

  IdentifyConfig config_;
  std::function<void(IdentifyEvent)> on_event_;
  std::unordered_map<PeerId, std::vector<Multiaddr>> addresses_;
  std::unordered_map<PeerId, std::vector<std::string>> protocols_;
  std::unordered_map<ConnectionId, int> busy_;
  std::vector<Multiaddr> observed_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// Reads one uvarint-length-prefixed message of at most `max` bytes.
asio::awaitable<Result<Bytes>> read_length_prefixed(ByteStream& stream, std::size_t max);
/// Writes `message` with its uvarint length in front.
asio::awaitable<Result<void>> write_length_prefixed(ByteStream& stream, ByteView message);
}  // namespace platform::p2p
