/*
 * Runs the Kademlia node: it answers DHT requests from peers and performs iterative lookups of its
 * own. Inbound streams go through serve, which decodes, calls answer and writes the reply.
 * Outgoing queries build a Lookup, let iterate question ever closer peers through request, and
 * report through emit. Coroutines can outlast the object, so they hold a weak alive token and must
 * check it after a suspension before touching members. Replies feed both the routing table and the
 * learned addresses that addresses_of combines.
 */
#include "platform/p2p/kademlia.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/async/signal.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/swarm.hpp"

namespace platform::p2p {
namespace {
using namespace kad;
// Bounds the addresses remembered from replies, since other peers decide how many names they send.
constexpr std::size_t kMaxLearned = 4096;
}  // namespace

/// The state of one iterative lookup: candidates by distance, who answered, who failed.
struct Kademlia::Lookup {
  KeyBits target;
  Message request;
  // Keyed by distance to the target, so plain iteration visits the nearest peer first.
  std::map<Distance, KadPeer> candidates;
  // Peers stay in this set even when a failure erases their candidate, so one named again by a
  // later reply isn't contacted twice.
  std::unordered_set<PeerId> asked;
  std::unordered_set<PeerId> answered;
  std::function<void(const PeerId& from, const Message& reply)> on_reply;
  std::chrono::steady_clock::time_point deadline;

  void offer(const KadPeer& p, const PeerId& local) {
    if (p.id == local) return;
    // try_emplace keeps the first entry for a peer; a later reply naming it with other addresses
    // doesn't change the candidate.
    candidates.try_emplace(distance(KeyBits::of_peer(p.id), target), p);
  }
  // Walks from the nearest outward and skips peers that haven't answered, so the result holds at
  // most kBucketSize peers in order of distance.
  std::vector<KadPeer> closest_answered() const {
    std::vector<KadPeer> out;
    for (const auto& [d, p] : candidates) {
      if (out.size() >= kBucketSize) break;
      if (answered.contains(p.id)) out.push_back(p);
    }
    return out;
  }
};

Kademlia::Kademlia(PeerId local, Config config, std::function<void(QueryProgress)> on_event)
    : local_(local), config_(config), on_event_(std::move(on_event)), table_(local), store_(local, config.limits) {}

std::vector<std::string> Kademlia::protocols() const { return {std::string(kKadProtocol)}; }

// Table addresses come first, then learned ones not already listed. Either source may be empty,
// and an unknown peer gives an empty list.
std::vector<Multiaddr> Kademlia::addresses_of(const PeerId& peer) const {
  std::vector<Multiaddr> out;
  if (const auto* e = table_.find(peer)) out = e->addrs;
  if (const auto it = learned_.find(peer); it != learned_.end())
    for (const auto& a : it->second)
      if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  return out;
}

Inserted Kademlia::add_address(const PeerId& peer, const Multiaddr& address) { return table_.add_address(peer, address); }

void Kademlia::learn(const KadPeer& peer) {
  // A peer named without addresses is ignored, so it can't wipe out addresses learned earlier.
  if (peer.id == local_ || peer.addrs.empty()) return;
  // Making room is needed just for a new peer. The entry dropped is whichever the container
  // iterates first, not the one least used.
  if (learned_.size() >= kMaxLearned && !learned_.contains(peer.id)) learned_.erase(learned_.begin());
  learned_[peer.id] = peer.addrs;
}

KadPeer Kademlia::self(const Swarm& swarm) const {
  KadPeer p{local_, swarm.listen_addresses(), ConnectionType::Connected};
  for (const auto& e : swarm.external_addresses())
    if (std::find(p.addrs.begin(), p.addrs.end(), e) == p.addrs.end()) p.addrs.push_back(e);
  return p;
}

void Kademlia::emit(QueryId id, QueryResult result, bool last) {
  if (on_event_) on_event_(QueryProgress{id, std::move(result), last});
}

std::vector<Multiaddr> Kademlia::reached_at(const Swarm& swarm, const ConnectionInfo& connection) {
  // The address we dialled reaches the peer. Where the peer dialled us, the address it came from
  // is most often a port it took for that one connection: the addresses it listens on stand in.
  if (connection.dialer) return {connection.remote_address};
  return swarm.known_addresses(connection.peer);
}

// Returns the reply to send, or nothing. serve reads an empty result as normal for AddProvider,
// which has no reply, and as a refusal that resets the stream for the other types.
std::optional<Message> Kademlia::answer(const Swarm& swarm, const ConnectionInfo& connection, Message request) {
  auto closer = [&](ByteView key) {
    std::vector<KadPeer> out;
    // One extra entry is requested because the asking peer may be among the nearest. It is
    // skipped, and a full kBucketSize can still remain.
    for (auto& e : table_.closest(KeyBits::of_key(key), kBucketSize + 1)) {
      if (e.peer == connection.peer || out.size() >= kBucketSize) continue;
      out.push_back(KadPeer{std::move(e.peer), std::move(e.addrs), ConnectionType::NotConnected});
    }
    return out;
  };
  Message reply;
  reply.type = request.type;
  reply.key = request.key;
  switch (request.type) {
    case MessageType::Ping: return reply;
    case MessageType::FindNode: reply.closer_peers = closer(request.key); return reply;
    case MessageType::GetProviders:
      reply.provider_peers = store_.providers(request.key);
      reply.closer_peers = closer(request.key);
      return reply;
    case MessageType::GetValue:
      // A missing or expired record leaves the field unset, and the closer peers tell the
      // requester where to look next.
      if (const auto* r = store_.get(request.key)) reply.record = *r;
      reply.closer_peers = closer(request.key);
      return reply;
    case MessageType::PutValue:
      // The record's key must equal the message key, otherwise a request for one key could store a
      // value under another.
      if (!request.record || request.record->key != request.key) return std::nullopt;
      if (!store_.put(*request.record)) return std::nullopt;
      // A successful store is confirmed by echoing the request.
      return request;
    case MessageType::AddProvider:
      // Only the sender may announce itself; other provider entries are ignored.
      for (auto& p : request.provider_peers) {
        if (p.id != connection.peer) continue;
        // Addresses the peer announced are kept as sent; the connection supplies some just when
        // there are none.
        if (p.addrs.empty()) p.addrs = reached_at(swarm, connection);
        (void)store_.add_provider(request.key, std::move(p));
      }
      return std::nullopt;
  }
  return std::nullopt;
}

void Kademlia::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string&,
                          std::unique_ptr<yamux::Stream> stream) {
  asio::co_spawn(swarm.executor(), serve(alive_, swarm.weak_from_this(), connection, std::move(stream)),
                 asio::detached);
}

