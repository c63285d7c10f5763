#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>

#include <asio/awaitable.hpp>

#include "platform/p2p/kad_message.hpp"
#include "platform/p2p/kad_routing.hpp"
#include "platform/p2p/kad_store.hpp"
#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
inline constexpr std::string_view kKadProtocol = "/ipfs/kad/1.0.0";

namespace kad {
using QueryId = std::uint64_t;

struct Config {
  std::size_t alpha = 3;
  std::chrono::milliseconds query_timeout{60'000};
  std::chrono::milliseconds request_timeout{10'000};
  std::chrono::milliseconds republish_interval{std::chrono::hours(12)};
  StoreLimits limits;
};

namespace result {
struct ClosestPeersOk {
  std::vector<KadPeer> peers;  ///< nearest first
};
struct ClosestPeersTimeout {};
struct FoundProviders {
  std::vector<PeerId> providers;  ///< found in this step
};
struct FinishedWithNoAdditionalRecord {};
struct ProvidersTimeout {};
struct StartProviding {
  std::optional<Error> error;
};
}  // namespace result
using QueryResult = std::variant<result::ClosestPeersOk, result::ClosestPeersTimeout, result::FoundProviders,
                                 result::FinishedWithNoAdditionalRecord, result::ProvidersTimeout,
                                 result::StartProviding>;

/// One step of a query this node started; `last` marks its final report.
struct QueryProgress {
  QueryId id = 0;
  QueryResult result;
  bool last = false;
};
}  // namespace kad

/// The Kademlia DHT in server mode: answers every request type from the routing table and the
/// in-memory store, and runs iterative closest-peers and providers queries.
class Kademlia final : public NetworkBehaviour {
 public:
  Kademlia(PeerId local, kad::Config config, std::function<void(kad::QueryProgress)> on_event);

  std::vector<std::string> protocols() const override;
  void on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                  std::unique_ptr<yamux::Stream> stream) override;
  std::vector<Multiaddr> addresses_of(const PeerId& peer) const override;

  kad::Inserted add_address(const PeerId& peer, const Multiaddr& address);
  kad::QueryId get_closest_peers(Swarm& swarm, const PeerId& target);
  kad::QueryId get_providers(Swarm& swarm, Bytes key);
  /// Stores our provider record, then announces it to the closest peers and keeps republishing it.
  [[nodiscard]] Result<kad::QueryId> start_providing(Swarm& swarm, Bytes key);
  /// Removes our own provider record only; nothing is sent.
  void stop_providing(ByteView key);

  const kad::RoutingTable& routing_table() const { return table_; }
  const kad::MemoryStore& store() const { return store_; }

 private:
  struct Lookup;
  kad::KadPeer self(const Swarm& swarm) const;
  void learn(const kad::KadPeer& peer);
  /// Where the peer of `connection` can be dialled, for a record it sent without addresses.
  static std::vector<Multiaddr> reached_at(const Swarm& swarm, const ConnectionInfo& connection);
  std::optional<kad::Message> answer(const Swarm& swarm, const ConnectionInfo& connection, kad::Message request);
  asio::awaitable<void> serve(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> swarm, ConnectionInfo connection,
                              std::unique_ptr<yamux::Stream> stream);
  // Free of member state: they may outlive this member.
  static asio::awaitable<Result<kad::Message>> request(std::shared_ptr<Swarm> swarm, PeerId peer, kad::Message message,
                                                       std::chrono::milliseconds timeout);
  static asio::awaitable<Result<void>> send_only(std::shared_ptr<Swarm> swarm, PeerId peer, kad::Message message);
  asio::awaitable<bool> iterate(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, Lookup& lookup);
  asio::awaitable<void> run_closest(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, kad::QueryId id, PeerId target);
  asio::awaitable<void> run_providers(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, kad::QueryId id, Bytes key);
  asio::awaitable<void> run_providing(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> swarm, kad::QueryId id, Bytes key);
  void emit(kad::QueryId id, kad::QueryResult result, bool last);

  PeerId local_;
  kad::Config config_;
  std::function<void(kad::QueryProgress)> on_event_;
  kad::RoutingTable table_;
  kad::MemoryStore store_;
  std::unordered_map<PeerId, std::vector<Multiaddr>> learned_;
  kad::QueryId next_query_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
}  // namespace platform::p2p
