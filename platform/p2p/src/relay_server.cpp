/*
 * Runs the relay side of the hop protocol: peers reserve a slot on their connection, and others
 * ask to be joined to them. Each inbound stream gets its own coroutine in serve, which reads one
 * request and either answers it, through reserve where a slot is wanted, or hands the stream to
 * connect, which negotiates with the target and starts a bridge. Reservations are keyed by
 * connection and circuits by a counter; both tables feed the limits and keep_alive. Coroutines and
 * callbacks hold a weak alive token and must test it after a suspension before touching members.
 */
#include "platform/p2p/relay_server.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "platform/p2p/signed_envelope.hpp"
#include "platform/p2p/swarm.hpp"
#include "relay_bridge.hpp"
#include "relay_io.hpp"

namespace platform::p2p {
namespace {
using namespace relay;
using Clock = std::chrono::steady_clock;

/// Relay addresses announced in a reservation are bounded so the answer stays within the message bound.
constexpr std::size_t kMaxAnnouncedAddrs = 16;

HopMessage hop_status(Status status) {
  HopMessage m;
  m.type = HopMessage::Type::Status;
  m.status = status;
  return m;
}

/// The IP component of a connection's remote address, as text; empty when there is none.
std::string ip_key(const Multiaddr& address) {
  const auto parts = address.components();
  if (parts.empty() || (parts[0].proto != Proto::Ip4 && parts[0].proto != Proto::Ip6)) return {};
  // Ports and later components are dropped, so connections from one IP share a bucket; reserve
  // skips the IP limiter when the key is empty.
  return Multiaddr({parts[0]}).to_string();
}
}  // namespace

namespace relay {
// Tokens accrue in proportion to elapsed time and are capped at the limit. With a limit of 2 per
// 10000 ms the rate is 0.0002 per ms, so 6000 ms add 1.2 tokens. An interval of zero is taken as 1
// ms to avoid dividing by zero.
void RateLimiter::refill(Bucket& b, Clock::time_point now) const {
  const double per_ms = static_cast<double>(limit_.limit) / static_cast<double>(std::max<long long>(limit_.interval.count(), 1));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - b.at).count();
  b.tokens = std::min(static_cast<double>(limit_.limit), b.tokens + per_ms * static_cast<double>(elapsed));
  b.at = now;
}

bool RateLimiter::try_take(const std::string& key, Clock::time_point now) {
  // Buckets that have refilled completely are the same as absent ones: drop them now and then.
  if (buckets_.size() > 4096) {
    for (auto& [k, b] : buckets_) refill(b, now);
    std::erase_if(buckets_, [&](const auto& kv) { return kv.second.tokens >= static_cast<double>(limit_.limit); });
  }
  // A new key starts with a full bucket, so a burst up to the limit passes at once. With a limit
  // of 2, two calls at the same instant succeed and a third fails, without costing a token.
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{static_cast<double>(limit_.limit), now});
  if (!fresh) refill(it->second, now);
  if (it->second.tokens < 1.0) return false;
  it->second.tokens -= 1.0;
  return true;
}
}  // namespace relay

RelayServer::RelayServer(ServerConfig config, std::function<void(ServerEvent)> on_event)
    : config_(config),
      on_event_(std::move(on_event)),
      peer_limiter_(config.reservations_per_peer),
      ip_limiter_(config.reservations_per_ip) {}

RelayServer::~RelayServer() { *alive_ = false; }

std::vector<std::string> RelayServer::protocols() const { return {std::string(kHopProtocol)}; }

void RelayServer::emit(ServerEvent event) {
  if (on_event_) on_event_(std::move(event));
}

bool RelayServer::keep_alive(const ConnectionInfo& connection) const {
  if (reservations_.contains(connection.id)) return true;
  return std::any_of(circuits_.begin(), circuits_.end(), [&](const auto& kv) {
    return kv.second.source_connection == connection.id || kv.second.target_connection == connection.id;
  });
}

