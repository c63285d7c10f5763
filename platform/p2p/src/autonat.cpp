/*
 * Finds out whether this node can be reached from outside, and answers the same question for other
 * peers. As a client, one loop sleeps, asks a connected peer to dial back the candidate addresses,
 * feeds the answer to the tracker and lets it choose the next delay. As a server, each inbound
 * stream gets its own task that reads a request, checks it, dials back and replies. The tasks run
 * on the swarm's executor and can outlast the Autonat object, so after a wait they test the weak
 * alive handle before they touch its members.
 */
#include "platform/p2p/autonat.hpp"

#include <algorithm>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/async/signal.hpp"
#include "platform/p2p/swarm.hpp"

namespace platform::p2p {
namespace {
using namespace autonat;
using Clock = std::chrono::steady_clock;

/// Addresses offered in one request, at most (well inside the message bound).
constexpr std::size_t kMaxOfferedAddresses = 64;

DialResponse refusal(ResponseStatus status, std::string text) { return DialResponse{status, std::move(text), std::nullopt}; }

/// The IP component that starts an /ip4 or /ip6 address.
std::optional<Component> ip_of(const Multiaddr& address) {
  const auto parts = address.components();
  // An address that starts with a DNS name yields nothing here, so answer() drops it from the
  // dial-back targets.
  if (parts.empty() || (parts[0].proto != Proto::Ip4 && parts[0].proto != Proto::Ip6)) return std::nullopt;
  return parts[0];
}

/// Resets `stream` when `timeout` passes before `done` is set.
void watch(const asio::any_io_executor& executor, std::chrono::milliseconds timeout, std::shared_ptr<bool> done,
           std::weak_ptr<yamux::Stream> stream) {
  auto timer = std::make_shared<asio::steady_timer>(executor, timeout);
  // The handler owns the timer, which keeps it running after this function returns. The stream is
  // held weakly, so a pending deadline does not prolong its life.
  timer->async_wait([timer, done, stream](const std::error_code& ec) {
    if (ec || *done) return;
    if (auto s = stream.lock()) s->reset();
  });
}

/// Closes a dial-back connection a little after it was set up, once the answer is on its way.
void close_after_a_while(const std::shared_ptr<Swarm>& swarm, ConnectionId connection) {
  constexpr std::chrono::milliseconds kDialBackHold{200};
  auto timer = std::make_shared<asio::steady_timer>(swarm->executor(), kDialBackHold);
  // Holding the swarm weakly lets it go away during the delay; closing by id needs no reference to
  // the connection itself.
  timer->async_wait([timer, weak = std::weak_ptr<Swarm>(swarm), connection](const std::error_code& ec) {
    if (auto s = weak.lock(); s && !ec) s->close(connection);
  });
}

/// One request and its answer on a fresh stream of `connection`.
asio::awaitable<Result<Message>> exchange(std::shared_ptr<Swarm> swarm, ConnectionId connection, Message request,
                                          std::shared_ptr<std::weak_ptr<yamux::Stream>> opened) {
  const std::vector<std::string> wanted{std::string(kAutonatProtocol)};
  auto stream = co_await swarm->open_stream_on(connection, wanted);
  if (!stream) co_return std::unexpected(stream.error());
  // Shared ownership lets the deadline task in probe() hold a weak reference and reset the stream
  // while this coroutine is suspended on it. Until this point `opened` is empty and there is
  // nothing to reset.
  std::shared_ptr<yamux::Stream> s(std::move(*stream));
  *opened = s;
  const Bytes bytes = encode(request);
  if (auto written = co_await write_length_prefixed(*s, bytes); !written) co_return std::unexpected(written.error());
  auto reply = co_await read_length_prefixed(*s, kMaxMessageSize);
  if (!reply) co_return std::unexpected(reply.error());
  (void)co_await s->close_write();
  co_return decode_message(*reply);
}
}  // namespace

namespace autonat {
std::string to_string(const NatStatus& status) {
  if (std::holds_alternative<status::Unknown>(status)) return "Unknown";
  if (std::holds_alternative<status::Private>(status)) return "Private";
  return "Public(" + std::get<status::Public>(status).address.to_string() + ")";
}

// Returns the old status only when the status changes. Contrary findings first use up the
// confidence: at confidence 3, three of them bring it to 0 with the status unchanged, and the
// fourth replaces the status. The new status starts at confidence 0, so a single contrary finding
// can replace it again.
std::optional<NatStatus> Tracker::report(const std::optional<NatStatus>& finding) {
  // An inconclusive probe neither raises nor lowers the confidence.
  if (!finding || std::holds_alternative<status::Unknown>(*finding)) return std::nullopt;
  if (*finding == status_) {
    confidence_ = std::min(confidence_ + 1, config_.max_confidence);
    return std::nullopt;
  }
  if (confidence_ > 0) {
    --confidence_;
    return std::nullopt;
  }
  auto old = std::exchange(status_, *finding);
  return old;
}

std::chrono::milliseconds Tracker::next_delay() const {
  // The long interval applies only to a known status at full confidence; one contrary finding
  // lowers the confidence and brings the short interval back.
  const bool sure = !std::holds_alternative<status::Unknown>(status_) && confidence_ >= config_.max_confidence;
  return sure ? config_.refresh_interval : config_.retry_interval;
}
}  // namespace autonat

Autonat::Autonat(const Identify& identify, Config config, std::function<void(AutonatEvent)> on_event)
    : identify_(identify), config_(config), on_event_(std::move(on_event)), tracker_(config) {}

Autonat::~Autonat() {
  // Wakes run_client with an error, so it ends now instead of sleeping out its delay.
  if (timer_) timer_->cancel();
}

std::vector<std::string> Autonat::protocols() const { return {std::string(kAutonatProtocol)}; }

void Autonat::emit(AutonatEvent event) {
  if (on_event_) on_event_(std::move(event));
}

void Autonat::start(const std::shared_ptr<Swarm>& swarm) {
  // The timer doubles as the started mark, so a second call does not launch a second loop.
  if (timer_) return;
  timer_ = std::make_shared<asio::steady_timer>(swarm->executor());
  // Must be set before the loop runs, which dereferences it at once.
  scheduled_ = config_.first_probe_delay;
  asio::co_spawn(swarm->executor(), run_client(alive_, swarm, timer_), asio::detached);
}

asio::awaitable<void> Autonat::run_client(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> weak_swarm,
                                          std::shared_ptr<asio::steady_timer> timer) {
  for (;;) {
    timer->expires_after(*scheduled_);
    std::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Both tests are needed: a timer that had already expired when the destructor cancelled it
    // still completes without an error.
    if (ec || alive.expired()) co_return;
    auto swarm = weak_swarm.lock();
    if (!swarm) co_return;
    co_await probe(alive, std::move(swarm));
    // The object may have gone during the probe, and both the next delay and the loop's first line
    // read members.
    if (alive.expired()) co_return;
    scheduled_ = tracker_.next_delay();
  }
}

std::optional<Autonat::Server> Autonat::pick_server(const Swarm& swarm) {
  const auto now = Clock::now();
  // Dropping expired entries first means that any peer still in the map was used too recently to
  // ask again.
  std::erase_if(servers_used_, [&](const auto& kv) { return now - kv.second >= config_.server_reuse_delay; });
  std::vector<Server> choices;
  for (const auto& c : swarm.connections()) {
    // Relayed connections are left out because a server running this code refuses to dial back
    // over them.
    if (c.relayed() || c.peer == swarm.local_peer_id() || servers_used_.contains(c.peer)) continue;
    // One entry per peer, so several connections to the same peer do not raise its odds in the
    // random pick.
    if (std::any_of(choices.begin(), choices.end(), [&](const Server& s) { return s.peer == c.peer; })) continue;
    const auto announced = identify_.protocols_of(c.peer);
    if (std::find(announced.begin(), announced.end(), kAutonatProtocol) == announced.end()) continue;
    choices.push_back(Server{c.id, c.peer});
  }
  if (choices.empty()) return std::nullopt;
  // The bounds are inclusive, hence size - 1; the empty case has to be handled before this.
  std::uniform_int_distribution<std::size_t> pick(0, choices.size() - 1);
  return choices[pick(rng_)];
}

std::vector<Multiaddr> Autonat::candidates(const Swarm& swarm) const {
  std::vector<Multiaddr> out;
  auto add = [&](const Multiaddr& a) {
    const auto plain = a.without_peer();
    // An address that was nothing but a peer id is empty once stripped and is dropped.
    if (out.size() >= kMaxOfferedAddresses || plain.empty() || plain.is_circuit()) return;
    if (std::find(out.begin(), out.end(), plain) == out.end()) out.push_back(plain);
  };
  // Order matters at the limit: observed addresses go in first, so listen and external ones are
  // the first to be cut.
  for (const auto& a : identify_.observed()) add(a);
  for (const auto& a : swarm.listen_addresses()) add(a);
  for (const auto& a : swarm.external_addresses()) add(a);
  return out;
}

// Runs one probe from choosing a server to reporting the result. It emits one OutboundProbe event
// on each path, unless the Autonat object goes away while the exchange is running.
asio::awaitable<void> Autonat::probe(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm) {
  const ProbeId id = next_probe_++;
  const auto server = pick_server(*swarm);
  if (!server) {
    emit(autonat_event::OutboundProbe{id, std::nullopt, std::nullopt,
                                      std::unexpected(make_error(ErrorKind::Unsupported, "no probe server available"))});
    co_return;
  }
  // Recorded before the exchange, so a server that fails or hangs is also left alone for
  // server_reuse_delay.
  servers_used_[server->peer] = Clock::now();
  const auto addresses = candidates(*swarm);
  if (addresses.empty()) {
    emit(autonat_event::OutboundProbe{id, server->peer, std::nullopt,
                                      std::unexpected(make_error(ErrorKind::Unsupported, "no address to offer"))});
    co_return;
  }
  Message request;
  request.type = MessageType::Dial;
  request.dial = Dial{PeerInfo{swarm->local_peer_id(), addresses}};

  // The exchange may hang in stream negotiation: the deadline ends the probe either way.
  struct Flight {
    // Whichever task finishes first fills this, and the other finds it set and leaves it. The
    // struct is shared because the slower task can still run after the probe has returned.
    std::optional<Result<Message>> result;
    platform::async::Signal done;
  };
  auto flight = std::make_shared<Flight>();
  auto finished = std::make_shared<bool>(false);
  auto opened = std::make_shared<std::weak_ptr<yamux::Stream>>();
  asio::co_spawn(
      swarm->executor(),
      [swarm, connection = server->connection, request, opened, flight]() -> asio::awaitable<void> {
        auto reply = co_await exchange(swarm, connection, request, opened);
        if (!flight->result) flight->result = std::move(reply);
        flight->done.notify();
      },
      asio::detached);
  asio::co_spawn(
      swarm->executor(),
      [timer = std::make_shared<asio::steady_timer>(swarm->executor(), config_.probe_timeout), finished, opened,
       flight]() -> asio::awaitable<void> {
        std::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // The timer is not cancelled after an early answer; it runs its full time and the task
        // then stops here.
        if (*finished) co_return;
        // While the stream is still being negotiated there is nothing to lock, but the timeout
        // result below ends the probe all the same.
        if (auto s = opened->lock()) s->reset();
        if (!flight->result) flight->result = std::unexpected(make_error(ErrorKind::Timeout, "probe took too long"));
        flight->done.notify();
      },
      asio::detached);
  co_await flight->done.wait();
  *finished = true;
  if (alive.expired()) co_return;

  auto& reply = *flight->result;
  std::optional<ResponseStatus> answered;
  std::optional<NatStatus> finding;
  // This stands when the reply decodes but is not a dial response.
  Result<Multiaddr> result = std::unexpected(make_error(ErrorKind::Protocol, "no dial response"));
  if (!reply) {
    result = std::unexpected(reply.error());
  } else if (reply->type == MessageType::DialResponse && reply->dial_response) {
    const auto& r = *reply->dial_response;
    answered = r.status;
    const std::string text = r.status_text.value_or("");
    if (r.status == ResponseStatus::Ok && r.addr) {
      finding = status::Public{*r.addr};
      result = *r.addr;
    } else if (r.status == ResponseStatus::Ok) {
      result = std::unexpected(make_error(ErrorKind::Protocol, "dial response without an address"));
    } else {
      // Only a failed dial-back tells something: every other refusal says nothing about us.
      if (r.status == ResponseStatus::DialError) finding = status::Private{};
      // For refusals other than DialError `finding` stays empty, so the tracker ignores them and
      // only the event carries the reason.
      result = std::unexpected(make_error(ErrorKind::Denied, std::string(to_string(r.status)) + ": " + text));
    }
  }
  emit(autonat_event::OutboundProbe{id, server->peer, answered, std::move(result)});
  // Listeners get the probe's outcome before the status change it caused.
  if (auto old = tracker_.report(finding)) emit(autonat_event::StatusChanged{std::move(*old), tracker_.status()});
}

void Autonat::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string&,
                         std::unique_ptr<yamux::Stream> stream) {
  // The task owns a reference to the swarm and its own copy of the connection info, so neither
  // depends on the caller once this returns.
  asio::co_spawn(swarm.executor(), serve(alive_, swarm.shared_from_this(), connection, std::move(stream)),
                 asio::detached);
}