// Handles requests on one stream in turn until it ends. The swarm is held weakly and locked per
// request, so a stream waiting for its next message doesn't keep the swarm alive.
asio::awaitable<void> Kademlia::serve(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> weak_swarm,
                                      ConnectionInfo connection, std::unique_ptr<yamux::Stream> stream) {
  for (;;) {
    auto bytes = co_await read_length_prefixed(*stream, kMaxMessageSize);
    if (!bytes) {
      if (bytes.error().kind != ErrorKind::Closed) stream->reset();
      co_return;
    }
    // The read may have suspended for a long time. This check must come before answer, which uses
    // the table and the store of this object.
    if (alive.expired()) co_return;
    auto request = decode_message(*bytes);
    if (!request) {
      stream->reset();
      co_return;
    }
    // Noted now because the request is moved into answer on the way to the place where the type is
    // needed.
    const bool is_add = request->type == MessageType::AddProvider;
    const auto swarm = weak_swarm.lock();
    if (!swarm) co_return;
    auto reply = answer(*swarm, connection, std::move(*request));
    if (!reply) {
      // The sender of an AddProvider expects no reply, so the stream stays open for further
      // messages.
      if (is_add) continue;
      stream->reset();
      co_return;
    }
    const Bytes out = encode(*reply);
    if (out.size() > kMaxMessageSize) {
      stream->reset();
      co_return;
    }
    if (!co_await write_length_prefixed(*stream, out)) co_return;
  }
}

