#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>

#include "platform/p2p/autonat_message.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
inline constexpr std::string_view kAutonatProtocol = "/libp2p/autonat/1.0.0";

namespace autonat {
using ProbeId = std::uint64_t;

/// Timings and limits of both sides. Connected peers serve as probe servers, and addresses count
/// whatever their range (private and LAN addresses included).
struct Config {
  /// Bound on one probe request, from opening the stream to the answer.
  std::chrono::milliseconds probe_timeout{30'000};
  std::chrono::milliseconds first_probe_delay{2'000};
  /// Between probes while the status is unknown or below full confidence.
  std::chrono::milliseconds retry_interval{5'000};
  /// Between probes once full confidence is reached.
  std::chrono::milliseconds refresh_interval{900'000};
  /// Agreeing probes needed for full confidence.
  std::size_t max_confidence = 3;
  /// A server just asked is not asked again within this period.
  std::chrono::milliseconds server_reuse_delay{90'000};
  /// Server side: addresses dialled back per request, at most.
  std::size_t max_dial_addresses = 16;
  /// Server side: requests served per period in total, and per peer.
  std::size_t max_requests = 30;
  std::size_t max_requests_per_peer = 3;
  std::chrono::milliseconds request_period{1'000};
};

namespace status {
struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct Private {
  friend bool operator==(const Private&, const Private&) = default;
};
struct Public {
  Multiaddr address;
  friend bool operator==(const Public&, const Public&) = default;
};
}  // namespace status
/// This node's reachability as the probes tell it.
using NatStatus = std::variant<status::Unknown, status::Private, status::Public>;
/// "Unknown", "Private" or "Public(<address>)".
std::string to_string(const NatStatus& status);

/// The client's reading of probe results: a finding equal to the status raises the confidence up to
/// the maximum; a different finding first lowers a non-zero confidence, and replaces the status
/// only once the confidence is zero.
class Tracker {
 public:
  explicit Tracker(const Config& config) : config_(config) {}
  /// Applies one probe's finding (nothing when the probe told nothing); the old status when it changed.
  std::optional<NatStatus> report(const std::optional<NatStatus>& finding);
  const NatStatus& status() const { return status_; }
  std::size_t confidence() const { return confidence_; }
  /// The delay before the next probe: the retry interval until full confidence, then the refresh one.
  std::chrono::milliseconds next_delay() const;

 private:
  Config config_;
  NatStatus status_ = status::Unknown{};
  std::size_t confidence_ = 0;
};
}  // namespace autonat

namespace autonat_event {
struct StatusChanged {
  autonat::NatStatus old_status;
  autonat::NatStatus new_status;
};
/// One probe this node asked for.
struct OutboundProbe {
  autonat::ProbeId probe = 0;
  std::optional<PeerId> server;  ///< nothing when no server was available
  std::optional<autonat::ResponseStatus> status;  ///< the server's answer, when one came
  Result<Multiaddr> result;  ///< the address the server reached us at
};
/// One request this node served.
struct InboundProbe {
  autonat::ProbeId probe = 0;
  PeerId client;
  autonat::ResponseStatus status = autonat::ResponseStatus::Ok;
  std::optional<Multiaddr> address;  ///< the address reached, with Ok
};
}  // namespace autonat_event
using AutonatEvent =
    std::variant<autonat_event::StatusChanged, autonat_event::OutboundProbe, autonat_event::InboundProbe>;

/// Reachability probing: asks connected peers that support the protocol to dial this node back at
/// its observed and listen addresses, and dials back peers that ask, on a fresh port.
class Autonat final : public NetworkBehaviour {
 public:
  Autonat(const Identify& identify, autonat::Config config, std::function<void(AutonatEvent)> on_event);
  ~Autonat() override;
  Autonat(const Autonat&) = delete;
  Autonat& operator=(const Autonat&) = delete;

  /// Schedules the first probe for `swarm`'s node.
  void start(const std::shared_ptr<Swarm>& swarm);
  std::vector<std::string> protocols() const override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;

  const autonat::NatStatus& status() const { return tracker_.status(); }
  std::size_t confidence() const { return tracker_.confidence(); }
  /// The delay the pending probe was scheduled with; nothing before `start`.
  std::optional<std::chrono::milliseconds> scheduled_delay() const { return scheduled_; }

 private:
  struct Server {
    ConnectionId connection = 0;
    PeerId peer;
  };
  std::optional<Server> pick_server(const Swarm& swarm);
  std::vector<Multiaddr> candidates(const Swarm& swarm) const;
  bool admit_request(const PeerId& peer);
  // Each task gets `alive` to find out, after every wait, whether this member still exists.
  asio::awaitable<void> run_client(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> swarm,
                                   std::shared_ptr<asio::steady_timer> timer);
  asio::awaitable<void> probe(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm);
  asio::awaitable<void> serve(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, ConnectionInfo connection,
                              std::unique_ptr<yamux::Stream> stream);
  asio::awaitable<autonat::DialResponse> answer(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                                const ConnectionInfo& connection, const autonat::Message& request);
  void emit(AutonatEvent event);

  const Identify& identify_;
  autonat::Config config_;
  std::function<void(AutonatEvent)> on_event_;
  autonat::Tracker tracker_;
  std::optional<std::chrono::milliseconds> scheduled_;
  std::shared_ptr<asio::steady_timer> timer_;
  std::unordered_map<PeerId, std::chrono::steady_clock::time_point> servers_used_;
  std::deque<std::chrono::steady_clock::time_point> served_;
  std::unordered_map<PeerId, std::deque<std::chrono::steady_clock::time_point>> served_by_peer_;
  autonat::ProbeId next_probe_ = 1;
  std::mt19937 rng_{std::random_device{}()};
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace platform::p2p