// Sliding-window limit, for all peers together and for each one. With 3 requests per 60 s,
// requests at 0, 10 and 20 s pass, one at 30 s is refused, and one at 60 s passes because the
// first has just expired. Refused requests are not counted. Times are appended in order, so
// expired ones are found at the front.
bool Autonat::admit_request(const PeerId& peer) {
  const auto now = Clock::now();
  const auto expired = [&](Clock::time_point t) { return now - t >= config_.request_period; };
  while (!served_.empty() && expired(served_.front())) served_.pop_front();
  // Sweeps every peer, not just the one asking, so peers that never return do not stay in the map.
  for (auto it = served_by_peer_.begin(); it != served_by_peer_.end();) {
    while (!it->second.empty() && expired(it->second.front())) it->second.pop_front();
    it = it->second.empty() ? served_by_peer_.erase(it) : std::next(it);
  }
  auto& mine = served_by_peer_[peer];
  if (served_.size() >= config_.max_requests || mine.size() >= config_.max_requests_per_peer) {
    // The lookup above inserted an entry for a new peer; without this, peers refused by the
    // overall limit would leave empty queues behind.
    if (mine.empty()) served_by_peer_.erase(peer);
    return false;
  }
  served_.push_back(now);
  mine.push_back(now);
  return true;
}