// Sends one message and waits for one reply of the same type. It is called from lambdas that
// capture no this, so it must not depend on the object still existing.
asio::awaitable<Result<Message>> Kademlia::request(std::shared_ptr<Swarm> swarm, PeerId peer, Message message,
                                                  std::chrono::milliseconds timeout) {
  auto executor = co_await asio::this_coro::executor;
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> wanted{std::string(kKadProtocol)};
  auto opened = co_await swarm->open_stream(peer, wanted);
  if (!opened) co_return std::unexpected(opened.error());
  // Shared ownership lets the timer coroutine hold a weak reference: if the exchange ends first,
  // the timer finds no stream to reset.
  std::shared_ptr<yamux::Stream> stream(std::move(*opened));
  // The whole exchange shares one deadline; a silent peer has its stream reset.
  const auto left = timeout - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - started);
  // Time spent opening the stream counts: with a timeout of 10 s and 4 s used for opening, 6 s
  // remain. When nothing is left the wait is still 1 ms, never negative.
  auto timer = std::make_shared<asio::steady_timer>(executor, std::max(left, std::chrono::milliseconds(1)));
  // Tells a reset by the timer from a failure on the peer's side, since both surface as a failed
  // read or write.
  auto fired = std::make_shared<bool>(false);
  asio::co_spawn(
      executor,
      [timer, fired, weak = std::weak_ptr<yamux::Stream>(stream)]() -> asio::awaitable<void> {
        std::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // Cancelling the timer completes the wait with an error, which means the exchange finished
        // in time and the stream must be left alone.
        if (ec) co_return;
        if (auto s = weak.lock()) {
          *fired = true;
          s->reset();
        }
      },
      asio::detached);
  Result<Bytes> bytes = std::unexpected(make_error(ErrorKind::Closed, "no DHT reply"));
  const Bytes encoded = encode(message);
  if (auto written = co_await write_length_prefixed(*stream, encoded); written) {
    bytes = co_await read_length_prefixed(*stream, kMaxMessageSize);
  } else {
    bytes = std::unexpected(written.error());
  }
  timer->cancel();
  // Checked before the read result, so that the error caused by the reset is reported as a
  // timeout.
  if (*fired) co_return std::unexpected(make_error(ErrorKind::Timeout, "DHT request took too long"));
  if (!bytes) co_return std::unexpected(bytes.error());
  (void)co_await stream->close_write();
  auto reply = decode_message(*bytes);
  if (!reply) co_return std::unexpected(reply.error());
  if (reply->type != message.type) co_return std::unexpected(make_error(ErrorKind::Protocol, "DHT reply of another type"));
  co_return reply;
}

// Used for AddProvider, which gets no reply. Closing the write side tells the receiver that no
// more messages follow, and its read loop can end.
asio::awaitable<Result<void>> Kademlia::send_only(std::shared_ptr<Swarm> swarm, PeerId peer, Message message) {
  std::vector<std::string> wanted{std::string(kKadProtocol)};
  auto opened = co_await swarm->open_stream(peer, wanted);
  if (!opened) co_return std::unexpected(opened.error());
  const Bytes encoded = encode(message);
  if (auto written = co_await write_length_prefixed(**opened, encoded); !written)
    co_return std::unexpected(written.error());
  co_return co_await (*opened)->close_write();
}