// Dropping the entry also destroys its timer, which cancels the pending expiry. Circuits are not
// touched here; they leave the table through end_circuit or a failed connect.
void RelayServer::on_closed(Swarm&, const ConnectionInfo& connection) { reservations_.erase(connection.id); }

std::size_t RelayServer::reservations_of(const PeerId& peer) const {
  return static_cast<std::size_t>(
      std::count_if(reservations_.begin(), reservations_.end(), [&](const auto& kv) { return kv.second.peer == peer; }));
}

void RelayServer::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string&,
                             std::unique_ptr<yamux::Stream> stream) {
  asio::co_spawn(swarm.executor(), serve(alive_, swarm.shared_from_this(), connection, std::move(stream)),
                 asio::detached);
}

asio::awaitable<void> RelayServer::serve(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                         ConnectionInfo connection, std::unique_ptr<yamux::Stream> stream) {
  Result<HopMessage> request = std::unexpected(make_error(ErrorKind::Closed, "no request"));
  {
    // The deadline covers only the read: leaving the block disarms it, so it cannot reset the
    // stream while the reply is written.
    detail::Deadline deadline(swarm->executor(), config_.handshake_timeout, *stream);
    request = co_await detail::read_hop(*stream);
  }
  // The server may have been destroyed during the read; alive expires with it, and no member may
  // be used after that.
  if (alive.expired()) co_return;
  if (!request) {
    if (request.error().kind == ErrorKind::Malformed) {
      (void)co_await detail::write(*stream, hop_status(Status::MalformedMessage));
    } else {
      stream->reset();
    }
    co_return;
  }
  if (alive.expired()) co_return;
  HopMessage reply;
  switch (request->type) {
    case HopMessage::Type::Status: reply = hop_status(Status::UnexpectedMessage); break;
    case HopMessage::Type::Reserve:
      if (connection.relayed()) {
        emit(server_event::ReservationDenied{connection.peer, Status::PermissionDenied});
        reply = hop_status(Status::PermissionDenied);
      } else {
        reply = reserve(*swarm, connection);
      }
      break;
    case HopMessage::Type::Connect:
      if (connection.relayed()) {
        emit(server_event::CircuitDenied{connection.peer, request->peer ? std::optional(request->peer->id) : std::nullopt,
                                         Status::PermissionDenied});
        reply = hop_status(Status::PermissionDenied);
        break;
      }
      // connect takes over the stream and sends its own answers, so the common reply below must
      // not run.
      co_await connect(alive, swarm, connection, std::move(*request), std::move(stream));
      co_return;
  }
  (void)co_await detail::write(*stream, reply);
  (void)co_await stream->close_write();
}