asio::awaitable<void> Autonat::serve(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                     ConnectionInfo connection, std::unique_ptr<yamux::Stream> owned) {
  std::shared_ptr<yamux::Stream> stream(std::move(owned));
  // A requester that never sends its request loses the stream after the probe deadline.
  auto done = std::make_shared<bool>(false);
  // The same deadline keeps running through answer(), so a dial-back that outlasts probe_timeout
  // also costs the requester its stream.
  watch(swarm->executor(), config_.probe_timeout, done, stream);
  auto bytes = co_await read_length_prefixed(*stream, kMaxMessageSize);
  // A failed read and an undecodable message end the same way: the stream is reset and no response
  // is sent.
  auto request = bytes ? decode_message(*bytes) : Result<Message>(std::unexpected(bytes.error()));
  if (!request) {
    *done = true;
    stream->reset();
    co_return;
  }
  if (alive.expired()) co_return;
  const ProbeId id = next_probe_++;
  const DialResponse response = co_await answer(alive, swarm, connection, *request);
  *done = true;
  if (alive.expired()) co_return;
  // Reported before the reply is written, so the event appears even when the requester has already
  // gone.
  emit(autonat_event::InboundProbe{id, connection.peer, response.status, response.addr});
  Message reply;
  reply.type = MessageType::DialResponse;
  reply.dial_response = response;
  const Bytes out = encode(reply);
  if (auto written = co_await write_length_prefixed(*stream, out); written) (void)co_await stream->close_write();
}