// Asks up to alpha unasked peers among the k nearest candidates per round until the k nearest
// have all been asked. False when the deadline passed first.
asio::awaitable<bool> Kademlia::iterate(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, Lookup& lookup) {
  // Seeds the lookup from the routing table. With an empty table there are no candidates, the
  // first round is empty and the lookup finishes at once with true.
  for (const auto& e : table_.closest(lookup.target, kBucketSize)) lookup.offer(KadPeer{e.peer, e.addrs, {}}, local_);
  for (;;) {
    if (std::chrono::steady_clock::now() >= lookup.deadline) co_return false;
    std::vector<PeerId> round;
    std::size_t rank = 0;
    for (const auto& [d, p] : lookup.candidates) {
      // Peers already asked use up rank too, so the window stays at the nearest kBucketSize. With
      // alpha 3 and the two nearest asked, the round takes the third, fourth and fifth.
      if (rank++ >= kBucketSize || round.size() >= config_.alpha) break;
      if (!lookup.asked.contains(p.id)) round.push_back(p.id);
    }
    if (round.empty()) co_return true;
    struct Round {
      std::size_t pending = 0;
      platform::async::Signal done;
      std::vector<std::pair<PeerId, Result<Message>>> replies;
    };
    // Shared because requests may still finish after this coroutine has returned at the deadline;
    // they then write into state that their own copies keep alive.
    auto state = std::make_shared<Round>();
    state->pending = round.size();
    for (const auto& peer : round) {
      // Marked before the request starts, so whatever the outcome the peer isn't chosen in a later
      // round.
      lookup.asked.insert(peer);
      asio::co_spawn(
          swarm->executor(),
          [swarm, state, peer, message = lookup.request, timeout = config_.request_timeout]() -> asio::awaitable<void> {
            auto reply = co_await request(swarm, peer, message, timeout);
            state->replies.emplace_back(peer, std::move(reply));
            --state->pending;
            state->done.notify();
          },
          asio::detached);
    }
    // The lookup's deadline also cuts a round short.
    auto timer = std::make_shared<asio::steady_timer>(swarm->executor(), lookup.deadline);
    asio::co_spawn(
        swarm->executor(),
        [timer, state]() -> asio::awaitable<void> {
          std::error_code ec;
          co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
          // Notifying without lowering pending wakes the wait loop, which then sees the deadline
          // and stops.
          if (!ec) state->done.notify();
        },
        asio::detached);
    while (state->pending > 0 && std::chrono::steady_clock::now() < lookup.deadline) co_await state->done.wait();
    timer->cancel();
    // The alive check precedes the use of table_ below. Requests still pending mean the deadline
    // came first, and the replies that did arrive in this round aren't merged.
    if (alive.expired() || state->pending > 0) co_return false;
    for (auto& [peer, reply] : state->replies) {
      if (!reply) {
        // A failed peer leaves both the table and the candidates, so the next round's window
        // reaches one peer further out.
        table_.remove(peer);
        std::erase_if(lookup.candidates, [&](const auto& c) { return c.second.id == peer; });
        continue;
      }
      lookup.answered.insert(peer);
      // A peer that answered is a working server: it earns a place in the table.
      for (const auto& [d, c] : lookup.candidates)
        if (c.id == peer)
          for (const auto& a : c.addrs) table_.add_address(peer, a);
      for (const auto& p : reply->closer_peers) {
        learn(p);
        lookup.offer(p, local_);
      }
      // Runs after the closer peers are merged, and lets a query such as run_providers take
      // results while the lookup goes on.
      if (lookup.on_reply) lookup.on_reply(peer, *reply);
    }
  }
}

// Returns the id at once; the answer arrives later as an event with that id. The shared pointer
// keeps the swarm alive for the length of the query.
QueryId Kademlia::get_closest_peers(Swarm& swarm, const PeerId& target) {
  const QueryId id = next_query_++;
  asio::co_spawn(swarm.executor(), run_closest(alive_, swarm.shared_from_this(), id, target), asio::detached);
  return id;
}

asio::awaitable<void> Kademlia::run_closest(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, QueryId id,
                                            PeerId target) {
  // Lives in this coroutine's frame, which iterate refers to while it is awaited.
  Lookup lookup;
  lookup.target = KeyBits::of_peer(target);
  lookup.request = Message{MessageType::FindNode, 0, target.to_bytes(), std::nullopt, {}, {}};
  lookup.deadline = std::chrono::steady_clock::now() + config_.query_timeout;
  const bool finished = co_await iterate(alive, swarm, lookup);
  if (alive.expired()) co_return;
  if (finished) {
    emit(id, result::ClosestPeersOk{lookup.closest_answered()}, true);
  } else {
    emit(id, result::ClosestPeersTimeout{}, true);
  }
}

QueryId Kademlia::get_providers(Swarm& swarm, Bytes key) {
  const QueryId id = next_query_++;
  asio::co_spawn(swarm.executor(), run_providers(alive_, swarm.shared_from_this(), id, std::move(key)), asio::detached);
  return id;
}

