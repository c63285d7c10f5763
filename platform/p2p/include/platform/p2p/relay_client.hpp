#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "platform/p2p/network_behaviour.hpp"
#include "platform/p2p/relay_message.hpp"

namespace platform::p2p {
namespace relay {
struct ClientConfig {
  /// Bound on one HOP or STOP exchange.
  std::chrono::milliseconds handshake_timeout{10'000};
};

namespace client_event {
struct ReservationAccepted {
  PeerId relay;
  bool renewal = false;
  std::optional<Limit> limit;
};
struct OutboundCircuitEstablished {
  PeerId relay;
  std::optional<Limit> limit;
};
struct InboundCircuitEstablished {
  PeerId source;
  PeerId relay;
  std::optional<Limit> limit;
};
}  // namespace client_event
using ClientEvent = std::variant<client_event::ReservationAccepted, client_event::OutboundCircuitEstablished,
                                 client_event::InboundCircuitEstablished>;

/// The parts of `…/p2p/R/p2p-circuit[/p2p/T]`.
struct CircuitAddress {
  Multiaddr relay_address;  ///< up to and including /p2p/R
  PeerId relay;
  std::optional<PeerId> target;
};
[[nodiscard]] Result<CircuitAddress> split_circuit(const Multiaddr& address);
}  // namespace relay

/// The relay transport: dials `/p2p-circuit` addresses through a relay, listens by holding a
/// reservation at a relay (renewed before it expires), and accepts circuits the relay brings in
/// over STOP while that reservation holds.
class RelayClient final : public NetworkBehaviour {
 public:
  RelayClient(relay::ClientConfig config, std::function<void(relay::ClientEvent)> on_event);
  ~RelayClient() override;

  std::vector<std::string> protocols() const override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;
  void on_closed(Swarm& swarm, const ConnectionInfo& connection) override;
  bool keep_alive(const ConnectionInfo& connection) const override;
  bool serves(const Multiaddr& address) const override;
  asio::awaitable<Result<std::unique_ptr<ByteStream>>> dial_raw(Swarm& swarm, Multiaddr address) override;
  [[nodiscard]] Result<void> listen_on(Swarm& swarm, ListenerId listener, const Multiaddr& address) override;

 private:
  struct Listening {
    relay::CircuitAddress relay;
    ConnectionId connection = 0;
    bool reserved = false;
    Multiaddr announced;  ///< the first circuit address reported
    std::unique_ptr<asio::steady_timer> renew;
  };
  asio::awaitable<void> hold_reservation(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ListenerId listener);
  asio::awaitable<void> accept_stop(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ConnectionInfo connection,
                                    std::unique_ptr<yamux::Stream> stream);
  const Listening* reservation_on(const ConnectionInfo& connection) const;
  void lose(Swarm& swarm, ListenerId listener, Error why);
  void emit(relay::ClientEvent event);

  relay::ClientConfig config_;
  std::function<void(relay::ClientEvent)> on_event_;
  std::unordered_map<ListenerId, Listening> listeners_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace platform::p2p