// Decides the response to one request. The references stay valid across the waits because they
// point into the frame of serve(), which awaits this coroutine.
asio::awaitable<DialResponse> Autonat::answer(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                              const ConnectionInfo& connection, const Message& request) {
  if (connection.relayed()) co_return refusal(ResponseStatus::DialRefused, "refusing to dial back over a relayed connection");
  if (request.type != MessageType::Dial || !request.dial || !request.dial->peer || !request.dial->peer->id)
    co_return refusal(ResponseStatus::BadRequest, "expected a dial request with a peer");
  // The requester can only ask about itself; connection.peer is the id this connection belongs to.
  if (*request.dial->peer->id != connection.peer)
    co_return refusal(ResponseStatus::BadRequest, "the peer id is not the requester's");
  // Placed after the format checks, so malformed requests use none of the quota, while those
  // refused further down do.
  if (!admit_request(connection.peer)) co_return refusal(ResponseStatus::DialRefused, "too many dial-back requests");
  const auto observed = ip_of(connection.remote_address);
  if (!observed) co_return refusal(ResponseStatus::DialRefused, "the requester has no observed IP address");

  // Only addresses at the IP the request came from, so nobody steers dials at third parties.
  std::vector<Multiaddr> targets;
  for (const auto& a : request.dial->peer->addrs) {
    // The limit counts accepted targets, not offered addresses, so unusable entries at the front
    // do not crowd out later ones.
    if (targets.size() >= config_.max_dial_addresses) break;
    const auto plain = a.without_peer();
    const auto ip = ip_of(plain);
    if (!ip || *ip != *observed || plain.is_circuit() || !swarm->can_dial(plain)) continue;
    // Compared without the peer part, so one address offered with and without it is dialled once.
    if (std::find(targets.begin(), targets.end(), plain) == targets.end()) targets.push_back(plain);
  }
  if (targets.empty()) co_return refusal(ResponseStatus::DialRefused, "no dialable address at the observed IP");

  // All candidates at once, each on a fresh port and for the requester only; the first to connect
  // wins. A connection made only to see that it can be is closed shortly after: the requester
  // keeps the one it asked on.
  struct Race {
    // Dials not yet finished. The struct is shared because slower dials go on after the first
    // success has ended the wait.
    std::size_t pending = 0;
    std::optional<Multiaddr> reached;
    std::optional<Error> last;
    platform::async::Signal changed;
  };
  auto race = std::make_shared<Race>();
  // Set to the full count before any dial starts, because each task decrements it and it is
  // unsigned.
  race->pending = targets.size();
  for (const auto& target : targets) {
    asio::co_spawn(
        swarm->executor(),
        [swarm, race, target, peer = connection.peer]() -> asio::awaitable<void> {
          DialOptions options;
          options.peer = peer;
          options.reuse_port = false;
          auto connected = co_await swarm->connect(target, options);
          // Applies to each dial that connects, including those that lose the race, so no extra
          // connection is left open.
          if (connected) close_after_a_while(swarm, *connected);
          // There is no suspension from here to the notify, so the waiting coroutine sees the
          // count and the outcome change together.
          --race->pending;
          if (connected && !race->reached) race->reached = target;
          if (!connected) race->last = connected.error();
          race->changed.notify();
        },
        asio::detached);
  }
  while (!race->reached && race->pending > 0) co_await race->changed.wait();
  if (alive.expired()) co_return refusal(ResponseStatus::InternalError, "shutting down");
  if (race->reached) co_return DialResponse{ResponseStatus::Ok, std::nullopt, race->reached};
  // Reached only when each dial has failed. This is the status from which the requester's probe()
  // concludes that it is private; the text carries the error of the dial that failed last.
  co_return refusal(ResponseStatus::DialError, race->last ? to_string(*race->last) : "dial-back failed");
}
}  // namespace platform::p2p
