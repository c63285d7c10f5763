/*
 * Reaches peers through a relay, and lets peers reach us through one. To dial, it opens a HOP
 * stream on a direct relay connection, asks for the target and hands the same stream back as the
 * raw connection. To listen, hold_reservation() runs for each listener, reserving at the relay and
 * renewing until the reservation is lost; accept_stop() then takes circuits only from relays where
 * one is held. The coroutines keep the Swarm alive but not this client, so after waiting they test
 * a weak pointer to alive_ before they touch members.
 */
#include "platform/p2p/relay_client.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/swarm.hpp"
#include "relay_io.hpp"

namespace platform::p2p {
namespace {
using namespace relay;

Error refused(std::string_view what, const std::optional<Status>& status) {
  return make_error(ErrorKind::Denied,
                    fmt::format("relay refused {}: {}", what, status ? to_string(*status) : std::string_view("no status")));
}

Multiaddr circuit_of(const Multiaddr& relay_address) { return relay_address.with(Component{Proto::P2pCircuit, {}}); }

/// A direct connection to the relay: an existing one, or a new dial to its address.
asio::awaitable<Result<ConnectionId>> relay_connection(std::shared_ptr<Swarm> swarm, CircuitAddress where) {
  for (const auto& c : swarm->connections())
    if (c.peer == where.relay && !c.relayed()) co_return c.id;
  // A single component can at most be the relay's id, with nothing to dial. Such an address works
  // only if a direct connection already exists.
  if (where.relay_address.components().size() < 2)
    co_return std::unexpected(make_error(ErrorKind::Unsupported, "no address for relay " + where.relay.to_base58()));
  DialOptions options;
  options.peer = where.relay;
  co_return co_await swarm->connect(where.relay_address, options);
}

/// Opens HOP on a direct connection to the relay.
asio::awaitable<Result<std::pair<ConnectionId, std::unique_ptr<yamux::Stream>>>> open_hop(
    std::shared_ptr<Swarm> swarm, CircuitAddress where, std::chrono::milliseconds timeout) {
  auto connection = co_await relay_connection(swarm, where);
  if (!connection) co_return std::unexpected(connection.error());
  auto stream = co_await detail::open_within(swarm, *connection, kHopProtocol, timeout);
  if (!stream) co_return std::unexpected(stream.error());
  // The connection id goes along with the stream so that hold_reservation() can tell which
  // connection carries the reservation.
  co_return std::pair{*connection, std::move(*stream)};
}

/// Sends one HOP request and reads the relay's status answer within `timeout`.
asio::awaitable<Result<HopMessage>> exchange(const asio::any_io_executor& executor, std::chrono::milliseconds timeout,
                                             yamux::Stream& stream, HopMessage request) {
  detail::Deadline deadline(executor, timeout, stream);
  auto sent = co_await detail::write(stream, request);
  if (!sent) co_return std::unexpected(sent.error());
  auto answer = co_await detail::read_hop(stream);
  // Tested before the answer's own error, so a read that fails after the deadline is reported as a
  // timeout and not as a broken stream.
  if (deadline.fired()) co_return std::unexpected(make_error(ErrorKind::Timeout, "relay did not answer in time"));
  if (!answer) co_return std::unexpected(answer.error());
  // Only the message type is checked here. A refusal also counts as a successful exchange, so
  // callers must look at the status.
  if (answer->type != HopMessage::Type::Status)
    co_return std::unexpected(make_error(ErrorKind::Protocol, "relay answered with a request"));
  co_return answer;
}

StopMessage stop_status(Status status) {
  StopMessage m;
  m.type = StopMessage::Type::Status;
  m.status = status;
  return m;
}
}  // namespace

namespace relay {
// Splits at the first circuit component: what stands before it is the relay's address, what
// follows is the target. Components tcp, p2p R, p2p-circuit, p2p T give relay R and target T.
// Without the last one target stays empty, which suits listening but not dialling.
Result<CircuitAddress> split_circuit(const Multiaddr& address) {
  const auto parts = address.components();
  const auto circuit = std::find_if(parts.begin(), parts.end(), [](const Component& c) { return c.proto == Proto::P2pCircuit; });
  const auto bad = [&](std::string_view why) {
    return std::unexpected(make_error(ErrorKind::Unsupported, fmt::format("{}: {}", why, address)));
  };
  if (circuit == parts.end()) return bad("not a circuit address");
  CircuitAddress out;
  out.relay_address = Multiaddr(std::vector<Component>(parts.begin(), circuit));
  const auto relay = out.relay_address.last_peer_id();
  // An id somewhere in the address is not enough: it must be the last component before the
  // circuit, since that one names the relay itself.
  if (!relay || out.relay_address.components().back().proto != Proto::P2p) return bad("circuit address without a relay id");
  out.relay = *relay;
  const Multiaddr after(std::vector<Component>(circuit + 1, parts.end()));
  if (!after.empty()) {
    // Exactly one peer id may follow, which also rules out a circuit through a second relay.
    if (after.components().size() != 1 || after.components()[0].proto != Proto::P2p) return bad("unsupported circuit address");
    out.target = after.last_peer_id();
    if (!out.target) return bad("circuit address with a broken peer id");
  }
  return out;
}
}  // namespace relay

RelayClient::RelayClient(ClientConfig config, std::function<void(ClientEvent)> on_event)
    : config_(config), on_event_(std::move(on_event)) {}

// Coroutines hold weak pointers to alive_ and ask expired(), which turns true once the member is
// destroyed. A shared copy kept elsewhere would defeat that test.
RelayClient::~RelayClient() { *alive_ = false; }

void RelayClient::emit(ClientEvent event) {
  if (on_event_) on_event_(std::move(event));
}

std::vector<std::string> RelayClient::protocols() const { return {std::string(kStopProtocol)}; }

bool RelayClient::serves(const Multiaddr& address) const { return address.is_circuit(); }

// The peer must match as well as the connection id. The pointer leads into listeners_ and dies
// with its entry, so do not hold it across a co_await.
const RelayClient::Listening* RelayClient::reservation_on(const ConnectionInfo& connection) const {
  for (const auto& [id, l] : listeners_)
    if (l.reserved && l.connection == connection.id && l.relay.relay == connection.peer) return &l;
  return nullptr;
}

bool RelayClient::keep_alive(const ConnectionInfo& connection) const { return reservation_on(connection) != nullptr; }

void RelayClient::lose(Swarm& swarm, ListenerId listener, Error why) {
  const auto it = listeners_.find(listener);
  if (it == listeners_.end()) return;
  // Saved before the erase, which must itself come before the keep-alive refresh: keep_alive()
  // looks in listeners_ and would still find the lost reservation. An id of 0 means no connection
  // was recorded yet.
  const auto connection = it->second.connection;
  listeners_.erase(it);
  swarm.report_listener_closed(listener, std::move(why));
  if (connection != 0) swarm.refresh_keep_alive(connection);
}

void RelayClient::on_closed(Swarm& swarm, const ConnectionInfo& connection) {
  // Ids are gathered first because lose() erases from the map, which would upset the loop over it.
  std::vector<ListenerId> lost;
  for (const auto& [id, l] : listeners_)
    if (l.connection == connection.id) lost.push_back(id);
  for (const auto id : lost) lose(swarm, id, make_error(ErrorKind::Closed, "reservation lost: relay connection closed"));
}

asio::awaitable<Result<std::unique_ptr<ByteStream>>> RelayClient::dial_raw(Swarm& swarm, Multiaddr address) {
  const std::weak_ptr<bool> alive = alive_;
  // Copied while this client surely exists, since it may be destroyed during the waits below. The
  // rest of the exchange uses only these copies and the Swarm held by self.
  const auto config = config_;
  auto self = swarm.shared_from_this();
  auto where = split_circuit(address);
  if (!where) co_return std::unexpected(where.error());
  if (!where->target) co_return std::unexpected(make_error(ErrorKind::Unsupported, "circuit address without a target: " + address.to_string()));
  auto hop = co_await open_hop(self, *where, config.handshake_timeout);
  if (!hop) co_return std::unexpected(hop.error());
  auto& stream = hop->second;
  HopMessage request;
  request.type = HopMessage::Type::Connect;
  request.peer = Peer{*where->target, {}};
  auto answer = co_await exchange(self->executor(), config.handshake_timeout, *stream, std::move(request));
  if (!answer) {
    stream->reset();
    co_return std::unexpected(answer.error());
  }
  if (answer->status != Status::Ok) {
    stream->reset();
    co_return std::unexpected(refused("the circuit", answer->status));
  }
  // The last use of members is the emit below, so the client must still exist here even though the
  // relay has agreed.
  if (alive.expired()) co_return std::unexpected(make_error(ErrorKind::Closed, "relay client gone"));
  emit(client_event::OutboundCircuitEstablished{where->relay, answer->limit});
  // After the Ok status the relay forwards bytes, so this stream now leads to the target itself.
  co_return std::unique_ptr<ByteStream>(std::move(stream));
}

Result<void> RelayClient::listen_on(Swarm& swarm, ListenerId listener, const Multiaddr& address) {
  auto where = split_circuit(address);
  if (!where) return std::unexpected(where.error());
  // A target is optional when listening, but if given it must be our own id.
  if (where->target && *where->target != swarm.local_peer_id())
    return std::unexpected(make_error(ErrorKind::Unsupported, "cannot listen as another peer: " + address.to_string()));
  if (where->relay == swarm.local_peer_id())
    return std::unexpected(make_error(ErrorKind::Unsupported, "cannot reserve at ourselves: " + address.to_string()));
  Listening l;
  l.relay = std::move(*where);
  l.renew = std::make_unique<asio::steady_timer>(swarm.executor());
  listeners_.emplace(listener, std::move(l));
  // The entry goes in first, because the coroutine stops as soon as it finds its listener missing.
  asio::co_spawn(swarm.executor(), hold_reservation(alive_, swarm.shared_from_this(), listener), asio::detached);
  return {};
}

// One pass of the loop makes or renews the reservation and then sleeps until the next. Any failure
// ends the listener through lose(), with no retry.
asio::awaitable<void> RelayClient::hold_reservation(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                                    ListenerId listener) {
  bool renewal = false;
  for (;;) {
    if (alive.expired() || !listeners_.contains(listener)) co_return;
    // A copy, as the entry may be erased while the calls below wait.
    const auto where = listeners_.at(listener).relay;
    const auto config = config_;
    auto hop = co_await open_hop(swarm, where, config.handshake_timeout);
    if (alive.expired() || !listeners_.contains(listener)) co_return;
    Result<HopMessage> answer = std::unexpected(make_error(ErrorKind::Closed, "no HOP stream"));
    if (hop) {
      HopMessage request;
      request.type = HopMessage::Type::Reserve;
      answer = co_await exchange(swarm->executor(), config.handshake_timeout, *hop->second, std::move(request));
      (void)co_await hop->second->close_write();
    } else {
      answer = std::unexpected(hop.error());
    }
    if (alive.expired() || !listeners_.contains(listener)) co_return;
    // Looked up only now, after the waits and the check that the entry still exists.
    auto& l = listeners_.at(listener);
    if (answer && (answer->status != Status::Ok || !answer->reservation))
      answer = std::unexpected(refused("the reservation", answer->status));
    // hop->first is read only when answer holds a value, which implies that hop succeeded. A
    // renewal must stay on the connection first used, because on_closed() and reservation_on()
    // find the listener by that id.
    if (!answer || (renewal && hop->first != l.connection)) {
      lose(*swarm, listener, answer ? make_error(ErrorKind::Closed, "reservation renewed on another connection")
                                    : answer.error());
      co_return;
    }
    l.connection = hop->first;
    // Set before the refresh, so that keep_alive() already answers true for this connection.
    l.reserved = true;
    swarm->refresh_keep_alive(l.connection);
    const auto& granted = *answer->reservation;
    std::vector<Multiaddr> announced;
    // Of the addresses the relay lists, only direct ones ending in its own id are announced. If
    // none qualifies, the address we were given to reach it stands in.
    for (const auto& a : granted.addrs)
      if (!a.is_circuit() && a.last_peer_id() == where.relay) announced.push_back(circuit_of(a));
    if (announced.empty()) announced.push_back(circuit_of(where.relay_address));
    // Keeps the first address from the first grant even if renewals list others. accept_stop()
    // reports it as the local address of incoming circuits.
    if (l.announced.empty()) l.announced = announced.front();
    for (const auto& a : announced) swarm->report_listen_address(listener, a);
    emit(client_event::ReservationAccepted{where.relay, renewal, answer->limit});
    renewal = true;

    // Renew at three quarters of the granted time, at least a second from now.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto left = std::chrono::seconds(granted.expire) - std::chrono::duration_cast<std::chrono::seconds>(now);
    // With 3600 seconds left this waits 2700, with 2 left 1.5. An expiry already past gives a
    // negative value, which the lower bound turns into one second, so the loop cannot spin.
    const auto wait = std::max<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(left) * 3 / 4,
                                                          std::chrono::seconds(1));
    auto* timer = l.renew.get();
    timer->expires_after(wait);
    std::error_code ec;
    // Erasing the listener destroys its timer and so cancels this wait. The error goes into ec
    // instead of being thrown, and the check at the top of the loop then ends the coroutine.
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void RelayClient::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string&,
                             std::unique_ptr<yamux::Stream> stream) {
  // The coroutine takes the connection info by value, since the caller's reference may be gone
  // before it finishes.
  asio::co_spawn(swarm.executor(), accept_stop(alive_, swarm.shared_from_this(), connection, std::move(stream)),
                 asio::detached);
}

asio::awaitable<void> RelayClient::accept_stop(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                               ConnectionInfo connection, std::unique_ptr<yamux::Stream> stream) {
  Result<StopMessage> request = std::unexpected(make_error(ErrorKind::Closed, "no request"));
  {
    // The inner block ends the deadline with the read, so it cannot fire on the stream once that
    // becomes a circuit.
    detail::Deadline deadline(swarm->executor(), config_.handshake_timeout, *stream);
    request = co_await detail::read_stop(*stream);
  }
  if (alive.expired()) co_return;
  std::optional<Status> refusal;
  if (!request) {
    // Only a message that arrived but made no sense gets a status in reply. After a timeout or a
    // broken stream there is no request to answer, so the stream is reset.
    if (request.error().kind != ErrorKind::Malformed) {
      stream->reset();
      co_return;
    }
    refusal = Status::MalformedMessage;
  } else if (request->type != StopMessage::Type::Connect) {
    refusal = Status::UnexpectedMessage;
  } else if (!request->peer) {
    refusal = Status::MalformedMessage;
  } else if (!reservation_on(connection)) {
    refusal = Status::NoReservation;
  }
  if (refusal) {
    (void)co_await detail::write(*stream, stop_status(*refusal));
    (void)co_await stream->close_write();
    co_return;
  }
  // Copied before the next wait, during which the reservation and its entry may disappear.
  const auto local = reservation_on(connection)->announced;
  const auto source = request->peer->id;
  const auto limit = request->limit;
  // The relay must get Ok before the source's bytes can flow, so this comes ahead of the handshake
  // in accept_raw().
  if (auto ok = co_await detail::write(*stream, stop_status(Status::Ok)); !ok) co_return;
  // Names the relay's address, its peer id and the circuit marker. The source's id is not part of
  // it and is passed separately.
  const auto remote = circuit_of(connection.remote_address.with_peer(connection.peer));
  // The peer that secures the circuit must be the source the relay named.
  auto accepted = co_await swarm->accept_raw(std::move(stream), remote, local, source);
  // The event is sent only for a circuit that was fully accepted, and only while the client still
  // exists.
  if (alive.expired() || !accepted) co_return;
  emit(client_event::InboundCircuitEstablished{source, connection.peer, limit});
}
}  // namespace platform::p2p