// Reports providers as they are found, starting with those in the local store, and then emits one
// closing event that carries no peers.
asio::awaitable<void> Kademlia::run_providers(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm, QueryId id,
                                              Bytes key) {
  std::unordered_set<PeerId> seen;
  auto report = [&](const std::vector<KadPeer>& providers) {
    std::vector<PeerId> fresh;
    for (const auto& p : providers) {
      learn(p);
      // insert succeeds just for a new id, so a provider named by several peers is reported once
      // per query. If nothing is new, no event is sent.
      if (seen.insert(p.id).second) fresh.push_back(p.id);
    }
    if (!fresh.empty()) emit(id, result::FoundProviders{std::move(fresh)}, false);
  };
  report(store_.providers(key));
  Lookup lookup;
  lookup.target = KeyBits::of_key(key);
  lookup.request = Message{MessageType::GetProviders, 0, key, std::nullopt, {}, {}};
  lookup.deadline = std::chrono::steady_clock::now() + config_.query_timeout;
  lookup.on_reply = [&](const PeerId&, const Message& reply) { report(reply.provider_peers); };
  const bool finished = co_await iterate(alive, swarm, lookup);
  if (alive.expired()) co_return;
  if (finished) {
    emit(id, result::FinishedWithNoAdditionalRecord{}, true);
  } else {
    emit(id, result::ProvidersTimeout{}, true);
  }
}

Result<QueryId> Kademlia::start_providing(Swarm& swarm, Bytes key) {
  // The key is stored before an id is taken, so a refusal by the store returns an error with no
  // query started. run_providing also relies on finding the key there.
  if (auto ok = store_.add_provider(key, self(swarm)); !ok) return std::unexpected(ok.error());
  const QueryId id = next_query_++;
  asio::co_spawn(swarm.executor(), run_providing(alive_, swarm.weak_from_this(), id, std::move(key)), asio::detached);
  return id;
}

void Kademlia::stop_providing(ByteView key) { store_.remove_provider(key, local_); }

// Announces the key to the closest peers and repeats after each republish interval. It takes the
// swarm weakly, since this loop may run for as long as the node does.
asio::awaitable<void> Kademlia::run_providing(std::weak_ptr<bool> alive, std::weak_ptr<Swarm> weak_swarm, QueryId id,
                                              Bytes key) {
  bool first = true;
  for (;;) {
    auto swarm = weak_swarm.lock();
    if (!swarm || alive.expired()) co_return;
    const auto provided = store_.provided();
    // stop_providing just removes the key from the store; the loop notices here on its next pass
    // and ends.
    if (std::find(provided.begin(), provided.end(), key) == provided.end()) co_return;
    Lookup lookup;
    lookup.target = KeyBits::of_key(key);
    lookup.request = Message{MessageType::FindNode, 0, key, std::nullopt, {}, {}};
    lookup.deadline = std::chrono::steady_clock::now() + config_.query_timeout;
    const bool finished = co_await iterate(alive, swarm, lookup);
    if (alive.expired()) co_return;
    // Built after the lookup, so each round announces the addresses the swarm has at that moment.
    Message add{MessageType::AddProvider, 0, key, std::nullopt, {}, {self(*swarm)}};
    // Peers that answered before a timeout are still told, so a lookup cut short can announce to
    // some.
    for (const auto& p : lookup.closest_answered())
      asio::co_spawn(
          swarm->executor(),
          [swarm, peer = p.id, add]() -> asio::awaitable<void> { (void)co_await send_only(swarm, peer, add); },
          asio::detached);
    // The caller hears about the first announcement alone; later rounds are silent.
    if (first) {
      std::optional<Error> error;
      if (!finished) error = make_error(ErrorKind::Timeout, "closest-peers lookup for the announcement timed out");
      emit(id, result::StartProviding{error}, true);
      first = false;
    }
    asio::steady_timer timer(swarm->executor(), config_.republish_interval);
    // Released before the sleep, otherwise this loop would hold the swarm alive for the whole
    // interval.
    swarm.reset();
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}
}  // namespace platform::p2p
