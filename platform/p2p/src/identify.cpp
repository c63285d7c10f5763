/*
 * Tells peers who we are and learns the same about them: key, addresses, protocols and the address
 * each side sees the other at. A new connection starts ask, which reads the peer's message and
 * hands it to received; pushed messages arrive through take_push and end there too. In the other
 * direction answer and send_push write what ours builds. The coroutines can outlive this object,
 * so those that touch its members hold a weak reference to alive_ and test it after suspending.
 * busy_ counts unfinished asks per connection and decides keep_alive.
 */
#include "platform/p2p/identify.hpp"

#include <algorithm>
#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "platform/p2p/address_scope.hpp"
#include "platform/p2p/protobuf.hpp"
#include "platform/p2p/signed_envelope.hpp"
#include "platform/p2p/swarm.hpp"

namespace platform::p2p {
namespace {
constexpr std::size_t kMaxObserved = 8;
constexpr std::size_t kMaxAnnounced = 64;

// PeerRecord {1 peer_id, 2 seq, 3 addresses {1 multiaddr}} sealed in an envelope.
Bytes signed_peer_record(const Keypair& key, const std::vector<Multiaddr>& addresses) {
  protobuf::Writer record;
  record.bytes(1, PeerId::from_public_key(key.public_key()).to_bytes());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The time in microseconds serves as the sequence number, so a later record outranks an earlier
  // one as long as the clock does not go back.
  record.varint(2, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
  for (const auto& a : addresses) {
    protobuf::Writer info;
    info.bytes(1, a.to_bytes());
    record.bytes(3, info.data());
  }
  return encode(seal_envelope(key, kPeerRecordDomain, kPeerRecordType, record.data()));
}

// A connection we dialled from a port we do not listen on (a fresh one, as reachability dial-backs
// use): what the peer saw of it is no address anyone can reach us at.
bool seen_from_listening_port(const Swarm& swarm, const ConnectionInfo& connection) {
  // The port test concerns direct connections we dialled; inbound and relayed ones pass.
  if (!connection.dialer || connection.relayed()) return true;
  const auto port = tcp_port(connection.local_address);
  if (!port) return true;
  const auto listening = swarm.listen_addresses();
  // Without a listener, no port of ours does better.
  if (listening.empty()) return true;
  // Listening on 4001, a connection dialled from 4001 passes, while one dialled from 50000 fails
  // and the address the peer saw is not kept.
  return std::any_of(listening.begin(), listening.end(), [&](const Multiaddr& a) { return tcp_port(a) == port; });
}

std::expected<PublicKey, Error> known_key(const PeerId& peer) {
  // Some peer ids embed the public key itself; for one that holds just a hash there is nothing to
  // recover.
  if (auto key = peer.public_key()) return *key;
  return std::unexpected(make_error(ErrorKind::Protocol, "identify without a public key"));
}
}  // namespace

Identify::Identify(IdentifyConfig config, std::function<void(IdentifyEvent)> on_event)
    : config_(std::move(config)), on_event_(std::move(on_event)) {}

std::vector<std::string> Identify::protocols() const {
  return {std::string(kIdentifyProtocol), std::string(kIdentifyPushProtocol)};
}

// Builds the message for one particular connection, as both the address selection and the observed
// address depend on its remote end.
IdentifyMessage Identify::ours(const Swarm& swarm, const ConnectionInfo& connection) const {
  IdentifyMessage m;
  m.public_key = swarm.identity().public_key().to_protobuf();
  auto addresses = swarm.listen_addresses();
  for (const auto& e : swarm.external_addresses())
    if (std::find(addresses.begin(), addresses.end(), e) == addresses.end()) addresses.push_back(e);
  // Has to come before both uses below, so that the plain list and the signed record carry the
  // same filtered addresses.
  addresses = shareable_with(connection.remote_address, std::move(addresses));
  for (const auto& a : addresses) m.listen_addrs.push_back(a.to_bytes());
  m.protocols = swarm.protocols();
  m.observed_addr = connection.remote_address.to_bytes();
  m.protocol_version = config_.protocol_version;
  m.agent_version = config_.agent_version;
  m.signed_peer_record = signed_peer_record(swarm.identity(), addresses);
  return m;
}

void Identify::on_established(Swarm& swarm, const ConnectionInfo& connection) {
  // Counted before the coroutine is spawned, so keep_alive is already true by the time this
  // returns. ask takes the count down again.
  ++busy_[connection.id];
  asio::co_spawn(swarm.executor(), ask(alive_, swarm.shared_from_this(), connection), asio::detached);
}

void Identify::on_closed(Swarm&, const ConnectionInfo& connection) {
  // May happen while ask is still suspended, which is why ask looks the entry up again and does
  // not assume it exists.
  busy_.erase(connection.id);
}

bool Identify::keep_alive(const ConnectionInfo& connection) const {
  const auto it = busy_.find(connection.id);
  return it != busy_.end() && it->second > 0;
}

std::vector<Multiaddr> Identify::addresses_of(const PeerId& peer) const {
  const auto it = addresses_.find(peer);
  return it == addresses_.end() ? std::vector<Multiaddr>{} : it->second;
}

std::vector<std::string> Identify::protocols_of(const PeerId& peer) const {
  const auto it = protocols_.find(peer);
  return it == protocols_.end() ? std::vector<std::string>{} : it->second;
}

void Identify::on_inbound(Swarm& swarm, const ConnectionInfo& connection, const std::string& protocol,
                          std::unique_ptr<yamux::Stream> stream) {
  if (protocol == kIdentifyProtocol) {
    // The message is built here, while this object and the swarm are at hand; answer then works
    // from its arguments alone and needs no alive check.
    asio::co_spawn(swarm.executor(), answer(std::move(stream), ours(swarm, connection)), asio::detached);
  } else {
    asio::co_spawn(swarm.executor(),
                   take_push(alive_, std::move(stream), connection, seen_from_listening_port(swarm, connection)),
                   asio::detached);
  }
}

void Identify::push(Swarm& swarm) {
  // Starts one independent coroutine per connection, so a slow or failing peer does not hold up
  // the others.
  for (const auto& c : swarm.connections())
    asio::co_spawn(swarm.executor(), send_push(alive_, swarm.shared_from_this(), c), asio::detached);
}

// Common end of ask and take_push. Nothing is stored until the message decodes and its key matches
// the peer, so a failed message leaves earlier data in place and yields just an error event.
void Identify::received(ConnectionId connection, const PeerId& peer, ByteView bytes, bool keep_observed) {
  auto message = decode_identify(bytes);
  auto fail = [&](Error e) {
    if (on_event_) on_event_(identify_event::Error{peer, std::move(e)});
  };
  if (!message) return fail(message.error());
  // The key is optional: the secure channel has already authenticated the one the peer id holds.
  auto key = message->public_key ? PublicKey::from_protobuf(*message->public_key) : known_key(peer);
  if (!key) return fail(key.error());
  // Ties the claimed key to the authenticated peer; without it, a peer could present someone
  // else's key as its own.
  if (PeerId::from_public_key(*key) != peer) return fail(make_error(ErrorKind::PeerMismatch, "identify key of another peer"));
  IdentifyInfo info;
  info.public_key = *key;
  for (const auto& raw : *&message->listen_addrs) {
    // Limits the addresses that parsed; entries that do not parse are skipped and do not count
    // towards it.
    if (info.listen_addrs.size() >= kMaxAnnounced) break;
    if (auto a = Multiaddr::from_bytes(raw)) info.listen_addrs.push_back(std::move(*a));
  }
  info.protocols = std::move(message->protocols);
  if (message->observed_addr)
    if (auto a = Multiaddr::from_bytes(*message->observed_addr)) info.observed_addr = std::move(*a);
  info.protocol_version = message->protocol_version.value_or("");
  info.agent_version = message->agent_version.value_or("");
  // Replaces what was known of the peer and does not merge, so a push that omits an address
  // removes it. The copies must be taken before info is moved into the event.
  addresses_[peer] = info.listen_addrs;
  protocols_[peer] = info.protocols;
  if (info.observed_addr && keep_observed) {
    // Keeps the newest observation first without duplicates: seeing B again turns A, B into B, A.
    // Beyond kMaxObserved entries the oldest drops off the end.
    std::erase(observed_, *info.observed_addr);
    observed_.insert(observed_.begin(), *info.observed_addr);
    if (observed_.size() > kMaxObserved) observed_.pop_back();
  }
  if (on_event_) on_event_(identify_event::Received{connection, peer, std::move(info)});
}

asio::awaitable<void> Identify::ask(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                    ConnectionInfo connection) {
  const std::vector<std::string> wanted{std::string(kIdentifyProtocol)};
  auto stream = co_await swarm->open_stream_on(connection.id, wanted);
  Result<Bytes> message = std::unexpected(make_error(ErrorKind::Closed, "no identify stream"));
  if (stream) {
    message = co_await read_length_prefixed(**stream, kMaxIdentifySize);
  } else {
    message = std::unexpected(stream.error());
  }
  // The waits above may have outlasted this object, so no member may be touched before this test.
  // The swarm is held by a shared pointer and stays valid regardless.
  if (alive.expired()) co_return;
  // Taken down on failure as well as success, or a failed ask would keep the connection alive
  // until it closed. The entry is gone if the connection closed meanwhile.
  if (auto it = busy_.find(connection.id); it != busy_.end()) --it->second;
  if (message) {
    received(connection.id, connection.peer, *message, seen_from_listening_port(*swarm, connection));
  } else if (on_event_) {
    on_event_(identify_event::Error{connection.peer, message.error()});
  }
  // Comes after the count has dropped, so that keep_alive already gives the new answer.
  swarm->refresh_keep_alive(connection.id);
}

asio::awaitable<void> Identify::answer(std::unique_ptr<yamux::Stream> stream, IdentifyMessage message) {
  const Bytes bytes = encode(message);
  const auto written = co_await write_length_prefixed(*stream, bytes);
  // Closing our write side tells the peer the message is complete; after a failed write there is
  // nothing to finish.
  if (written) (void)co_await stream->close_write();
}

asio::awaitable<void> Identify::take_push(std::weak_ptr<bool> alive, std::unique_ptr<yamux::Stream> stream,
                                          ConnectionInfo connection, bool keep_observed) {
  auto message = co_await read_length_prefixed(*stream, kMaxIdentifySize);
  // A push that cannot be read is dropped without an event, unlike a failed ask.
  if (alive.expired() || !message) co_return;
  received(connection.id, connection.peer, *message, keep_observed);
}

asio::awaitable<void> Identify::send_push(std::weak_ptr<bool> alive, std::shared_ptr<Swarm> swarm,
                                          ConnectionInfo connection) {
  const std::vector<std::string> wanted{std::string(kIdentifyPushProtocol)};
  auto stream = co_await swarm->open_stream_on(connection.id, wanted);
  // Tested before ours, which reads this object's configuration.
  if (!stream || alive.expired()) co_return;
  // Built once the stream is open, so it carries the addresses and protocols of this moment and
  // not of the call to push.
  const Bytes bytes = encode(ours(*swarm, connection));
  const auto written = co_await write_length_prefixed(**stream, bytes);
  if (written) (void)co_await (*stream)->close_write();
}
}  // namespace platform::p2p
