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
/// At most `limit` events per `interval` and key, refilled evenly over the interval.
struct RateLimit {
  std::uint32_t limit = 0;
  std::chrono::milliseconds interval{0};
};

struct ServerConfig {
  std::size_t max_reservations = 128;
  std::size_t max_reservations_per_peer = 4;
  std::chrono::seconds reservation_duration{3600};
  std::size_t max_circuits = 16;
  std::size_t max_circuits_per_peer = 4;
  std::chrono::milliseconds max_circuit_duration{120'000};
  /// Bytes each direction of a circuit may carry.
  std::uint64_t max_circuit_bytes = 128 * 1024;
  RateLimit reservations_per_peer{30, std::chrono::minutes(2)};
  RateLimit reservations_per_ip{60, std::chrono::minutes(1)};
  /// Bound on reading a request and on the target's answer to STOP.
  std::chrono::milliseconds handshake_timeout{10'000};
};

namespace server_event {
struct ReservationAccepted {
  PeerId peer;
  bool renewed = false;
};
struct ReservationDenied {
  PeerId peer;
  Status status = Status::ReservationRefused;
};
struct ReservationTimedOut {
  PeerId peer;
};
struct CircuitDenied {
  PeerId source;
  std::optional<PeerId> target;
  Status status = Status::ConnectionFailed;
};
struct CircuitOpened {
  PeerId source;
  PeerId target;
};
struct CircuitClosed {
  PeerId source;
  PeerId target;
  std::optional<Error> error;  ///< nothing when both sides finished
};
}  // namespace server_event
using ServerEvent = std::variant<server_event::ReservationAccepted, server_event::ReservationDenied,
                                 server_event::ReservationTimedOut, server_event::CircuitDenied,
                                 server_event::CircuitOpened, server_event::CircuitClosed>;

/// A keyed token bucket.
class RateLimiter {
 public:
  explicit RateLimiter(RateLimit limit) : limit_(limit) {}
  /// Takes one token for `key` at `now`; false when none is left.
  bool try_take(const std::string& key, std::chrono::steady_clock::time_point now);

 private:
  struct Bucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point at;
  };
  void refill(Bucket& b, std::chrono::steady_clock::time_point now) const;
  RateLimit limit_;
  std::unordered_map<std::string, Bucket> buckets_;
};
}  // namespace relay

/// The relay: grants reservations on HOP and bridges circuits to reserved peers over STOP, within
/// its limits. Never relays over a relayed connection.
class RelayServer final : public NetworkBehaviour {
 public:
  RelayServer(relay::ServerConfig config, std::function<void(relay::ServerEvent)> on_event);
  ~RelayServer() override;

  std::vector<std::string> protocols() const override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;
  void on_closed(Swarm& swarm, const ConnectionInfo& connection) override;
  bool keep_alive(const ConnectionInfo& connection) const override;

  std::size_t reservation_count() const { return reservations_.size(); }
  std::size_t circuit_count() const { return circuits_.size(); }

 private:
  struct Reservation {
    PeerId peer;
    std::chrono::steady_clock::time_point expires;
    std::unique_ptr<asio::steady_timer> timer;
  };
  struct Circuit {
    PeerId source;
    PeerId target;
    ConnectionId source_connection = 0;
    ConnectionId target_connection = 0;
  };
  asio::awaitable<void> serve(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ConnectionInfo connection,
                              std::unique_ptr<yamux::Stream> stream);
  relay::HopMessage reserve(Swarm& swarm, const ConnectionInfo& connection);
  asio::awaitable<void> connect(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ConnectionInfo connection,
                                relay::HopMessage request, std::unique_ptr<yamux::Stream> stream);
  std::optional<relay::Status> circuit_refusal(const ConnectionInfo& connection, const PeerId& target) const;
  void end_circuit(Swarm& swarm, std::uint64_t id, std::optional<Error> error);
  std::size_t reservations_of(const PeerId& peer) const;
  void emit(relay::ServerEvent event);

  relay::ServerConfig config_;
  std::function<void(relay::ServerEvent)> on_event_;
  relay::RateLimiter peer_limiter_;
  relay::RateLimiter ip_limiter_;
  /// Keyed by the connection the reservation was made on: it lasts as long as that connection.
  std::unordered_map<ConnectionId, Reservation> reservations_;
  std::unordered_map<std::uint64_t, Circuit> circuits_;
  std::uint64_t next_circuit_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace platform::p2p