HopMessage RelayServer::reserve(Swarm& swarm, const ConnectionInfo& connection) {
  const auto now = Clock::now();
  const bool renewal = reservations_.contains(connection.id);
  const auto refuse = [&](Status status) {
    emit(server_event::ReservationDenied{connection.peer, status});
    return hop_status(status);
  };
  // Renewals pay a token as well. The peer token is taken first and is not returned when the IP
  // limiter then refuses.
  if (!peer_limiter_.try_take(connection.peer.to_base58(), now)) return refuse(Status::ResourceLimitExceeded);
  if (const auto ip = ip_key(connection.remote_address); !ip.empty() && !ip_limiter_.try_take(ip, now))
    return refuse(Status::ResourceLimitExceeded);
  // A renewal reuses its slot, so these limits do not apply to it; a new reservation needs room
  // both overall and for its peer.
  if (!renewal && (reservations_.size() >= config_.max_reservations ||
                   reservations_of(connection.peer) >= config_.max_reservations_per_peer))
    return refuse(Status::ResourceLimitExceeded);

  auto& r = reservations_[connection.id];
  r.peer = connection.peer;
  r.expires = now + config_.reservation_duration;
  // On renewal this destroys the old timer and so cancels its wait. A handler of that timer may
  // already be queued without an error; its captured expiry then differs from the renewed one, and
  // it leaves the entry alone.
  r.timer = std::make_unique<asio::steady_timer>(swarm.executor(), r.expires);
  r.timer->async_wait([this, alive = std::weak_ptr<bool>(alive_), weak = swarm.weak_from_this(), id = connection.id,
                       expires = r.expires](const std::error_code& ec) {
    if (ec || alive.expired()) return;
    const auto it = reservations_.find(id);
    if (it == reservations_.end() || it->second.expires != expires) return;
    // Copied before the erase invalidates the iterator. The erase comes before refresh_keep_alive
    // so that keep_alive no longer sees the reservation.
    const auto peer = it->second.peer;
    reservations_.erase(it);
    emit(server_event::ReservationTimedOut{peer});
    if (auto s = weak.lock()) s->refresh_keep_alive(id);
  });
  swarm.refresh_keep_alive(connection.id);
  emit(server_event::ReservationAccepted{connection.peer, renewal});

  // The expiry sent out is in Unix seconds from the system clock, while the timer runs on the
  // steady clock, so setting the system time does not move the local timeout.
  const auto expire = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(
          (std::chrono::system_clock::now() + config_.reservation_duration).time_since_epoch())
          .count());
  relay::Reservation granted;
  granted.expire = expire;
  auto announce = swarm.listen_addresses();
  for (const auto& a : swarm.external_addresses()) announce.push_back(a);
  for (const auto& a : announce) {
    // Circuit addresses are left out, and of 20 distinct direct ones 16 are announced. Listen
    // addresses come first, so they win places over external ones.
    if (a.is_circuit() || granted.addrs.size() >= kMaxAnnouncedAddrs) continue;
    auto full = a.with_peer(swarm.local_peer_id());
    if (std::find(granted.addrs.begin(), granted.addrs.end(), full) == granted.addrs.end())
      granted.addrs.push_back(std::move(full));
  }
  const auto voucher = encode(Voucher{swarm.local_peer_id(), connection.peer, expire});
  granted.voucher = encode(seal_envelope(swarm.identity(), kVoucherDomain, kVoucherType, voucher));
  HopMessage reply = hop_status(Status::Ok);
  reply.reservation = std::move(granted);
  reply.limit = Limit{static_cast<std::uint32_t>(
                          std::chrono::duration_cast<std::chrono::seconds>(config_.max_circuit_duration).count()),
                      config_.max_circuit_bytes};
  return reply;
}

std::optional<Status> RelayServer::circuit_refusal(const ConnectionInfo& connection, const PeerId& target) const {
  // Limits are tested before the reservation, so a full server answers ResourceLimitExceeded even
  // for a target that has none. Circuits still being set up count too.
  if (circuits_.size() >= config_.max_circuits) return Status::ResourceLimitExceeded;
  const auto mine = std::count_if(circuits_.begin(), circuits_.end(),
                                  [&](const auto& kv) { return kv.second.source == connection.peer; });
  if (static_cast<std::size_t>(mine) >= config_.max_circuits_per_peer) return Status::ResourceLimitExceeded;
  if (reservations_of(target) == 0) return Status::NoReservation;
  return std::nullopt;
}

