#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
struct MdnsConfig {
  std::chrono::seconds ttl{360};
  std::chrono::seconds query_interval{300};
  /// Queries right after start, this far apart, before the regular interval takes over.
  std::chrono::milliseconds burst_spacing{500};
  int burst = 3;
};

namespace mdns_event {
struct Discovered {
  std::vector<std::pair<PeerId, Multiaddr>> peers;
};
}  // namespace mdns_event
using MdnsEvent = std::variant<mdns_event::Discovered>;

/// Peer discovery on the local network over IPv4 multicast DNS (224.0.0.251:5353): asks for the
/// `_p2p._udp.local` service, answers others' questions with our listen addresses.
class Mdns final : public NetworkBehaviour {
 public:
  /// Opens and joins the multicast socket; sends nothing until `start`.
  [[nodiscard]] static Result<std::unique_ptr<Mdns>> create(asio::any_io_executor executor, PeerId local,
                                                            MdnsConfig config,
                                                            std::function<void(MdnsEvent)> on_event);
  ~Mdns() override;

  /// Starts answering and querying for `swarm`'s node.
  void start(const std::shared_ptr<Swarm>& swarm);
  std::vector<Multiaddr> addresses_of(const PeerId& peer) const override;

 private:
  Mdns(PeerId local, MdnsConfig config, std::function<void(MdnsEvent)> on_event,
       std::shared_ptr<asio::ip::udp::socket> socket);
  asio::awaitable<void> receive_loop(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> swarm);
  asio::awaitable<void> query_loop(std::weak_ptr<bool> alive);
  void received(ByteView packet, const std::weak_ptr<Swarm>& swarm);
  void send(Bytes packet);

  PeerId local_;
  MdnsConfig config_;
  std::function<void(MdnsEvent)> on_event_;
  std::shared_ptr<asio::ip::udp::socket> socket_;
  std::string label_;
  struct Seen {
    std::vector<Multiaddr> addrs;
    std::chrono::steady_clock::time_point expires;
  };
  std::unordered_map<PeerId, Seen> seen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace platform::p2p
