#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "platform/async/signal.hpp"
#include "platform/p2p/keys.hpp"
#include "platform/p2p/network_behaviour.hpp"
#include "platform/p2p/swarm_types.hpp"
#include "platform/p2p/yamux.hpp"

namespace platform::p2p {
struct SwarmConfig {
  /// From the start of a dial, or from accept, until the connection is secured and multiplexed.
  std::chrono::milliseconds setup_timeout{10'000};
  /// A connection without streams and without a member keeping it alive closes after this.
  std::chrono::milliseconds idle_timeout{60'000};
  /// Inbound streams of one connection still negotiating their protocol.
  std::size_t max_negotiating_inbound = 128;
  /// Bound on a protocol negotiation of an inbound stream.
  std::chrono::milliseconds negotiation_timeout{10'000};
  /// Inbound connections still being secured and multiplexed, in all and from one IP address; one
  /// past either is closed as soon as it is accepted. With the established bound they keep the
  /// descriptors a node holds well below the usual limit of 1,024, leaving the rest for files.
  std::size_t max_pending_inbound = 64;
  std::size_t max_pending_inbound_per_ip = 8;
  /// Connections set up, either direction; one past it is closed once it is set up.
  std::size_t max_established = 256;
};

/// Connections, listeners and stream routing of one node over TCP (+DNS), Noise and Yamux.
/// Created and used on one strand; members must outlive `shutdown()`.
class Swarm : public std::enable_shared_from_this<Swarm> {
 public:
  using EventSink = std::function<void(SwarmEvent)>;

  static std::shared_ptr<Swarm> create(asio::any_io_executor strand, Keypair identity, SwarmConfig config,
                                       std::vector<NetworkBehaviour*> members, EventSink on_event);
  ~Swarm();

  const PeerId& local_peer_id() const { return local_peer_; }
  const Keypair& identity() const { return identity_; }
  const asio::any_io_executor& executor() const { return strand_; }

  /// Starts listening; Unsupported for an address no transport serves. Addresses follow as events.
  [[nodiscard]] Result<ListenerId> listen(const Multiaddr& address);
  /// Starts a dial; refuses at once an address no transport serves or a blocked peer. Nothing is
  /// dialled when a connection to the address's peer already serves it (a relayed one serves only
  /// relayed addresses).
  [[nodiscard]] Result<void> dial(const Multiaddr& address);
  /// The dialable addresses the members know for `peer` and those it was reached at, without /p2p.
  std::vector<Multiaddr> known_addresses(const PeerId& peer) const;
  /// Dials a peer at the addresses the members know for it, unless it is connected already.
  [[nodiscard]] Result<void> dial_peer(const PeerId& peer);
  /// Dials `address` now and gives the new connection's id; a failure is also reported as an
  /// OutgoingConnectionError event.
  asio::awaitable<Result<ConnectionId>> connect(Multiaddr address, DialOptions options);
  /// Secures and multiplexes a pipe the other side opened (a relayed circuit) as an inbound
  /// connection; when `expected` is given, the peer must be that one.
  asio::awaitable<Result<ConnectionId>> accept_raw(std::unique_ptr<ByteStream> raw, Multiaddr remote, Multiaddr local,
                                                   std::optional<PeerId> expected = std::nullopt);
  /// True when TCP or a member serves `address`.
  bool can_dial(const Multiaddr& address) const;

  /// For members that listen: a concrete address of `listener`, and its end.
  void report_listen_address(ListenerId listener, const Multiaddr& address);
  void report_listener_closed(ListenerId listener, std::optional<Error> error);

  /// Opens a stream to `peer` for the first protocol it accepts, waiting for a dial in flight or
  /// dialling the peer when there is no connection.
  asio::awaitable<Result<std::unique_ptr<yamux::Stream>>> open_stream(PeerId peer, std::vector<std::string> protocols);
  /// Opens a stream on one connection.
  asio::awaitable<Result<std::unique_ptr<yamux::Stream>>> open_stream_on(ConnectionId id,
                                                                         std::vector<std::string> protocols);

  /// Closes every connection with `peer`.
  void disconnect(const PeerId& peer);
  /// Closes one connection.
  void close(ConnectionId id);
  /// Closes listeners and connections; members are not called any more.
  void shutdown();

  bool is_connected(const PeerId& peer) const;
  std::vector<ConnectionInfo> connections() const;
  /// Concrete listen addresses, in the order reported.
  std::vector<Multiaddr> listen_addresses() const;
  /// Protocols of all members.
  std::vector<std::string> protocols() const;
  void add_external_address(const Multiaddr& address);
  const std::vector<Multiaddr>& external_addresses() const { return external_; }
  /// Re-evaluates idleness after a member's keep-alive changed.
  void refresh_keep_alive(ConnectionId id);

 private:
  struct Connection {
    ConnectionInfo info;
    std::shared_ptr<yamux::Session> session;
    std::unique_ptr<asio::steady_timer> idle;
    bool idle_armed = false;
    std::chrono::milliseconds idle_wait{0};  ///< what the armed idle timer waits
    std::size_t negotiating = 0;
  };
  struct Listening {
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor;  ///< none for a member's listener
    std::vector<Multiaddr> addresses;
  };

  Swarm(asio::any_io_executor strand, Keypair identity, SwarmConfig config, std::vector<NetworkBehaviour*> members,
        EventSink on_event);
  void emit(SwarmEvent event);
  std::optional<Error> denied(const PeerId& peer) const;
  std::optional<std::uint16_t> reuse_port() const;
  asio::awaitable<void> accept_loop(ListenerId id);
  /// The checks every dial passes; counts the dial in flight for `peer` (taken from the address
  /// when not given).
  [[nodiscard]] Result<void> start_dial(const Multiaddr& address, std::optional<PeerId>& peer);
  /// A dial past `start_dial`: reports its failure and ends its count.
  asio::awaitable<Result<ConnectionId>> run_started_dial(Multiaddr address, DialOptions options);
  asio::awaitable<void> run_dial_peer(PeerId peer, std::vector<Multiaddr> addresses);
  /// The first of `addresses` to connect; private addresses of other networks only after the rest.
  asio::awaitable<Result<ConnectionId>> dial_first(std::vector<Multiaddr> addresses, DialOptions options);
  /// Dials `addresses` a few at once; the first connection ends the dial.
  asio::awaitable<Result<ConnectionId>> race(std::vector<Multiaddr> addresses, DialOptions options);
  NetworkBehaviour* transport_for(const Multiaddr& address) const;
  /// One address; gives up at the end of its handshake once `settled` says another one won.
  asio::awaitable<Result<ConnectionId>> dial_once(Multiaddr address, DialOptions options,
                                                  std::shared_ptr<const bool> settled = nullptr);
  /// Whether a connection to `peer` already serves a dial of `address`.
  bool has_connection_for(const PeerId& peer, const Multiaddr& address) const;
  /// Counts an accepted connection from `ip` as pending; false when a pending bound is reached.
  bool start_pending_inbound(const asio::ip::address& ip);
  void finish_pending_inbound(const asio::ip::address& ip);
  asio::awaitable<void> run_inbound(std::unique_ptr<ByteStream> socket, Multiaddr remote, Multiaddr local);
  [[nodiscard]] Result<ConnectionId> admit(std::shared_ptr<yamux::Session> session, PeerId peer,
                                           Multiaddr remote, Multiaddr local, bool dialer);
  asio::awaitable<void> serve_streams(ConnectionId id, std::shared_ptr<yamux::Session> session);
  asio::awaitable<void> route_stream(ConnectionId id, std::unique_ptr<yamux::Stream> stream);
  void on_session_change(ConnectionId id);
  /// How much new streams want a connection with its peer, lower first: a direct one over a relayed
  /// one, then one the peer with the smaller id dialled (the one both sides keep), then the older.
  std::tuple<bool, bool, ConnectionId> preference(const ConnectionInfo& info) const;
  /// Whether this direct connection is one the peer with the larger id dialled while one the other
  /// dialled is open too.
  bool redundant(const Connection& c) const;
  /// The connection new streams to `peer` go on.
  std::optional<ConnectionId> preferred_connection(const PeerId& peer) const;
  void update_idle(Connection& c);
  void finish_dial(const PeerId& peer);
  asio::awaitable<void> wait_dial(const PeerId& peer);
  /// Keeps `address` among the addresses dialled for `peer`, newest last, at most a few per peer.
  void remember_address(const PeerId& peer, Multiaddr address);
  void note_dial_error(const PeerId& peer, Error error);

  asio::any_io_executor strand_;
  Keypair identity_;
  PeerId local_peer_;
  SwarmConfig config_;
  std::vector<NetworkBehaviour*> members_;
  EventSink on_event_;
  bool shut_down_ = false;
  ConnectionId next_connection_ = 1;
  ListenerId next_listener_ = 1;
  std::unordered_map<ConnectionId, Connection> connections_;
  std::unordered_map<ListenerId, Listening> listeners_;
  std::vector<ListenerId> listener_order_;
  std::size_t pending_inbound_ = 0;
  std::unordered_map<asio::ip::address, std::size_t> pending_inbound_by_ip_;
  std::unordered_map<PeerId, int> dials_in_flight_;
  std::unordered_map<PeerId, std::vector<platform::async::Signal>> dial_waiters_;
  /// What each peer was dialled at: asked for, or connected to.
  std::unordered_map<PeerId, std::vector<Multiaddr>> dialled_addresses_;
  /// Why the last dial of each peer failed, until a connection to it is made.
  std::unordered_map<PeerId, Error> last_dial_error_;
  std::vector<Multiaddr> external_;
};
}  // namespace platform::p2p
