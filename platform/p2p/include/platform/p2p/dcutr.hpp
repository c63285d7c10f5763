#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

#include <asio/awaitable.hpp>

#include "platform/p2p/dcutr_message.hpp"
#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
inline constexpr std::string_view kDcutrProtocol = "/libp2p/dcutr";

/// The outcome of hole punching with one peer: the direct connection, or why none came.
struct DcutrEvent {
  PeerId remote;
  Result<ConnectionId> result;
};

struct DcutrConfig {
  /// Rounds of exchange and dialling before giving up.
  int max_attempts = 3;
  /// Bound on one CONNECT/SYNC exchange over the relayed connection.
  std::chrono::milliseconds exchange_timeout{10'000};
  /// Addresses tried at once in one round.
  std::size_t max_dials = 8;
  /// How long the side that starts waits for the peer's announced addresses before dialling them.
  std::chrono::milliseconds announce_wait{1'000};
};

/// Hole punching over relayed connections. On an inbound relayed connection this side starts: a
/// peer announcing public addresses is first dialled there as by any dialler; failing that, it
/// sends its addresses, measures the round trip, sends SYNC and dials after half of it, taking
/// the responding role of the handshake. On an outbound one it answers and dials at SYNC as the
/// handshake's initiator. Any direct connection to the peer during a round is success.
class Dcutr final : public NetworkBehaviour {
 public:
  /// `observed` gives our addresses as other peers see them, latest first.
  Dcutr(std::function<std::vector<Multiaddr>()> observed, std::function<void(DcutrEvent)> on_event,
        DcutrConfig config = {});

  std::vector<std::string> protocols() const override;
  void on_established(Swarm& swarm, const ConnectionInfo& connection) override;
  void on_closed(Swarm& swarm, const ConnectionInfo& connection) override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;
  bool keep_alive(const ConnectionInfo& connection) const override;

 private:
  struct Punch;
  /// Our non-relayed addresses to offer: observed, external, then listen addresses.
  std::vector<Multiaddr> offered(const Swarm& swarm) const;
  // Each task gets `alive` to find out, after every wait, whether this member still exists.
  asio::awaitable<void> initiate(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                 std::shared_ptr<Punch> punch);
  /// The peer's public announced addresses dialled directly; the connection, if one came.
  asio::awaitable<std::optional<ConnectionId>> dial_announced(std::weak_ptr<bool> alive,
                                                              std::shared_ptr<Swarm> swarm,
                                                              std::shared_ptr<Punch> punch);
  /// One round; the `first` dials the peer's public announced addresses before punching.
  asio::awaitable<Result<ConnectionId>> initiate_round(std::weak_ptr<bool> alive,
                                                       std::shared_ptr<Swarm> swarm,
                                                       std::shared_ptr<Punch> punch, bool first);
  asio::awaitable<void> respond(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                std::shared_ptr<Punch> punch, std::unique_ptr<yamux::Stream> stream);
  asio::awaitable<Result<ConnectionId>> respond_round(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                                      std::shared_ptr<Punch> punch,
                                                      std::shared_ptr<yamux::Stream> stream);
  static asio::awaitable<Result<ConnectionId>> dial_all(std::shared_ptr<Swarm> swarm,
                                                        std::shared_ptr<Punch> punch,
                                                        std::vector<Multiaddr> addresses, bool as_listener,
                                                        std::size_t max_dials);
  void finish(Swarm& swarm, const std::shared_ptr<Punch>& punch, Result<ConnectionId> result);

  std::function<std::vector<Multiaddr>()> observed_;
  std::function<void(DcutrEvent)> on_event_;
  DcutrConfig config_;
  std::unordered_map<ConnectionId, std::shared_ptr<Punch>> punches_;  ///< by relayed connection
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace platform::p2p
