/*
 * Keeps a node's connections to its peers: it listens, dials, upgrades raw pipes to multiplexed
 * sessions and hands negotiated streams to its member behaviours. Inbound sockets, pipes from
 * members and dials all end in admit, which alone adds to the connection table; the session change
 * hook takes entries out again. State is shared without locks, so calls must come in on the strand
 * that runs the coroutines and timers. Entries can vanish during a suspension, so coroutines look
 * them up again afterwards. Shutdown is final, and work that resumes later checks its flag.
 */
#include "platform/p2p/swarm.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/address_scope.hpp"
#include "platform/p2p/dnsaddr.hpp"
#include "platform/p2p/multistream.hpp"
#include "platform/p2p/tcp.hpp"
#include "upgrade.hpp"

namespace platform::p2p {
namespace {
constexpr std::size_t kDialConcurrency = 8;
/// How long the listener waits before accepting again when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptRetry{100};
/// How long a second connection with a peer stays open without streams.
constexpr std::chrono::milliseconds kSecondConnectionGrace{1'000};

Error closed_error() { return make_error(ErrorKind::Closed, "swarm shut down"); }
}  // namespace

// The swarm must be owned by a shared pointer from the start, because its coroutines call
// shared_from_this. The members are borrowed pointers and have to stay valid until shutdown drops
// them.
std::shared_ptr<Swarm> Swarm::create(asio::any_io_executor strand, Keypair identity, SwarmConfig config,
                                     std::vector<NetworkBehaviour*> members, EventSink on_event) {
  return std::shared_ptr<Swarm>(
      new Swarm(std::move(strand), std::move(identity), config, std::move(members), std::move(on_event)));
}

// local_peer_ is computed from the identity_ member, not from the moved-from parameter, so
// identity_ has to be declared before local_peer_ in the class.
Swarm::Swarm(asio::any_io_executor strand, Keypair identity, SwarmConfig config,
             std::vector<NetworkBehaviour*> members, EventSink on_event)
    : strand_(std::move(strand)),
      identity_(std::move(identity)),
      local_peer_(PeerId::from_public_key(identity_.public_key())),
      config_(config),
      members_(std::move(members)),
      on_event_(std::move(on_event)) {}

// Running coroutines hold a shared pointer to the swarm, so an accept loop waiting on an open
// listener keeps it alive. Dropping the last outside pointer is then not enough to end it;
// shutdown has to be called.
Swarm::~Swarm() { shutdown(); }

void Swarm::emit(SwarmEvent event) {
  if (on_event_) on_event_(std::move(event));
}

// Members are asked in order and the first refusal wins; no refusal means the peer is allowed.
std::optional<Error> Swarm::denied(const PeerId& peer) const {
  for (const auto* m : members_)
    if (auto why = m->deny(peer)) return why;
  return std::nullopt;
}

// Picks the port of the earliest listener that has an acceptor bound to IPv4. With a member
// transport, an IPv6 listener and then IPv4 on 4001, the first two are passed over and 4001 is
// returned.
std::optional<std::uint16_t> Swarm::reuse_port() const {
  for (const auto id : listener_order_) {
    const auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    std::error_code ec;
    if (!it->second.acceptor) continue;
    const auto endpoint = it->second.acceptor->local_endpoint(ec);
    if (!ec && endpoint.address().is_v4()) return endpoint.port();
  }
  return std::nullopt;
}

Result<ListenerId> Swarm::listen(const Multiaddr& address) {
  if (shut_down_) return std::unexpected(closed_error());
  if (tcp::classify(address) == tcp::AddressKind::Other) {
    auto* member = transport_for(address);
    if (!member) return std::unexpected(make_error(ErrorKind::Unsupported, "no transport for " + address.to_string()));
    const ListenerId id = next_listener_++;
    // The entry exists before the member starts, so that an address it reports from within
    // listen_on finds its listener. A failed start takes the entry out again, but its id is not
    // reused.
    listeners_.emplace(id, Listening{nullptr, {}});
    listener_order_.push_back(id);
    if (auto started = member->listen_on(*this, id, address); !started) {
      listeners_.erase(id);
      std::erase(listener_order_, id);
      return std::unexpected(started.error());
    }
    return id;
  }
  auto listener = tcp::listen(strand_, address);
  if (!listener) return std::unexpected(listener.error());
  const ListenerId id = next_listener_++;
  listeners_.emplace(id, Listening{std::move(listener->acceptor), listener->addresses});
  listener_order_.push_back(id);
  // TCP addresses are known at once and announced before listen returns, so a sink can see an id
  // that the caller does not have yet.
  for (const auto& a : listener->addresses) emit(swarm_event::NewListenAddr{id, a});
  asio::co_spawn(strand_, [self = shared_from_this(), id] { return self->accept_loop(id); }, asio::detached);
  return id;
}

// Called by a member transport once it knows an address. Repeats and listeners already removed are
// ignored, so each address of a listener is announced once.
void Swarm::report_listen_address(ListenerId listener, const Multiaddr& address) {
  const auto it = listeners_.find(listener);
  if (shut_down_ || it == listeners_.end()) return;
  auto& known = it->second.addresses;
  if (std::find(known.begin(), known.end(), address) != known.end()) return;
  known.push_back(address);
  emit(swarm_event::NewListenAddr{listener, address});
}

void Swarm::report_listener_closed(ListenerId listener, std::optional<Error> error) {
  // erase returns 0 for a listener that is already gone, which keeps a second report from emitting
  // a second event.
  if (shut_down_ || !listeners_.erase(listener)) return;
  std::erase(listener_order_, listener);
  emit(swarm_event::ListenerClosed{listener, std::move(error)});
}

NetworkBehaviour* Swarm::transport_for(const Multiaddr& address) const {
  for (auto* m : members_)
    if (m->serves(address)) return m;
  return nullptr;
}

bool Swarm::can_dial(const Multiaddr& address) const {
  return tcp::classify(address) != tcp::AddressKind::Other || transport_for(address) != nullptr;
}

asio::awaitable<void> Swarm::accept_loop(ListenerId id) {
  auto self = shared_from_this();
  for (;;) {
    const auto it = listeners_.find(id);
    // The listener is looked up afresh in each round, since it can be removed while the loop is
    // suspended. Listeners of member transports have no acceptor and never get a loop.
    if (it == listeners_.end() || shut_down_ || !it->second.acceptor) co_return;
    std::error_code ec;
    auto socket = co_await it->second.acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (shut_down_ || !listeners_.contains(id)) co_return;
    if (ec) {
      // An aborted connection concerns that one client, not the listener, so accepting goes on.
      if (ec == asio::error::connection_aborted) continue;
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space) {
        // Retrying at once would spin while nothing is freed.
        asio::steady_timer pause(strand_, kAcceptRetry);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      // Other accept errors are taken as final for this listener: it is removed and reported, and
      // the loop ends.
      listeners_.erase(id);
      std::erase(listener_order_, id);
      emit(swarm_event::ListenerClosed{id, make_error(ErrorKind::Io, "accept: " + ec.message())});
      co_return;
    }
    // This fails if the client has already disconnected. The slot is requested only after a good
    // endpoint, so the continue below has no slot to give back; it destroys the socket, which
    // closes it.
    const auto from = socket.remote_endpoint(ec);
    // Closing at once, rather than leaving it in the backlog, keeps the backlog free for others.
    if (ec || !start_pending_inbound(from.address())) continue;
    auto stream = std::make_unique<tcp::TcpStream>(std::move(socket));
    auto remote = stream->remote_address();
    auto local = stream->local_address();
    asio::co_spawn(
        strand_,
        [self, stream = std::move(stream), remote, local, ip = from.address()]() mutable -> asio::awaitable<void> {
          co_await self->run_inbound(std::move(stream), std::move(remote), std::move(local));
          self->finish_pending_inbound(ip);
        },
        asio::detached);
  }
}

// Takes a slot for one handshake, within a total limit and a limit per address. With 2 per
// address, a third handshake from the same address is refused while another address can still get
// in. A true result must be matched by one finish_pending_inbound for the same address.
bool Swarm::start_pending_inbound(const asio::ip::address& ip) {
  if (pending_inbound_ >= config_.max_pending_inbound) return false;
  auto& from_ip = pending_inbound_by_ip_[ip];
  if (from_ip >= config_.max_pending_inbound_per_ip) return false;
  ++from_ip;
  ++pending_inbound_;
  return true;
}

void Swarm::finish_pending_inbound(const asio::ip::address& ip) {
  --pending_inbound_;
  // Dropping the entry at zero keeps the map no larger than the set of addresses with a handshake
  // under way.
  if (const auto it = pending_inbound_by_ip_.find(ip); it != pending_inbound_by_ip_.end() && --it->second == 0)
    pending_inbound_by_ip_.erase(it);
}

asio::awaitable<void> Swarm::run_inbound(std::unique_ptr<ByteStream> socket, Multiaddr remote, Multiaddr local) {
  auto self = shared_from_this();
  auto up = co_await detail::upgrade(std::move(socket), identity_, false, std::nullopt, config_.setup_timeout);
  if (shut_down_) {
    if (up) up->session->close();
    co_return;
  }
  if (!up) {
    emit(swarm_event::IncomingConnectionError{remote, up.error()});
    co_return;
  }
  if (auto admitted = admit(up->session, up->peer, remote, local, false); !admitted)
    emit(swarm_event::IncomingConnectionError{remote, admitted.error()});
}

// Does for a pipe that already exists what run_inbound does for a socket, but returns the outcome
// as well, can insist on a certain peer, and takes none of the pending inbound slots.
asio::awaitable<Result<ConnectionId>> Swarm::accept_raw(std::unique_ptr<ByteStream> raw, Multiaddr remote,
                                                       Multiaddr local, std::optional<PeerId> expected) {
  auto self = shared_from_this();
  if (shut_down_) co_return std::unexpected(closed_error());
  auto up = co_await detail::upgrade(std::move(raw), identity_, false, std::move(expected), config_.setup_timeout);
  if (shut_down_) {
    if (up) up->session->close();
    co_return std::unexpected(closed_error());
  }
  if (!up) {
    emit(swarm_event::IncomingConnectionError{remote, up.error()});
    co_return std::unexpected(up.error());
  }
  auto admitted = admit(up->session, up->peer, remote, local, false);
  if (!admitted) emit(swarm_event::IncomingConnectionError{remote, admitted.error()});
  co_return admitted;
}

// Fills in the peer from the address when the caller named none, then counts the dial so that
// open_stream waits for it instead of dialling again. The count comes last, so a refusal leaves
// nothing to undo; after success run_started_dial must follow, which ends the dial with
// finish_dial. A dial to an unknown peer is not counted.
Result<void> Swarm::start_dial(const Multiaddr& address, std::optional<PeerId>& peer) {
  if (shut_down_) return std::unexpected(closed_error());
  if (!can_dial(address))
    return std::unexpected(make_error(ErrorKind::Unsupported, "no transport for " + address.to_string()));
  if (!peer) peer = address.last_peer_id();
  if (peer) {
    if (*peer == local_peer_) return std::unexpected(make_error(ErrorKind::Denied, "dialling ourselves"));
    if (auto why = denied(*peer)) return std::unexpected(*why);
    ++dials_in_flight_[*peer];
  }
  return {};
}

bool Swarm::has_connection_for(const PeerId& peer, const Multiaddr& address) const {
  // A relayed connection does not stand in for a direct address: dialling it upgrades.
  return std::any_of(connections_.begin(), connections_.end(), [&](const auto& entry) {
    const auto& info = entry.second.info;
    return info.peer == peer && (!info.relayed() || address.is_circuit());
  });
}

// Success means only that a dial was started or none was needed. A failure that comes later is
// reported as an OutgoingConnectionError event.
Result<void> Swarm::dial(const Multiaddr& address) {
  DialOptions options;
  const auto peer = address.last_peer_id();
  // The address stays known for the peer, whatever this dial does: if the connection that serves
  // it now, or the one this dial makes, goes away, the peer can be dialled again.
  if (peer && *peer != local_peer_ && !shut_down_ && can_dial(address)) remember_address(*peer, address.without_peer());
  // One connection per peer: one that already serves the address is used.
  if (peer && has_connection_for(*peer, address) && !shut_down_ && !denied(*peer)) return {};
  if (auto started = start_dial(address, options.peer); !started) return started;
  asio::co_spawn(
      strand_,
      [self = shared_from_this(), address, options]() -> asio::awaitable<void> {
        (void)co_await self->run_started_dial(address, options);
      },
      asio::detached);
  return {};
}

// Lists what the members know first, then the addresses remembered from earlier dials, and race
// starts them in this order. The peer part is stripped before comparing, so an address known with
// and without it is listed once.
std::vector<Multiaddr> Swarm::known_addresses(const PeerId& peer) const {
  std::vector<Multiaddr> addresses;
  auto add = [&](const Multiaddr& a) {
    const auto plain = a.without_peer();
    if (can_dial(plain) && std::find(addresses.begin(), addresses.end(), plain) == addresses.end())
      addresses.push_back(plain);
  };
  for (const auto* m : members_)
    for (const auto& a : m->addresses_of(peer)) add(a);
  if (const auto it = dialled_addresses_.find(peer); it != dialled_addresses_.end())
    for (const auto& a : it->second) add(a);
  return addresses;
}

Result<void> Swarm::dial_peer(const PeerId& peer) {
  if (shut_down_) return std::unexpected(closed_error());
  if (peer == local_peer_) return std::unexpected(make_error(ErrorKind::Denied, "dialling ourselves"));
  if (auto why = denied(peer)) return std::unexpected(*why);
  // Any connection will do here, a relayed one included; upgrading to a direct one takes a dial to
  // a direct address.
  if (is_connected(peer)) return {};
  auto addresses = known_addresses(peer);
  if (addresses.empty()) return std::unexpected(make_error(ErrorKind::Unsupported, "no known address for " + peer.to_base58()));
  // Counted before the coroutine is spawned, so the next look at dials_in_flight_ in open_stream
  // already finds this dial.
  ++dials_in_flight_[peer];
  asio::co_spawn(strand_, [self = shared_from_this(), peer, addresses] { return self->run_dial_peer(peer, addresses); },
                 asio::detached);
  return {};
}

// The awaited form of dial: it makes a new connection even if one exists, and returns its id or
// the error. A dial that was started and then failed is also emitted as an event.
asio::awaitable<Result<ConnectionId>> Swarm::connect(Multiaddr address, DialOptions options) {
  auto self = shared_from_this();
  if (auto started = start_dial(address, options.peer); !started) co_return std::unexpected(started.error());
  co_return co_await run_started_dial(std::move(address), std::move(options));
}

asio::awaitable<Result<ConnectionId>> Swarm::run_started_dial(Multiaddr address, DialOptions options) {
  auto self = shared_from_this();
  // Copied now, because options is moved into dial_once and the peer is needed afterwards.
  const auto peer = options.peer;
  auto result = co_await dial_once(std::move(address), std::move(options));
  if (!result && !shut_down_) {
    // The error must be noted before finish_dial wakes the waiters, since open_stream reads it to
    // say why there is no connection.
    if (peer) note_dial_error(*peer, result.error());
    emit(swarm_event::OutgoingConnectionError{peer, result.error()});
  }
  if (peer) finish_dial(*peer);
  co_return result;
}

asio::awaitable<void> Swarm::run_dial_peer(PeerId peer, std::vector<Multiaddr> addresses) {
  auto self = shared_from_this();
  // With the peer in the address and in the options, each attempt is tied to the identity that was
  // asked for.
  for (auto& address : addresses) address = address.with_peer(peer);
  DialOptions options;
  options.peer = peer;
  auto result = co_await dial_first(std::move(addresses), std::move(options));
  if (!result && !shut_down_) {
    note_dial_error(peer, result.error());
    emit(swarm_event::OutgoingConnectionError{peer, result.error()});
  }
  finish_dial(peer);
}

asio::awaitable<Result<ConnectionId>> Swarm::dial_first(std::vector<Multiaddr> addresses, DialOptions options) {
  auto self = shared_from_this();
  // A private address on none of our networks is on one elsewhere, most often behind the peer's
  // NAT: a dial there goes nowhere, or to whoever holds that address here. It is dialled only once
  // every other address failed.
  const auto networks = local_networks();
  // The partition is stable, so each group keeps the order its addresses came in. Given far A,
  // near B, far C and near D, the first race gets B and D, and the last resort A and C.
  const auto far = std::stable_partition(addresses.begin(), addresses.end(),
                                         [&](const Multiaddr& a) { return !on_other_local_network(a, networks); });
  std::vector<Multiaddr> last_resort(std::make_move_iterator(far), std::make_move_iterator(addresses.end()));
  addresses.erase(far, addresses.end());
  if (addresses.empty()) co_return co_await race(std::move(last_resort), std::move(options));
  // The options are copied here rather than moved, because the second race may still need them.
  auto first = co_await race(std::move(addresses), options);
  if (first || last_resort.empty() || shut_down_) co_return first;
  // The peer may have connected to us meanwhile.
  if (options.peer)
    if (const auto id = preferred_connection(*options.peer); id && !connections_.at(*id).info.relayed()) co_return *id;
  // Reached only when the first group failed, last resorts exist, and no direct connection with
  // the peer has turned up.
  co_return co_await race(std::move(last_resort), std::move(options));
}

// Returns the id of the first attempt to connect, or the last error seen once all have failed.
// With ten addresses, eight start at once and the ninth starts when one of those fails.
asio::awaitable<Result<ConnectionId>> Swarm::race(std::vector<Multiaddr> addresses, DialOptions options) {
  auto self = shared_from_this();
  // Up to kDialConcurrency addresses are tried at once; the first connection ends the dial.
  struct Race {
    std::size_t next = 0;
    std::size_t running = 0;
    std::optional<ConnectionId> won;
    std::shared_ptr<bool> settled = std::make_shared<bool>(false);  ///< attempts still running stop short
    Error last = make_error(ErrorKind::Io, "no address to dial");
    platform::async::Signal changed;
  };
  // Shared, because attempts that are still running when the race is won go on after this
  // coroutine has returned and write to it.
  auto race = std::make_shared<Race>();
  while (!race->won && !shut_down_ && (race->next < addresses.size() || race->running > 0)) {
    while (!race->won && race->running < kDialConcurrency && race->next < addresses.size()) {
      auto address = addresses[race->next++];
      auto attempt = options;
      if (!attempt.peer) attempt.peer = address.last_peer_id();
      // Counted here and not inside the attempt, so the loop condition sees it even before the
      // spawned coroutine has run.
      ++race->running;
      asio::co_spawn(
          strand_,
          [self, race, address = std::move(address), attempt = std::move(attempt)]() -> asio::awaitable<void> {
            auto result = co_await self->dial_once(address, attempt, race->settled);
            --race->running;
            if (result) {
              if (!race->won) race->won = *result;
              *race->settled = true;
            } else {
              race->last = result.error();
            }
            race->changed.notify();
          },
          asio::detached);
    }
    // Attempts signal on success and failure alike; each wake-up either ends the race or frees a
    // place for the next address.
    co_await race->changed.wait();
  }
  // A win is checked before shutdown and before the last error, because a beaten attempt may have
  // stored its own error after the win.
  if (race->won) co_return *race->won;
  if (shut_down_) co_return std::unexpected(closed_error());
  co_return std::unexpected(race->last);
}

// Makes one connection to one address: opens a raw pipe over TCP or a member transport, upgrades
// it, and admits the result. settled is the flag of the surrounding race, and is null for a lone
// dial.
asio::awaitable<Result<ConnectionId>> Swarm::dial_once(Multiaddr address, DialOptions options,
                                                       std::shared_ptr<const bool> settled) {
  auto self = shared_from_this();
  // A /dnsaddr name stands for the addresses in its TXT records, raced like a peer's addresses.
  if (tcp::classify(address) == tcp::AddressKind::Dnsaddr) {
    auto resolved = co_await dnsaddr::resolve(std::move(address));
    if (!resolved) co_return std::unexpected(resolved.error());
    co_return co_await dial_first(std::move(*resolved), std::move(options));
  }
  // The set-up deadline counts from the start of the dial: opening the pipe shares it, and so does
  // a second try.
  const auto started = std::chrono::steady_clock::now();
  const bool tcp_dial = tcp::classify(address) != tcp::AddressKind::Other;
  // Dialling from the listening port is only for TCP, and only when asked for. No value leaves the
  // choice of local port open.
  std::optional<std::uint16_t> port = tcp_dial && options.reuse_port ? reuse_port() : std::nullopt;
  std::optional<detail::Upgraded> up;
  Multiaddr local;
  for (;;) {
    std::unique_ptr<ByteStream> raw;
    if (!tcp_dial) {
      auto* member = transport_for(address);
      if (!member) co_return std::unexpected(make_error(ErrorKind::Unsupported, "no transport for " + address.to_string()));
      auto pipe = co_await member->dial_raw(*this, address);
      if (!pipe) co_return std::unexpected(pipe.error());
      raw = std::move(*pipe);
    } else {
      auto socket = co_await tcp::dial(address, port);
      if (!socket) co_return std::unexpected(socket.error());
      local = (*socket)->local_address();
      raw = std::move(*socket);
    }
    if (shut_down_) co_return std::unexpected(closed_error());
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    // With a 10 s limit and 3 s spent, 7 s are left; with 12 s spent the difference is negative
    // and becomes 1 ms, so the upgrade still gets a valid limit and fails with its own error.
    const auto left = std::max(config_.setup_timeout - spent, std::chrono::milliseconds(1));
    auto upgraded = co_await detail::upgrade(std::move(raw), identity_, !options.as_listener, options.peer, left);
    if (upgraded) {
      up = std::move(*upgraded);
      break;
    }
    // Two peers that dial each other from their listening ports at the same moment can meet in one
    // TCP connection (a simultaneous open) in which both take the dialling role, and the handshake
    // fails. A port of its own gives each dial a connection of its own. Hole punching wants that
    // meeting but gives one side the answering role, so its handshakes do not fail this way.
    const bool again_on_own_port = port && !options.as_listener && upgraded.error().kind != ErrorKind::Timeout;
    if (!again_on_own_port) co_return std::unexpected(upgraded.error());
    // With no port set the condition above is false next time, so there are at most two tries.
    port.reset();
  }
  if (shut_down_) {
    up->session->close();
    co_return std::unexpected(closed_error());
  }
  // Another address of the same race connected first: a second connection to the peer is not wanted.
  if (settled && *settled) {
    up->session->close();
    co_return std::unexpected(make_error(ErrorKind::Closed, "another address connected first"));
  }
  // Nothing suspends between the checks above and admit, so neither shutdown nor another winner
  // can slip in between.
  co_return admit(up->session, up->peer, address.without_peer(), local, true);
}

// The one place where a connection enters the table, for either direction. A refused session is
// closed here, so callers only have to report the error. The peer is checked again although dials
// checked it earlier, because an inbound peer, or one dialled without a name, is known only after
// the handshake.
Result<ConnectionId> Swarm::admit(std::shared_ptr<yamux::Session> session, PeerId peer, Multiaddr remote,
                                  Multiaddr local, bool dialer) {
  if (auto why = denied(peer)) {
    session->close();
    return std::unexpected(*why);
  }
  if (connections_.size() >= config_.max_established) {
    session->close();
    return std::unexpected(make_error(ErrorKind::Denied, "too many connections"));
  }
  const ConnectionId id = next_connection_++;
  Connection c;
  c.info = ConnectionInfo{id, peer, remote, local, dialer};
  c.session = session;
  c.idle = std::make_unique<asio::steady_timer>(strand_);
  // Taken before c is moved into the table, and used below in place of a reference into it, as
  // handlers may change the table.
  const auto info = c.info;
  connections_.emplace(id, std::move(c));
  // Only dialled addresses are worth keeping: the remote side of an inbound TCP connection usually
  // shows a temporary port on which nobody listens.
  if (dialer) remember_address(peer, remote);
  last_dial_error_.erase(peer);
  // The hook is set before the session starts, so no early change is missed. It holds the swarm
  // weakly, because the swarm owns the session and a strong pointer would keep both alive for
  // good.
  session->on_change([weak = weak_from_this(), id] {
    if (auto self = weak.lock()) self->on_session_change(id);
  });
  session->start(strand_);
  asio::co_spawn(strand_, [self = shared_from_this(), id, session] { return self->serve_streams(id, session); },
                 asio::detached);
  emit(swarm_event::ConnectionEstablished{info});
  for (auto* m : members_) m->on_established(*this, info);
  // Waiters are woken after the members have been told. This also serves inbound connections: a
  // caller waiting for a dial can use one the peer made meanwhile.
  finish_dial(peer);
  // The new connection may make an older one with the peer a second one.
  for (auto& [other, other_connection] : connections_)
    if (other_connection.info.peer == peer) update_idle(other_connection);
  return id;
}

// Runs on changes of a session. While it is open only the idle state is brought up to date; once
// it has closed, the connection is removed and announced.
void Swarm::on_session_change(ConnectionId id) {
  const auto it = connections_.find(id);
  if (it == connections_.end()) return;
  if (!it->second.session->is_closed()) {
    update_idle(it->second);
    return;
  }
  // Copied out, since the entry is erased before anyone is told. Handlers then see a table without
  // the closed connection, and a repeated call for this id finds nothing to announce twice.
  auto info = it->second.info;
  auto cause = it->second.session->close_reason();
  it->second.idle->cancel();
  connections_.erase(it);
  emit(swarm_event::ConnectionClosed{info, cause});
  for (auto* m : members_) m->on_closed(*this, info);
  // A connection that was a second one with the peer may now be the only one left.
  for (auto& [other, c] : connections_)
    if (c.info.peer == info.peer) update_idle(c);
}

// Ranks connections, the smaller tuple being better: direct before relayed, then dialled by the
// peer with the smaller id, then the older one. If our id is the smaller, our direct dial 7 ranks
// (false, false, 7) and beats the peer's direct dial 5 at (false, true, 5). The other side swaps
// both dialer and we_lead, so it favours the same direction.
std::tuple<bool, bool, ConnectionId> Swarm::preference(const ConnectionInfo& info) const {
  const bool we_lead = local_peer_ < info.peer;
  return {info.relayed(), info.dialer != we_lead, info.id};
}

// True for a direct connection dialled by the peer with the larger id while an open direct one
// dialled by the smaller id exists. Two connections dialled by the same side do not make each
// other redundant.
bool Swarm::redundant(const Connection& c) const {
  // Connections one side dialled on purpose, several to one peer, are that side's to keep.
  const bool we_lead = local_peer_ < c.info.peer;
  if (c.info.relayed() || c.info.dialer == we_lead) return false;
  return std::any_of(connections_.begin(), connections_.end(), [&](const auto& entry) {
    const auto& other = entry.second;
    return other.info.peer == c.info.peer && !other.info.relayed() && other.info.dialer == we_lead &&
           !other.session->is_closed();
  });
}

std::optional<ConnectionId> Swarm::preferred_connection(const PeerId& peer) const {
  std::optional<ConnectionId> best;
  std::tuple<bool, bool, ConnectionId> best_rank;
  for (const auto& [id, c] : connections_) {
    // A closed session can still be in the table until its change hook has run, so it is passed
    // over here.
    if (c.info.peer != peer || c.session->is_closed()) continue;
    const auto rank = preference(c.info);
    if (!best || rank < best_rank) {
      best = id;
      best_rank = rank;
    }
  }
  return best;
}

// Decides anew whether a connection may time out. It is busy while it has streams, while an
// inbound stream is being negotiated, or while a member wants it kept; otherwise the idle timer is
// armed.
void Swarm::update_idle(Connection& c) {
  bool busy = c.session->stream_count() > 0 || c.negotiating > 0;
  for (const auto* m : members_) busy = busy || m->keep_alive(c.info);
  if (busy) {
    if (c.idle_armed) {
      c.idle_armed = false;
      c.idle->cancel();
    }
    return;
  }
  // Two peers that dial each other at once end up with a connection each way; both sides keep the
  // one the peer with the smaller id dialled, and the other goes soon after it carries nothing,
  // closed by its dialler alone. The pause leaves room for a stream the peer opened on it just
  // before, or opens while it still counts it as its connection with us.
  const auto wait = c.info.dialer && redundant(c) ? kSecondConnectionGrace : config_.idle_timeout;
  // A timer already running for the same wait is left alone. With a 30 s timeout armed at 0 s, a
  // further call at 10 s still closes at 30 s instead of pushing it to 40 s.
  if (c.idle_armed && c.idle_wait == wait) return;
  c.idle_armed = true;
  c.idle_wait = wait;
  // Setting a new expiry cancels a wait in progress, whose handler then returns on its error code.
  c.idle->expires_after(wait);
  c.idle->async_wait([weak = weak_from_this(), id = c.info.id](const std::error_code& ec) {
    if (ec) return;
    auto self = weak.lock();
    if (!self) return;
    const auto it = self->connections_.find(id);
    // Cancelling cannot call back a handler that is already queued with success, so the flag tells
    // it that the connection has become busy since.
    if (it == self->connections_.end() || !it->second.idle_armed) return;
    const auto session = it->second.session;  // closing removes the entry
    session->close();
  });
}

// Members are asked for keep_alive only inside update_idle, so a member whose answer changes has
// to call this for the change to take effect.
void Swarm::refresh_keep_alive(ConnectionId id) {
  if (auto it = connections_.find(id); it != connections_.end()) update_idle(it->second);
}

// Accepts the peer's streams for one connection until the session yields no more. It holds the
// session itself, so the session outlives its table entry while an accept is pending.
asio::awaitable<void> Swarm::serve_streams(ConnectionId id, std::shared_ptr<yamux::Session> session) {
  auto self = shared_from_this();
  for (;;) {
    auto stream = co_await session->accept();
    if (!stream || shut_down_) co_return;
    const auto it = connections_.find(id);
    if (it == connections_.end()) co_return;
    // Over the limit only the new stream is reset; the connection and its other streams carry on.
    if (it->second.negotiating >= config_.max_negotiating_inbound) {
      (*stream)->reset();
      continue;
    }
    // Counted before the spawn, so the limit covers negotiations that have not run yet.
    // route_stream takes the count back.
    ++it->second.negotiating;
    asio::co_spawn(strand_, [self, id, s = std::move(*stream)]() mutable { return self->route_stream(id, std::move(s)); },
                   asio::detached);
  }
}

asio::awaitable<void> Swarm::route_stream(ConnectionId id, std::unique_ptr<yamux::Stream> stream) {
  auto self = shared_from_this();
  // A peer that never finishes proposing is cut off after the negotiation deadline.
  auto timer = std::make_shared<asio::steady_timer>(strand_, config_.negotiation_timeout);
  // The flag guards the raw pointer below. Once negotiation is over the stream may be moved away
  // or destroyed, while a timer handler already queued can still run; it must then not touch the
  // stream.
  auto pending = std::make_shared<bool>(true);
  timer->async_wait([pending, raw = stream.get()](const std::error_code& ec) {
    if (!ec && *pending) raw->reset();
  });
  // One list serves the whole negotiation and lives in this frame, which the predicate refers to
  // by reference.
  const auto offered = protocols();
  std::function<bool(std::string_view)> supported = [&offered](std::string_view p) {
    return std::find(offered.begin(), offered.end(), p) != offered.end();
  };
  auto chosen = co_await multistream::negotiate(*stream, std::move(supported));
  *pending = false;
  timer->cancel();
  // The connection may have closed during the negotiation. If it is still there its count is
  // released even when no protocol was agreed, or the connection would stay busy for ever.
  const auto it = connections_.find(id);
  if (it != connections_.end()) {
    --it->second.negotiating;
    update_idle(it->second);
  }
  if (!chosen || it == connections_.end() || shut_down_) co_return;
  const auto info = it->second.info;
  // The first member that lists the protocol gets the stream, and with it ownership. If none lists
  // it any more, the stream is dropped.
  for (auto* m : members_) {
    const auto mine = m->protocols();
    if (std::find(mine.begin(), mine.end(), *chosen) == mine.end()) continue;
    m->on_inbound(*this, info, *chosen, std::move(stream));
    co_return;
  }
}

asio::awaitable<Result<std::unique_ptr<yamux::Stream>>> Swarm::open_stream_on(ConnectionId id,
                                                                              std::vector<std::string> protocols) {
  auto self = shared_from_this();
  const auto it = connections_.find(id);
  if (it == connections_.end()) co_return std::unexpected(make_error(ErrorKind::Closed, "no such connection"));
  // A copy of the pointer keeps the session alive through the negotiation, even if the table entry
  // goes away.
  auto session = it->second.session;
  auto stream = session->open();
  if (!stream) co_return std::unexpected(stream.error());
  auto chosen = co_await multistream::select(**stream, protocols);
  if (!chosen) {
    (*stream)->reset();
    co_return std::unexpected(chosen.error());
  }
  co_return std::move(*stream);
}

// Uses the preferred connection, waits for a dial in progress, or starts one dial itself. Without
// a connection, round 0 starts the dial, round 1 waits for it and round 2 opens the stream. If the
// dial failed, round 2 finds neither connection nor dial and leaves the loop with the noted error.
asio::awaitable<Result<std::unique_ptr<yamux::Stream>>> Swarm::open_stream(PeerId peer,
                                                                          std::vector<std::string> protocols) {
  auto self = shared_from_this();
  bool dialled = false;
  for (int round = 0; round < 3 && !shut_down_; ++round) {
    if (const auto id = preferred_connection(peer)) {
      auto opened = co_await open_stream_on(*id, protocols);
      // A second connection with the peer may close under a stream just opened on it, before this
      // side learnt of the first: the stream goes on the connection that stays.
      const auto it = connections_.find(*id);
      const bool lost = it == connections_.end() || it->second.session->is_closed();
      // A failure is tried again only if this connection was lost and another one is there to take
      // the stream; a refusal by the peer on a live connection is returned as it is.
      if (opened || !lost || !preferred_connection(peer)) co_return opened;
      continue;
    }
    if (dials_in_flight_.contains(peer)) {
      co_await wait_dial(peer);
      continue;
    }
    if (dialled) break;
    if (auto started = dial_peer(peer); !started) co_return std::unexpected(started.error());
    dialled = true;
  }
  // Why the dial waited for failed says more than that there is no connection.
  if (const auto why = last_dial_error_.find(peer); why != last_dial_error_.end()) co_return std::unexpected(why->second);
  co_return std::unexpected(make_error(ErrorKind::Closed, "no connection to " + peer.to_base58()));
}

// Keeps up to eight addresses per peer, the latest at the end. Adding a known one moves it to the
// end, and a ninth pushes out the oldest.
void Swarm::remember_address(const PeerId& peer, Multiaddr address) {
  constexpr std::size_t kRememberedPerPeer = 8;
  auto& known = dialled_addresses_[peer];
  std::erase(known, address);
  known.push_back(std::move(address));
  if (known.size() > kRememberedPerPeer) known.erase(known.begin());
}

void Swarm::note_dial_error(const PeerId& peer, Error error) {
  // Bounded: a node that dials many peers keeps why only for the latest few hundred.
  constexpr std::size_t kNotedErrors = 256;
  // A peer that is already noted replaces its own entry, so no other has to make room.
  if (last_dial_error_.size() >= kNotedErrors && !last_dial_error_.contains(peer))
    last_dial_error_.erase(last_dial_error_.begin());
  last_dial_error_.insert_or_assign(peer, std::move(error));
}

// Returning does not mean that a connection exists: finish_dial and shutdown both wake the
// waiters, and the caller has to look again.
asio::awaitable<void> Swarm::wait_dial(const PeerId& peer) {
  platform::async::Signal done;
  dial_waiters_[peer].push_back(done);
  co_await done.wait();
}

void Swarm::finish_dial(const PeerId& peer) {
  // A peer without a counted dial is fine here, as happens when admit reports an inbound
  // connection nobody was dialling for.
  if (const auto it = dials_in_flight_.find(peer); it != dials_in_flight_.end() && --it->second <= 0)
    dials_in_flight_.erase(it);
  // Waiters re-check: a connection may now exist even while another dial still runs.
  if (const auto it = dial_waiters_.find(peer); it != dial_waiters_.end()) {
    // The list is taken out before anyone is notified, so a caller that waits again lands in a new
    // list and not in the one being walked.
    auto waiters = std::move(it->second);
    dial_waiters_.erase(it);
    for (auto& w : waiters) w.notify();
  }
}

void Swarm::disconnect(const PeerId& peer) {
  // Sessions are collected first, because closing one can erase its entry and would upset a loop
  // over the table.
  std::vector<std::shared_ptr<yamux::Session>> doomed;
  for (auto& [id, c] : connections_)
    if (c.info.peer == peer) doomed.push_back(c.session);
  for (auto& s : doomed) s->close();
}

void Swarm::close(ConnectionId id) {
  if (const auto it = connections_.find(id); it != connections_.end()) {
    const auto session = it->second.session;  // closing removes the entry
    session->close();
  }
}

void Swarm::shutdown() {
  if (shut_down_) return;
  // Set before anything is closed, so that coroutines resumed by the closing below see it and
  // stop.
  shut_down_ = true;
  for (auto& [id, l] : listeners_) {
    std::error_code ignored;
    if (l.acceptor) l.acceptor->close(ignored);
  }
  listeners_.clear();
  listener_order_.clear();
  // Members and the event sink are dropped before the sessions close, so neither hears of the
  // connections that end here.
  members_.clear();
  on_event_ = nullptr;
  // The table is emptied first, so lookups from coroutines that resume later find nothing.
  auto connections = std::move(connections_);
  connections_.clear();
  for (auto& [id, c] : connections) {
    c.idle->cancel();
    // The hook is removed before the close, so closing does not lead into on_session_change.
    c.session->on_change(nullptr);
    c.session->close();
  }
  // Waiters in open_stream wake, see the flag and return an error instead of hanging.
  for (auto& [peer, waiters] : dial_waiters_)
    for (auto& w : waiters) w.notify();
  dial_waiters_.clear();
}

// Counts relayed connections, and closed ones not yet removed; preferred_connection leaves out the
// closed ones.
bool Swarm::is_connected(const PeerId& peer) const {
  return std::any_of(connections_.begin(), connections_.end(), [&](const auto& kv) { return kv.second.info.peer == peer; });
}

std::vector<ConnectionInfo> Swarm::connections() const {
  std::vector<ConnectionInfo> out;
  for (const auto& [id, c] : connections_) out.push_back(c.info);
  return out;
}

// Follows the order in which the listeners were added, and leaves out a member transport's
// listener until it has reported an address.
std::vector<Multiaddr> Swarm::listen_addresses() const {
  std::vector<Multiaddr> out;
  for (const auto id : listener_order_)
    if (const auto it = listeners_.find(id); it != listeners_.end())
      out.insert(out.end(), it->second.addresses.begin(), it->second.addresses.end());
  return out;
}

// Built anew from the members at each call, so a protocol registered or dropped at run time shows
// up in the next negotiation. A name offered by several members is listed once.
std::vector<std::string> Swarm::protocols() const {
  std::vector<std::string> out;
  for (const auto* m : members_)
    for (auto& p : m->protocols())
      if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  return out;
}

void Swarm::add_external_address(const Multiaddr& address) {
  if (std::find(external_.begin(), external_.end(), address) == external_.end()) external_.push_back(address);
}
}  // namespace platform::p2p
