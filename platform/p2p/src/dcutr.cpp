/*
 * Tries to replace a relayed connection with a direct one. The side that accepted the relayed
 * connection starts in on_established and runs initiate, which opens a stream for each round; the
 * side that dialled answers each stream through on_inbound and respond. A round swaps addresses in
 * CONNECT messages, times the dials with SYNC and ends in dial_all. Both sides keep their state in
 * a Punch, held in punches_ under the relayed connection's id, and finish reports its outcome
 * once. The coroutines can outlive the Dcutr, so they test the weak alive pointer after waiting,
 * before they use its members again.
 */
#include "platform/p2p/dcutr.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/async/signal.hpp"
#include "platform/p2p/address_scope.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/tcp.hpp"

namespace platform::p2p {
namespace {
using dcutr::HolePunch;
using dcutr::Type;

/// Room left in a CONNECT for addresses, below the message bound.
constexpr std::size_t kAddressBudget = dcutr::kMaxMessageSize - 16;

bool direct_tcp(const Multiaddr& a) { return !a.is_circuit() && tcp::classify(a) == tcp::AddressKind::Tcp; }

/// Resets a stream when an exchange outlasts its bound.
class Deadline {
 public:
  Deadline(const asio::any_io_executor& executor, std::chrono::milliseconds timeout,
           std::weak_ptr<ByteStream> stream)
      : timer_(std::make_shared<asio::steady_timer>(executor, timeout)) {
    // The handler holds the flag and a weak stream pointer instead of this, because it may still
    // run, with an error code, after the Deadline is destroyed.
    timer_->async_wait([fired = fired_, stream = std::move(stream)](const std::error_code& ec) {
      if (ec) return;
      if (auto s = stream.lock()) {
        *fired = true;
        // The flag is set before the reset, since the reset makes the pending read or write fail
        // and explain must then see that the deadline was the cause.
        s->reset();
      }
    });
  }
  ~Deadline() { timer_->cancel(); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  /// The failure to report: a timeout when the deadline cut the exchange.
  Error explain(Error error) const {
    return *fired_ ? make_error(ErrorKind::Timeout, "hole punch exchange took too long") : std::move(error);
  }

 private:
  std::shared_ptr<bool> fired_ = std::make_shared<bool>(false);
  std::shared_ptr<asio::steady_timer> timer_;
};

/// Reads one message of the expected type; anything else resets the stream.
asio::awaitable<Result<HolePunch>> read_message(ByteStream& stream, Type expected) {
  auto bytes = co_await read_length_prefixed(stream, dcutr::kMaxMessageSize);
  if (!bytes) {
    if (bytes.error().kind == ErrorKind::TooLarge) stream.reset();
    co_return std::unexpected(bytes.error());
  }
  auto message = dcutr::decode_hole_punch(*bytes);
  if (!message) {
    stream.reset();
    co_return std::unexpected(message.error());
  }
  if (message->type != expected) {
    stream.reset();
    co_return std::unexpected(make_error(ErrorKind::Protocol, expected == Type::Connect
                                                                  ? "expected a hole punch CONNECT"
                                                                  : "expected a hole punch SYNC"));
  }
  co_return message;
}

asio::awaitable<Result<void>> write_message(ByteStream& stream, const HolePunch& message) {
  const Bytes encoded = dcutr::encode(message);
  co_return co_await write_length_prefixed(stream, encoded);
}

/// The peer's addresses we can dial directly, without duplicates, at most `max`.
std::vector<Multiaddr> dialable(const std::vector<Multiaddr>& offered, std::size_t max) {
  std::vector<Multiaddr> out;
  for (const auto& a : offered) {
    if (out.size() >= max) break;
    // The peer part is removed before comparing, so an address offered both with and without it
    // counts once. The limit counts addresses kept, not addresses looked at.
    const auto plain = a.without_peer();
    if (direct_tcp(plain) && std::find(out.begin(), out.end(), plain) == out.end()) out.push_back(plain);
  }
  return out;
}

std::string gave_up(int attempts, const std::string& last) {
  return fmt::format("no direct connection after {} attempt{}; last: {}", attempts, attempts == 1 ? "" : "s",
                     last);
}

Error no_address() {
  return make_error(ErrorKind::Unsupported, "the peer offered no address to dial directly");
}
}  // namespace

/// Hole punching on one relayed connection.
struct Dcutr::Punch {
  PeerId peer;
  ConnectionId relayed = 0;
  int running = 0;        ///< rounds under way (the relayed connection is kept open)
  bool done = false;      ///< the outcome was reported
  bool closed = false;    ///< the relayed connection is gone
  bool hopeless = false;  ///< the peer does not speak the protocol, or the connection is gone
  // Failed rounds so far; on the answering side they add up over separate streams.
  int failures = 0;
  // The first direct connection to the peer, set by on_established or by one of our dials; once
  // set it is not replaced.
  std::optional<ConnectionId> direct;
  /// One per round waiting for its dials; woken by a direct connection.
  std::vector<std::shared_ptr<platform::async::Signal>> watchers;
};

Dcutr::Dcutr(std::function<std::vector<Multiaddr>()> observed, std::function<void(DcutrEvent)> on_event,
             DcutrConfig config)
    : observed_(std::move(observed)), on_event_(std::move(on_event)), config_(config) {}

std::vector<std::string> Dcutr::protocols() const { return {std::string(kDcutrProtocol)}; }

// The answer follows the running count, which is why on_inbound, respond and finish call
// refresh_keep_alive after changing it.
bool Dcutr::keep_alive(const ConnectionInfo& connection) const {
  const auto it = punches_.find(connection.id);
  return it != punches_.end() && it->second->running > 0;
}

// Sources are added in order of preference, because the budget may run out: observed addresses,
// then external ones, then those we listen on.
std::vector<Multiaddr> Dcutr::offered(const Swarm& swarm) const {
  std::vector<Multiaddr> out;
  std::size_t budget = kAddressBudget;
  auto add = [&](const Multiaddr& a) {
    const auto plain = a.without_peer();
    if (!direct_tcp(plain) || std::find(out.begin(), out.end(), plain) != out.end()) return;
    const std::size_t cost = plain.to_bytes().size() + 3;  // field key and length
    // An address that does not fit is passed over without ending the search, as a shorter one may
    // still fit. An IPv4 address with a TCP port takes 8 bytes in binary form and so costs 11.
    if (cost > budget) return;
    budget -= cost;
    out.push_back(plain);
  };
  if (observed_)
    for (const auto& a : observed_()) add(a);
  for (const auto& a : swarm.external_addresses()) add(a);
  for (const auto& a : swarm.listen_addresses()) add(a);
  return out;
}

void Dcutr::on_established(Swarm& swarm, const ConnectionInfo& connection) {
  if (!connection.relayed()) {
    // A direct connection, from our dials or the peer's: it ends hole punching with this peer.
    std::vector<std::shared_ptr<Punch>> idle;
    for (auto& [id, p] : punches_) {
      if (p->peer != connection.peer || p->done || p->direct) continue;
      p->direct = connection.id;
      // A punch with a round under way is only woken: its coroutine finds direct set and finishes
      // by itself. An idle one has no coroutine left to do so.
      if (p->running > 0) {
        for (const auto& w : p->watchers) w->notify();
      } else {
        idle.push_back(p);
      }
    }
    // Finished after the loop because finish erases from punches_, which would invalidate the
    // iterator in use there.
    for (const auto& p : idle) finish(swarm, p, connection.id);
    return;
  }
  // The side that dialled through the relay waits for the other side's stream.
  if (connection.dialer) return;
  const auto all = swarm.connections();
  const bool already_direct = std::any_of(all.begin(), all.end(), [&](const ConnectionInfo& c) {
    return c.peer == connection.peer && !c.relayed();
  });
  if (already_direct) return;
  auto punch = std::make_shared<Punch>();
  punch->peer = connection.peer;
  punch->relayed = connection.id;
  // Counted before the coroutine starts, so keep_alive already holds the relayed connection. This
  // one count covers all the rounds of initiate, until finish clears it.
  punch->running = 1;
  punches_[connection.id] = punch;
  // The coroutine shares ownership of the swarm but holds the Dcutr only through the weak alive
  // pointer, so it does not keep the Dcutr's lifetime going.
  asio::co_spawn(swarm.executor(), initiate(alive_, swarm.shared_from_this(), punch), asio::detached);
}

void Dcutr::on_closed(Swarm& swarm, const ConnectionInfo& connection) {
  const auto it = punches_.find(connection.id);
  if (it == punches_.end()) return;
  // Copied out of the map, so the Punch is still there for finish after the entry is erased.
  const auto punch = it->second;
  punch->closed = true;
  // The entry stays in punches_ until that round calls finish, which removes it.
  if (punch->running > 0) return;  // the round under way reports
  punches_.erase(it);
  // Reached when the answering side waits between rounds. Without a failed attempt there is
  // nothing to report, and the entry just goes.
  if (punch->failures > 0)
    finish(swarm, punch,
           std::unexpected(make_error(
               ErrorKind::Closed,
               fmt::format("relayed connection closed after {} failed attempts", punch->failures))));
}

void Dcutr::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string&,
                       std::unique_ptr<yamux::Stream> stream) {
  // Only the side that dialled through the relay answers.
  if (!connection.relayed() || !connection.dialer) {
    stream->reset();
    return;
  }
  // Later rounds arrive as new streams on the same relayed connection and find the same Punch, so
  // running and failures count across them.
  auto& punch = punches_[connection.id];
  if (!punch) {
    punch = std::make_shared<Punch>();
    punch->peer = connection.peer;
    punch->relayed = connection.id;
  }
  // A new round may start while the previous one's dials still run, up to the number of rounds.
  if (punch->running >= config_.max_attempts) {
    stream->reset();
    return;
  }
  ++punch->running;
  swarm.refresh_keep_alive(connection.id);
  asio::co_spawn(swarm.executor(), respond(alive_, swarm.shared_from_this(), punch, std::move(stream)),
                 asio::detached);
}

// Gives a connection id, or nothing both when there was no address to try and when the dials
// failed; the caller then goes on with the message exchange in either case.
asio::awaitable<std::optional<ConnectionId>> Dcutr::dial_announced(std::weak_ptr<bool> alive,
                                                                    std::shared_ptr<Swarm> swarm,
                                                                    std::shared_ptr<Punch> punch) {
  // Identify runs on the new connection beside us: wait a little for what the peer announces.
  const auto until = std::chrono::steady_clock::now() + config_.announce_wait;
  std::vector<Multiaddr> known = swarm->known_addresses(punch->peer);
  while (known.empty() && !punch->direct && !punch->closed && std::chrono::steady_clock::now() < until) {
    asio::steady_timer timer(swarm->executor(), std::chrono::milliseconds(20));
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (alive.expired()) co_return std::nullopt;
    known = swarm->known_addresses(punch->peer);
  }
  if (punch->direct) co_return punch->direct;
  // The wait above ends with the first known addresses of whatever kind, so this filter may leave
  // none. Addresses that are not public are dropped, as this attempt is for a peer reachable
  // without hole punching.
  std::erase_if(known, [](const Multiaddr& a) { return !direct_tcp(a) || scope_of(a) != AddressScope::Public; });
  if (known.empty() || punch->closed) co_return std::nullopt;
  // As any dialler would: this side is the handshake's initiator, the peer accepts as usual.
  auto direct = co_await dial_all(swarm, punch, std::move(known), false, config_.max_dials);
  if (alive.expired() || !direct) co_return std::nullopt;
  co_return *direct;
}

// Runs the rounds one after another and reports once at the end. With max_attempts at 3, a peer
// that does not speak the protocol still ends it after one failure, through hopeless.
asio::awaitable<void> Dcutr::initiate(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                      std::shared_ptr<Punch> punch) {
  if (alive.expired()) co_return;
  const int rounds = config_.max_attempts;
  // Stands as the reason if the loop runs no round at all.
  Error last = no_address();
  for (int round = 0; round < rounds; ++round) {
    auto result = co_await initiate_round(alive, swarm, punch, round == 0);
    // Tested before touching members, as the Dcutr may have been destroyed during the round.
    if (alive.expired() || punch->done) co_return;
    // The peer's own dial may have connected while our exchange failed; that still counts as
    // success.
    if (!result && punch->direct) result = *punch->direct;
    if (result) {
      finish(*swarm, punch, *result);
      co_return;
    }
    ++punch->failures;
    last = result.error();
    if (punch->closed || punch->hopeless) break;
  }
  finish(*swarm, punch, std::unexpected(make_error(last.kind, gave_up(punch->failures, last.detail))));
}

asio::awaitable<Result<ConnectionId>> Dcutr::initiate_round(std::weak_ptr<bool> alive,
                                                            std::shared_ptr<Swarm> swarm,
                                                            std::shared_ptr<Punch> punch, bool first) {
  // Copied before the first wait, so config_ need not be read later, when the Dcutr may be gone.
  const auto timeout = config_.exchange_timeout;
  const auto max_dials = config_.max_dials;
  const std::vector<std::string> wanted{std::string(kDcutrProtocol)};
  auto opened = co_await swarm->open_stream_on(punch->relayed, wanted);
  if (!opened) {
    const auto kind = opened.error().kind;
    // Both kinds would make every further round fail the same way, so initiate stops. After other
    // errors the next round is still tried.
    punch->hopeless = kind == ErrorKind::Unsupported || kind == ErrorKind::Closed;
    co_return std::unexpected(opened.error());
  }
  if (alive.expired()) co_return std::unexpected(make_error(ErrorKind::Closed, "hole punching stopped"));
  std::shared_ptr<yamux::Stream> stream(std::move(*opened));
  // A peer that announces public addresses may be reachable as it is: dialled there first, while
  // the open stream holds the relayed connection. A connection that comes ends the peer's wait too.
  if (first) {
    const auto direct = co_await dial_announced(alive, swarm, punch);
    if (alive.expired()) co_return std::unexpected(make_error(ErrorKind::Closed, "hole punching stopped"));
    if (direct) co_return *direct;
  }
  std::vector<Multiaddr> remote;
  std::chrono::steady_clock::duration rtt{};
  {
    // The deadline covers the message exchange alone: leaving this block cancels it, so it does
    // not cut the wait or the dials that follow.
    const Deadline deadline(swarm->executor(), timeout, stream);
    HolePunch connect;
    connect.type = Type::Connect;
    connect.obs_addrs = offered(*swarm);
    const auto sent_at = std::chrono::steady_clock::now();
    if (auto written = co_await write_message(*stream, connect); !written)
      co_return std::unexpected(deadline.explain(written.error()));
    auto reply = co_await read_message(*stream, Type::Connect);
    if (!reply) co_return std::unexpected(deadline.explain(reply.error()));
    // Measured from before our CONNECT is sent until the peer's CONNECT is read, so it includes
    // the peer's time to answer.
    rtt = std::chrono::steady_clock::now() - sent_at;
    HolePunch sync;
    sync.type = Type::Sync;
    if (auto written = co_await write_message(*stream, sync); !written)
      co_return std::unexpected(deadline.explain(written.error()));
    (void)co_await stream->close_write();
    remote = dialable(reply->obs_addrs, max_dials);
  }
  if (remote.empty()) co_return std::unexpected(no_address());
  // The peer dials as soon as SYNC arrives, half a round trip from now.
  asio::steady_timer timer(swarm->executor(), rtt / 2);
  std::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // When both ends dial at once, neither is the accepting side by nature, yet the handshake needs
  // two different roles. This side acts as listener, and respond_round passes false to act as
  // dialler.
  co_return co_await dial_all(swarm, punch, std::move(remote), true, max_dials);
}

// Handles one inbound stream, which is one round. Several of these may run at once on the same
// Punch, so each updates the shared counts, and whichever reaches an outcome first calls finish.
asio::awaitable<void> Dcutr::respond(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                     std::shared_ptr<Punch> punch, std::unique_ptr<yamux::Stream> stream) {
  if (alive.expired()) co_return;
  const int rounds = config_.max_attempts;
  std::shared_ptr<yamux::Stream> shared(std::move(stream));
  auto result = co_await respond_round(alive, swarm, punch, shared);
  // Another round may have reported while this one waited; finish has then already set running to
  // zero, and it must not be decremented again.
  if (alive.expired() || punch->done) co_return;
  if (!result && punch->direct) result = *punch->direct;
  if (result) {
    finish(*swarm, punch, *result);
    co_return;
  }
  --punch->running;
  ++punch->failures;
  // With max_attempts at 3, the third failure is reported and earlier ones leave the Punch waiting
  // for the peer's next stream. If the relayed connection has closed, no further stream can come,
  // and on_closed left the report to the last running round.
  if (punch->failures >= rounds || (punch->closed && punch->running == 0)) {
    finish(*swarm, punch,
           std::unexpected(make_error(result.error().kind, gave_up(punch->failures, result.error().detail))));
    co_return;
  }
  // When no round is left running, keep_alive now answers false, so the swarm has to ask again.
  swarm->refresh_keep_alive(punch->relayed);
}

// The mirror of initiate_round: CONNECT is read first and answered, and the dials start as soon as
// SYNC has been read, without a timer.
asio::awaitable<Result<ConnectionId>> Dcutr::respond_round(std::weak_ptr<bool> alive,
                                                           std::shared_ptr<Swarm> swarm,
                                                           std::shared_ptr<Punch> punch,
                                                           std::shared_ptr<yamux::Stream> stream) {
  const auto timeout = config_.exchange_timeout;
  const auto max_dials = config_.max_dials;
  std::vector<Multiaddr> remote;
  {
    const Deadline deadline(swarm->executor(), timeout, stream);
    auto connect = co_await read_message(*stream, Type::Connect);
    if (!connect) co_return std::unexpected(deadline.explain(connect.error()));
    // Needed before offered, which reads the Dcutr's own members.
    if (alive.expired()) co_return std::unexpected(make_error(ErrorKind::Closed, "hole punching stopped"));
    HolePunch ours;
    ours.type = Type::Connect;
    ours.obs_addrs = offered(*swarm);
    if (auto written = co_await write_message(*stream, ours); !written)
      co_return std::unexpected(deadline.explain(written.error()));
    auto sync = co_await read_message(*stream, Type::Sync);
    if (!sync) co_return std::unexpected(deadline.explain(sync.error()));
    (void)co_await stream->close_write();
    remote = dialable(connect->obs_addrs, max_dials);
  }
  if (remote.empty()) co_return std::unexpected(no_address());
  co_return co_await dial_all(swarm, punch, std::move(remote), false, max_dials);
}

// Dials the addresses in parallel and returns at the first direct connection, or when the last
// dial has failed. It does not stop the remaining dials, which run on by themselves.
asio::awaitable<Result<ConnectionId>> Dcutr::dial_all(std::shared_ptr<Swarm> swarm,
                                                      std::shared_ptr<Punch> punch,
                                                      std::vector<Multiaddr> addresses, bool as_listener,
                                                      std::size_t max_dials) {
  // Shared with the dial coroutines, because slower ones still write to it after dial_all has
  // returned.
  struct Dials {
    std::size_t running = 0;
    std::optional<Error> last;
  };
  // A direct connection that came while the messages were exchanged makes the dials pointless.
  if (punch->direct) co_return *punch->direct;
  auto dials = std::make_shared<Dials>();
  auto changed = std::make_shared<platform::async::Signal>();
  // Registered before the dials start, so that on_established can wake this round when the peer's
  // dial connects first.
  punch->watchers.push_back(changed);
  // The lists from dialable are already within the limit; the one from dial_announced is not.
  if (addresses.size() > max_dials) addresses.resize(max_dials);
  for (auto& address : addresses) {
    ++dials->running;
    asio::co_spawn(
        swarm->executor(),
        [swarm, punch, dials, changed, address = std::move(address), as_listener]() -> asio::awaitable<void> {
          DialOptions options;
          options.peer = punch->peer;
          options.reuse_port = true;
          options.as_listener = as_listener;
          auto result = co_await swarm->connect(address, options);
          --dials->running;
          if (result) {
            // Either on_established or a faster dial may have set direct already, and the first
            // connection is the one reported.
            if (!punch->direct) punch->direct = *result;
          } else {
            dials->last = result.error();
          }
          // Notified after failures too, so that the loop below sees running reach zero and ends.
          changed->notify();
        },
        asio::detached);
  }
  // Done at the first direct connection, whichever side's dial made it.
  while (!punch->direct && dials->running > 0) co_await changed->wait();
  std::erase(punch->watchers, changed);
  if (punch->direct) co_return *punch->direct;
  // Of several failures the most recent one is returned; the fallback serves an empty address
  // list.
  co_return std::unexpected(dials->last ? *dials->last : no_address());
}

// The single place where an outcome is reported. Overlapping rounds can both get here, and the
// done flag lets the first one through.
void Dcutr::finish(Swarm& swarm, const std::shared_ptr<Punch>& punch, Result<ConnectionId> result) {
  if (punch->done) return;
  punch->done = true;
  punch->running = 0;
  // The entry is compared as well as found, so that a different Punch stored under the same id is
  // left alone.
  if (const auto it = punches_.find(punch->relayed); it != punches_.end() && it->second == punch)
    punches_.erase(it);
  // Comes after running is cleared and the entry is removed, so keep_alive no longer holds the
  // relayed connection for this punch.
  swarm.refresh_keep_alive(punch->relayed);
  // Called last, when the Punch is already marked done and out of the map, so the handler sees
  // settled state.
  if (on_event_) on_event_(DcutrEvent{punch->peer, std::move(result)});
}
}  // namespace platform::p2p