asio::awaitable<void> RelayServer::connect(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                           ConnectionInfo connection, HopMessage request,
                                           std::unique_ptr<yamux::Stream> stream) {
  const auto executor = swarm->executor();
  if (!request.peer) {
    emit(server_event::CircuitDenied{connection.peer, std::nullopt, Status::MalformedMessage});
    (void)co_await detail::write(*stream, hop_status(Status::MalformedMessage));
    co_return;
  }
  const PeerId target = request.peer->id;
  if (auto refusal = circuit_refusal(connection, target)) {
    emit(server_event::CircuitDenied{connection.peer, target, *refusal});
    (void)co_await detail::write(*stream, hop_status(*refusal));
    co_return;
  }
  ConnectionId target_connection = 0;
  // circuit_refusal has just found a reservation and nothing has suspended since, so a match is
  // certain; with several, the last one visited is taken.
  for (const auto& [id, r] : reservations_)
    if (r.peer == target) target_connection = id;
  // The circuit counts against the limits from here on, while it is being set up too.
  const std::uint64_t circuit = next_circuit_++;
  circuits_.emplace(circuit, Circuit{connection.peer, target, connection.id, target_connection});
  const auto limit = Limit{static_cast<std::uint32_t>(
                               std::chrono::duration_cast<std::chrono::seconds>(config_.max_circuit_duration).count()),
                           config_.max_circuit_bytes};

  // Frees the slot before reporting. It touches members, so callers must have checked alive since
  // the last suspension.
  const auto fail = [&](Status status) {
    circuits_.erase(circuit);
    emit(server_event::CircuitDenied{connection.peer, target, status});
  };
  auto opened = co_await detail::open_within(swarm, target_connection, kStopProtocol, config_.handshake_timeout);
  if (alive.expired()) co_return;
  Result<StopMessage> answer = std::unexpected(make_error(ErrorKind::Closed, "no STOP stream"));
  if (opened) {
    detail::Deadline deadline(executor, config_.handshake_timeout, **opened);
    StopMessage offer;
    offer.type = StopMessage::Type::Connect;
    offer.peer = Peer{connection.peer, {}};
    offer.limit = limit;
    auto sent = co_await detail::write(**opened, offer);
    if (sent) {
      answer = co_await detail::read_stop(**opened);
    } else {
      answer = std::unexpected(sent.error());
    }
  }
  if (alive.expired()) co_return;
  // A reply without a status compares unequal to Ok and so counts as a refusal.
  if (!answer || answer->type != StopMessage::Type::Status || answer->status != Status::Ok) {
    if (opened) (*opened)->reset();
    fail(Status::ConnectionFailed);
    (void)co_await detail::write(*stream, hop_status(Status::ConnectionFailed));
    co_return;
  }
  HopMessage accepted = hop_status(Status::Ok);
  accepted.limit = limit;
  // The source hears Ok only after the target accepted; if that message cannot be sent, both
  // streams are reset and the slot is freed.
  auto told = co_await detail::write(*stream, accepted);
  if (alive.expired()) co_return;
  if (!told) {
    (*opened)->reset();
    stream->reset();
    fail(Status::ConnectionFailed);
    co_return;
  }
  emit(server_event::CircuitOpened{connection.peer, target});
  swarm->refresh_keep_alive(connection.id);
  swarm->refresh_keep_alive(target_connection);
  detail::BridgeLimits limits{config_.max_circuit_duration, config_.max_circuit_bytes};
  // The swarm is held weakly so that a long-running circuit does not keep it alive.
  auto done = [this, alive, weak = std::weak_ptr<Swarm>(swarm), circuit](std::optional<Error> error) {
    if (alive.expired()) return;
    if (auto s = weak.lock()) end_circuit(*s, circuit, std::move(error));
  };
  detail::start_bridge(executor, std::move(stream), std::move(*opened), limits, std::move(done));
}

void RelayServer::end_circuit(Swarm& swarm, std::uint64_t id, std::optional<Error> error) {
  const auto it = circuits_.find(id);
  if (it == circuits_.end()) return;
  // Copied because the erase destroys the entry, while the event and both refreshes need its
  // fields. Erasing first lets keep_alive judge the connections without this circuit.
  const auto c = it->second;
  circuits_.erase(it);
  emit(server_event::CircuitClosed{c.source, c.target, std::move(error)});
  swarm.refresh_keep_alive(c.source_connection);
  swarm.refresh_keep_alive(c.target_connection);
}
}  // namespace platform::p2p
