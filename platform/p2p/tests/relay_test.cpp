/*
 * Exercises the relay server and client between live nodes over loopback TCP, then tests the
 * message codecs, address splitting and rate limiter on their own. The usual cast is a relay R, a
 * target T that holds a reservation at R, and a dialler A. Some tests use the ordinary listen and
 * connect calls, others write single HOP or STOP messages on raw streams to see the exact status
 * that comes back. Each node's callbacks append to event lists, which the tests poll, count and
 * inspect; nodes, callbacks and test bodies share one strand, so the lists need no lock.
 */
#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/relay_client.hpp"
#include "platform/p2p/relay_server.hpp"
#include "platform/p2p/signed_envelope.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "platform/p2p/varint.hpp"

namespace {
using namespace platform::p2p;
using namespace platform::p2p::relay;
using p2p_test::eventually;
using p2p_test::pause;
using p2p_test::Runtime;
using namespace std::chrono_literals;

constexpr std::string_view kSesion = "/tolvane/sesion/2.0.0";

/// A node with plain streams, the relay server and the relay client. Used on `strand`.
struct RelayNode {
  // Declaration order matters: the swarm holds pointers to the three behaviours, and the callbacks
  // write into the lists. Destruction runs in reverse, so the swarm pointer goes first and the
  // lists outlive the server and client that report into them.
  StreamBehaviour streams;
  std::vector<SwarmEvent> events;
  // Reports from this node's relay server. `used` below holds those of its relay client, so an R
  // shows up mainly here, while T and A leave their traces in `used`.
  std::vector<ServerEvent> served;
  std::vector<ClientEvent> used;
  RelayServer server;
  RelayClient client;
  std::shared_ptr<Swarm> swarm;

  // `config` sets the limits this node applies as a relay, `swarm_config` its connection handling.
  // The callbacks capture `this`, so a node must stay at one address; the tests hold it in a
  // unique_ptr.
  explicit RelayNode(const asio::any_io_executor& strand, ServerConfig config = {}, SwarmConfig swarm_config = {})
      : server(config, [this](ServerEvent e) { served.push_back(std::move(e)); }),
        client(ClientConfig{}, [this](ClientEvent e) { used.push_back(std::move(e)); }) {
    swarm = Swarm::create(strand, Keypair::generate(), swarm_config, {&streams, &server, &client},
                          [this](SwarmEvent e) { events.push_back(std::move(e)); });
    streams.attach(swarm);
  }
  // Runs before any member is destroyed, so the swarm winds down while its behaviours and the
  // event lists still exist.
  ~RelayNode() { swarm->shutdown(); }

  const PeerId& id() const { return swarm->local_peer_id(); }
  // Port 0 makes the system choose a free port, so the usable address is known only after
  // listening. It is returned with this node's peer id attached, ready to be dialled or extended
  // into a circuit address.
  Multiaddr listen() {
    EXPECT_TRUE(swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    return swarm->listen_addresses().at(0).with_peer(id());
  }
  // Works on any of the three event lists, since it asks only which alternative each variant
  // holds. E is named by the caller and V is deduced.
  template <typename E, typename V>
  static std::size_t count(const V& list) {
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](const auto& e) { return std::holds_alternative<E>(e); }));
  }
  // Searches from the back, so the newest match wins, and returns nullptr if there is none. The
  // pointer leads into the vector and dangles once a later event makes it reallocate, so read it
  // before the next co_await.
  template <typename E, typename V>
  static const E* last(const V& list) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if (const auto* hit = std::get_if<E>(&*it)) return hit;
    return nullptr;
  }
  // Leaves out direct connections. A size of 1 therefore means one circuit, even when the node
  // also has its direct connection to the relay.
  std::vector<ConnectionInfo> relayed() const {
    std::vector<ConnectionInfo> out;
    for (const auto& c : swarm->connections())
      if (c.relayed()) out.push_back(c);
    return out;
  }
};

/// ASSERT for coroutine bodies (gtest's ASSERT returns, a coroutine must co_return).
#define CO_ASSERT(cond)                              \
  if (!(cond)) {                                     \
    ADD_FAILURE() << "assertion failed: " << #cond; \
    co_return;                                       \
  }

/// Takes STOP streams and never answers them.
struct SilentTarget final : NetworkBehaviour {
  // Owning the streams keeps them alive and unanswered, so the relay faces an open stream on which
  // nothing arrives. Letting the pointer go in on_inbound would destroy the stream at once.
  std::vector<std::unique_ptr<yamux::Stream>> held;
  std::vector<std::string> protocols() const override { return {std::string(kStopProtocol)}; }
  void on_inbound(Swarm&, const ConnectionInfo&, const std::string&, std::unique_ptr<yamux::Stream> s) override {
    held.push_back(std::move(s));
  }
};

Multiaddr circuit(const Multiaddr& relay) { return relay.with(Component{Proto::P2pCircuit, {}}); }

// Without `peer` the field stays unset, which is right for Reserve and is also how the tests build
// a Connect that lacks its target.
HopMessage hop(HopMessage::Type type, std::optional<PeerId> peer = std::nullopt) {
  HopMessage m;
  m.type = type;
  if (peer) m.peer = Peer{*peer, {}};
  return m;
}

/// Sends raw bytes as one framed message and reads the framed answer.
asio::awaitable<Result<Bytes>> ask(yamux::Stream& s, Bytes body) {
  // A failed write is returned as the error and nothing is read. The bound on the answer applies
  // to its length prefix, so an oversized reply is an error too.
  if (auto ok = co_await write_length_prefixed(s, body); !ok) co_return std::unexpected(ok.error());
  co_return co_await read_length_prefixed(s, kMaxMessageSize);
}

// Folds a stream error, an undecodable reply and a reply that is not a Status message into
// nullopt. Comparing the result with an expected status then simply fails, without a separate
// check at each call.
asio::awaitable<std::optional<Status>> hop_answer(yamux::Stream& s, Bytes body) {
  auto bytes = co_await ask(s, body);
  if (!bytes) co_return std::nullopt;
  auto m = decode_hop(*bytes);
  if (!m || m->type != HopMessage::Type::Status) co_return std::nullopt;
  co_return m->status;
}

class RelayTest : public ::testing::Test {
 protected:
  // The strand is made from this runtime, so the runtime has to be declared before it.
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unique_ptr<RelayNode> r, t, a;
  Multiaddr r_addr;

  void run(std::function<asio::awaitable<void>()> task) { rt.run_on(strand, std::move(task), std::chrono::seconds(40)); }
  // The nodes are destroyed on the strand because their destructors shut the swarms down. The
  // relay goes last, after the nodes that depend on it. Tests that never built one of the three
  // reset an empty pointer, which does nothing.
  void TearDown() override {
    run([&]() -> asio::awaitable<void> {
      a.reset();
      t.reset();
      r.reset();
      co_return;
    });
  }

  /// Builds relay R, target T reserved at R, and dialler A.
  asio::awaitable<bool> three_nodes(ServerConfig config = {}) {
    // Only R gets the caller's limits; T and A run with defaults. T listens on nothing but the
    // circuit, so its first NewListenAddr can only mean that R granted the reservation. The result
    // is false if listening is refused or that event does not come in time.
    r = std::make_unique<RelayNode>(strand, config);
    t = std::make_unique<RelayNode>(strand);
    a = std::make_unique<RelayNode>(strand);
    r_addr = r->listen();
    (void)a->listen();
    if (!t->swarm->listen(circuit(r_addr))) co_return false;
    co_return co_await eventually([&] { return RelayNode::count<swarm_event::NewListenAddr>(t->events) > 0; });
  }
  // The address is taken by value so that it lives in the coroutine frame while the dial is
  // suspended.
  static asio::awaitable<Result<ConnectionId>> dial(RelayNode& from, Multiaddr address) {
    DialOptions options;
    co_return co_await from.swarm->connect(std::move(address), options);
  }
  Multiaddr t_circuit() const { return circuit(r_addr).with_peer(t->id()); }

  /// A raw stream from A to R for `protocol` on A's direct connection.
  asio::awaitable<std::unique_ptr<yamux::Stream>> raw_stream(RelayNode& from, const PeerId& to, std::string_view protocol) {
    // Both the list and the protocol name are copied into the coroutine frame, so they last
    // through the suspension. A failure comes back as nullptr, which callers check before using
    // the stream.
    std::vector<std::string> wanted{std::string(protocol)};
    auto s = co_await from.swarm->open_stream(to, wanted);
    if (!s) co_return nullptr;
    co_return std::move(*s);
  }
};

TEST_F(RelayTest, a_dial_through_the_relay_carries_a_session_frame_both_ways_with_fin) {
  run([&]() -> asio::awaitable<void> {
    const bool built = co_await three_nodes();
    CO_ASSERT(built);
    const auto* listening = RelayNode::last<swarm_event::NewListenAddr>(t->events);
    // T announces the circuit through R without its own peer id; t_circuit() adds that for
    // dialling.
    EXPECT_EQ(listening->address, circuit(r_addr));
    EXPECT_EQ(RelayNode::count<client_event::ReservationAccepted>(t->used), 1u);
    EXPECT_EQ(RelayNode::count<server_event::ReservationAccepted>(r->served), 1u);

    auto incoming = co_await t->streams.control().accept(std::string(kSesion));
    CO_ASSERT(incoming.has_value());
    auto connected = co_await dial(*a, t_circuit());
    CO_ASSERT(connected.has_value());
    // A's side can be checked at once because connect has finished there. T may complete its side
    // a moment later, so below it is polled.
    CO_ASSERT(a->relayed().size() == 1u);
    EXPECT_EQ(a->relayed()[0].peer, t->id());
    EXPECT_EQ(a->relayed()[0].remote_address, circuit(r_addr));
    {
      const bool seen = co_await eventually([&] { return t->relayed().size() == 1; });
      EXPECT_TRUE(seen);
    }
    // The EXPECT above does not stop the test, and the next lines index element 0.
    if (t->relayed().empty()) co_return;
    EXPECT_EQ(t->relayed()[0].peer, a->id());
    EXPECT_FALSE(t->relayed()[0].dialer);

    const Bytes frame = {0, 0, 0, 5, 'h', 'o', 'l', 'a', '!'};
    auto out = co_await a->streams.control().open_stream(t->id(), std::string(kSesion));
    CO_ASSERT(out.has_value());
    auto written = co_await (*out)->write_all(frame);
    EXPECT_TRUE(written.has_value());
    // This ends only A's sending direction: the same stream is read further down for T's reply.
    auto closed = co_await (*out)->close();
    EXPECT_TRUE(closed.has_value());

    auto in = co_await incoming->receive();
    CO_ASSERT(in.has_value());
    EXPECT_EQ(in->peer, a->id());
    Bytes got(frame.size());
    auto read = co_await in->stream->read_exact(got);
    EXPECT_TRUE(read.has_value());
    EXPECT_EQ(got, frame);
    std::array<std::uint8_t, 1> more{};
    // A one-byte read past the frame has to fail with Closed. That rules out extra bytes and also
    // a reset, so the finish really travelled through the relay. A makes the same check on the
    // reply.
    auto end = co_await in->stream->read_some(more);
    CO_ASSERT(!(end.has_value()));
    EXPECT_EQ(end.error().kind, ErrorKind::Closed);
    // T writes after it has seen A's end of stream, which proves that closing one direction leaves
    // the other usable across the circuit.
    auto answered = co_await in->stream->write_all(frame);
    EXPECT_TRUE(answered.has_value());
    auto done = co_await in->stream->close();
    EXPECT_TRUE(done.has_value());

    Bytes back(frame.size());
    auto reply = co_await (*out)->read_exact(back);
    EXPECT_TRUE(reply.has_value());
    EXPECT_EQ(back, frame);
    auto fin = co_await (*out)->read_some(more);
    CO_ASSERT(!(fin.has_value()));
    EXPECT_EQ(fin.error().kind, ErrorKind::Closed);

    EXPECT_EQ(RelayNode::count<server_event::CircuitOpened>(r->served), 1u);
    // Both ends learn the circuit's limits.
    const Limit announced{120u, 128u * 1024u};
    const auto* outbound = RelayNode::last<client_event::OutboundCircuitEstablished>(a->used);
    CO_ASSERT(outbound != nullptr);
    EXPECT_EQ(outbound->relay, r->id());
    EXPECT_EQ(outbound->limit, announced);
    const auto* inbound = RelayNode::last<client_event::InboundCircuitEstablished>(t->used);
    CO_ASSERT(inbound != nullptr);
    EXPECT_EQ(inbound->source, a->id());
    EXPECT_EQ(inbound->limit, announced);
  });
}

TEST_F(RelayTest, the_reservation_carries_a_voucher_signed_by_the_relay_and_the_circuit_limit) {
  run([&]() -> asio::awaitable<void> {
    // The relay client is bypassed here: A sends Reserve by hand on a HOP stream so that the raw
    // reply, with its voucher and limit, can be taken apart.
    r = std::make_unique<RelayNode>(strand);
    a = std::make_unique<RelayNode>(strand);
    r_addr = r->listen();
    auto connected = co_await dial(*a, r_addr);
    CO_ASSERT(connected.has_value());
    auto s = co_await raw_stream(*a, r->id(), kHopProtocol);
    CO_ASSERT(s != nullptr);
    auto bytes = co_await ask(*s, encode(hop(HopMessage::Type::Reserve)));
    CO_ASSERT(bytes.has_value());
    auto m = decode_hop(*bytes);
    CO_ASSERT(m.has_value());
    EXPECT_EQ(m->status, Status::Ok);
    CO_ASSERT(m->reservation && m->reservation->voucher);
    EXPECT_EQ(m->reservation->addrs, std::vector<Multiaddr>{r_addr});
    // The second number is 128 * 1024 = 131072 bytes, the default that the data limit test runs
    // into.
    EXPECT_EQ(m->limit, (Limit{120u, 128u * 1024u}));
    auto envelope = decode_envelope(*m->reservation->voucher);
    CO_ASSERT(envelope.has_value());
    // Opening the envelope with the voucher's domain and type yields the key that signed it.
    // Deriving a peer id from that key and comparing it with R's ties the voucher to the relay,
    // independently of the relay id written inside it.
    auto signer = open_envelope(*envelope, kVoucherDomain, kVoucherType);
    CO_ASSERT(signer.has_value());
    EXPECT_EQ(PeerId::from_public_key(*signer), r->id());
    auto voucher = decode_voucher(envelope->payload);
    CO_ASSERT(voucher.has_value());
    EXPECT_EQ(voucher->relay, r->id());
    EXPECT_EQ(voucher->peer, a->id());
    EXPECT_EQ(voucher->expiration, m->reservation->expire);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The default reservation lasts 3600 seconds. The margin of 5 covers the time between R's
    // clock reading and this one, and rounding to whole seconds.
    EXPECT_NEAR(static_cast<double>(m->reservation->expire), static_cast<double>(now.count() + 3600), 5.0);
    EXPECT_EQ(r->server.reservation_count(), 1u);
  });
}

TEST_F(RelayTest, bad_hop_requests_are_answered_with_their_status) {
  run([&]() -> asio::awaitable<void> {
    const bool built = co_await three_nodes();
    CO_ASSERT(built);
    auto connected = co_await dial(*a, r_addr);
    CO_ASSERT(connected.has_value());
    // A freshly made key that belongs to no node, so R cannot have a reservation for it.
    const auto stranger = PeerId::from_public_key(Keypair::generate().public_key());
    struct Case {
      const char* name;
      Bytes body;
      Status expected;
    };
    // MalformedMessage covers bytes that do not decode and requests that lack a needed part, such
    // as a Connect without a peer. UnexpectedMessage is for a well-formed message that is not a
    // request.
    const std::vector<Case> cases{
        {"garbage", {0xff, 0xff, 0xff}, Status::MalformedMessage},
        {"no type", {}, Status::MalformedMessage},
        {"unknown type", {0x08, 0x07}, Status::MalformedMessage},
        {"status as a request", encode(hop(HopMessage::Type::Status)), Status::UnexpectedMessage},
        {"connect without a peer", encode(hop(HopMessage::Type::Connect)), Status::MalformedMessage},
        {"connect to a peer without a reservation", encode(hop(HopMessage::Type::Connect, stranger)),
         Status::NoReservation},
    };
    for (const auto& c : cases) {
      // Every case gets its own stream, so an earlier refusal cannot influence the next answer.
      auto s = co_await raw_stream(*a, r->id(), kHopProtocol);
      CO_ASSERT(s != nullptr);
      auto status = co_await hop_answer(*s, c.body);
      EXPECT_EQ(status, c.expected) << c.name;
    }
    // A length over the bound is not read at all: the stream is reset.
    auto s = co_await raw_stream(*a, r->id(), kHopProtocol);
    CO_ASSERT(s != nullptr);
    const Bytes too_long = varint::encoded(kMaxMessageSize + 1);
    // Only the length goes out, one above the bound, with no body behind it. A server that tried
    // to read the body would leave the next read waiting, whereas the expected outcome is an
    // immediate Reset.
    auto written = co_await s->write_all(too_long);
    EXPECT_TRUE(written.has_value());
    std::array<std::uint8_t, 1> one{};
    auto end = co_await s->read_some(one);
    CO_ASSERT(!(end.has_value()));
    EXPECT_EQ(end.error().kind, ErrorKind::Reset);
    EXPECT_EQ(r->server.circuit_count(), 0u);
  });
}

TEST_F(RelayTest, inbound_stop_is_refused_without_a_reservation_and_bad_stop_messages_get_their_status) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<RelayNode>(strand);
    t = std::make_unique<RelayNode>(strand);
    const auto t_addr = t->listen();
    auto connected = co_await dial(*a, t_addr);
    CO_ASSERT(connected.has_value());
    // A plays the relay here and offers T a circuit over their direct connection. The offer is
    // complete, so its refusal comes from T never having reserved at A.
    StopMessage offer;
    offer.type = StopMessage::Type::Connect;
    offer.peer = Peer{a->id(), {}};
    StopMessage status;
    status.type = StopMessage::Type::Status;
    status.status = Status::Ok;
    StopMessage anonymous;
    anonymous.type = StopMessage::Type::Connect;
    struct Case {
      const char* name;
      Bytes body;
      Status expected;
    };
    const std::vector<Case> cases{
        {"connect without a reservation", encode(offer), Status::NoReservation},
        {"garbage", {0x0a, 0x05, 0x01}, Status::MalformedMessage},
        {"connect without a peer", encode(anonymous), Status::MalformedMessage},
        {"status as a request", encode(status), Status::UnexpectedMessage},
    };
    for (const auto& c : cases) {
      auto s = co_await raw_stream(*a, t->id(), kStopProtocol);
      CO_ASSERT(s != nullptr);
      auto bytes = co_await ask(*s, c.body);
      // A refusal is still an answer: even for garbage, T must send a decodable Status message and
      // not just drop the stream.
      CO_ASSERT(bytes.has_value());
      auto m = decode_stop(*bytes);
      CO_ASSERT(m.has_value());
      EXPECT_EQ(m->type, StopMessage::Type::Status) << c.name;
      EXPECT_EQ(m->status, c.expected) << c.name;
    }
    EXPECT_TRUE(t->relayed().empty());
  });
}

TEST_F(RelayTest, reservations_hold_under_a_flood_per_peer_and_per_rate) {
  run([&]() -> asio::awaitable<void> {
    ServerConfig config;
    // Ten per two minutes refills at one every 12 seconds, so a run that stays shorter than that
    // sees a fixed budget of ten.
    config.reservations_per_peer = RateLimit{10, std::chrono::minutes(2)};
    r = std::make_unique<RelayNode>(strand, config);
    a = std::make_unique<RelayNode>(strand);
    r_addr = r->listen();
    // Five connections of one peer: the fifth reservation is over the per-peer limit.
    std::vector<ConnectionId> connections;
    for (int i = 0; i < 5; ++i) {
      DialOptions fresh;
      // A TCP connection is identified by both addresses and both ports, so five connections to
      // the same listener need five different local ports.
      fresh.reuse_port = false;
      auto c = co_await a->swarm->connect(r_addr, fresh);
      CO_ASSERT(c.has_value());
      connections.push_back(*c);
    }
    std::vector<std::optional<Status>> answers;
    const std::vector<std::string> wanted{std::string(kHopProtocol)};
    for (const auto id : connections) {
      // A reservation belongs to the connection it was asked on, so the stream is opened on a
      // given connection and not just to the peer.
      auto s = co_await a->swarm->open_stream_on(id, wanted);
      CO_ASSERT(s.has_value());
      auto status = co_await hop_answer(**s, encode(hop(HopMessage::Type::Reserve)));
      answers.push_back(status);
    }
    EXPECT_EQ(answers, (std::vector<std::optional<Status>>{Status::Ok, Status::Ok, Status::Ok, Status::Ok,
                                                           Status::ResourceLimitExceeded}));
    EXPECT_EQ(r->server.reservation_count(), 4u);
    // Renewals on one connection: the peer's rate allows ten in all, the rest are refused.
    int ok = 0;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
      auto s = co_await a->swarm->open_stream_on(connections[0], wanted);
      CO_ASSERT(s.has_value());
      auto status = co_await hop_answer(**s, encode(hop(HopMessage::Type::Reserve)));
      if (status == Status::Ok) ++ok;
      if (status == Status::ResourceLimitExceeded) ++refused;
    }
    // The first loop spent five of the ten tokens, the refused fifth request included. That leaves
    // 5 renewals granted and 15 refused out of 20. The count stays at 4 because a renewal replaces
    // the connection's reservation, and the denials add up to 1 + 15 = 16.
    EXPECT_EQ(ok, 5);
    EXPECT_EQ(refused, 15);
    EXPECT_EQ(r->server.reservation_count(), 4u);
    EXPECT_EQ(RelayNode::count<server_event::ReservationDenied>(r->served), 16u);
    // The reservations keep their connections open; losing a connection loses its reservation.
    const auto held = r->swarm->connections();
    // Four of the five connections hold a reservation, so the server wants to keep exactly those.
    EXPECT_EQ(std::count_if(held.begin(), held.end(), [&](const ConnectionInfo& c) { return r->server.keep_alive(c); }), 4);
    // Disconnecting by peer id closes all of A's connections to R, so the count must fall from 4
    // to 0.
    a->swarm->disconnect(r->id());
    const bool gone = co_await eventually([&] { return r->server.reservation_count() == 0; });
    EXPECT_TRUE(gone);
  });
}

TEST_F(RelayTest, reservations_from_one_ip_are_rate_limited_across_peers) {
  run([&]() -> asio::awaitable<void> {
    ServerConfig config;
    // Three per minute refills one token every 20 seconds, which is long compared with four quick
    // requests.
    config.reservations_per_ip = RateLimit{3, std::chrono::minutes(1)};
    r = std::make_unique<RelayNode>(strand, config);
    a = std::make_unique<RelayNode>(strand);
    t = std::make_unique<RelayNode>(strand);
    r_addr = r->listen();
    std::vector<std::optional<Status>> answers;
    const std::vector<std::string> wanted{std::string(kHopProtocol)};
    // Two requests per node stay below the four reservations that one peer may hold, so the
    // refusal of the fourth request can come only from the limit on the shared address.
    for (auto* node : {a.get(), a.get(), t.get(), t.get()}) {
      DialOptions fresh;
      fresh.reuse_port = false;
      auto c = co_await node->swarm->connect(r_addr, fresh);
      CO_ASSERT(c.has_value());
      auto s = co_await node->swarm->open_stream_on(*c, wanted);
      CO_ASSERT(s.has_value());
      auto status = co_await hop_answer(**s, encode(hop(HopMessage::Type::Reserve)));
      answers.push_back(status);
    }
    // All four come from 127.0.0.1: the second peer gets one reservation before the address is spent.
    EXPECT_EQ(answers, (std::vector<std::optional<Status>>{Status::Ok, Status::Ok, Status::Ok,
                                                           Status::ResourceLimitExceeded}));
    EXPECT_EQ(r->server.reservation_count(), 3u);
  });
}

TEST_F(RelayTest, circuits_per_peer_are_limited_under_a_flood) {
  run([&]() -> asio::awaitable<void> {
    const bool built = co_await three_nodes();
    CO_ASSERT(built);
    auto connected = co_await dial(*a, r_addr);
    CO_ASSERT(connected.has_value());
    // Circuits that never start their handshake stay open until the test ends.
    std::vector<std::unique_ptr<yamux::Stream>> held;
    std::vector<std::optional<Status>> answers;
    for (int i = 0; i < 6; ++i) {
      auto s = co_await raw_stream(*a, r->id(), kHopProtocol);
      CO_ASSERT(s != nullptr);
      // After an Ok the stream itself becomes the circuit. Nothing more is sent on it, so it
      // occupies a place without ever becoming a connection.
      auto status = co_await hop_answer(*s, encode(hop(HopMessage::Type::Connect, t->id())));
      answers.push_back(status);
      // Dropping the stream here would end its circuit and give its place to the next attempt, and
      // the limit of four would never be reached.
      held.push_back(std::move(s));
    }
    EXPECT_EQ(answers, (std::vector<std::optional<Status>>{Status::Ok, Status::Ok, Status::Ok, Status::Ok,
                                                           Status::ResourceLimitExceeded, Status::ResourceLimitExceeded}));
    EXPECT_EQ(r->server.circuit_count(), 4u);
    EXPECT_EQ(RelayNode::count<server_event::CircuitDenied>(r->served), 2u);
    // Resetting the held circuits frees their places.
    for (auto& s : held) s->reset();
    const bool freed = co_await eventually([&] { return r->server.circuit_count() == 0; });
    EXPECT_TRUE(freed);
  });
}

TEST_F(RelayTest, a_target_that_never_answers_stop_fails_the_circuit_in_time) {
  run([&]() -> asio::awaitable<void> {
    ServerConfig quick;
    quick.handshake_timeout = 300ms;
    r = std::make_unique<RelayNode>(strand, quick);
    a = std::make_unique<RelayNode>(strand);
    r_addr = r->listen();
    SilentTarget silent;
    // This swarm has no relay client, only the silent STOP handler, so its reservation is
    // requested by hand below. `silent` is declared first because the swarm keeps a pointer to it.
    auto target = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&silent}, nullptr);
    DialOptions options;
    auto reserved_on = co_await target->connect(r_addr, options);
    CO_ASSERT(reserved_on.has_value());
    const std::vector<std::string> wanted{std::string(kHopProtocol)};
    auto reserve = co_await target->open_stream_on(*reserved_on, wanted);
    CO_ASSERT(reserve.has_value());
    auto reserved = co_await hop_answer(**reserve, encode(hop(HopMessage::Type::Reserve)));
    EXPECT_EQ(reserved, Status::Ok);

    auto connected = co_await dial(*a, r_addr);
    CO_ASSERT(connected.has_value());
    auto s = co_await raw_stream(*a, r->id(), kHopProtocol);
    CO_ASSERT(s != nullptr);
    const auto started = std::chrono::steady_clock::now();
    auto status = co_await hop_answer(*s, encode(hop(HopMessage::Type::Connect, target->local_peer_id())));
    // R reports ConnectionFailed once its 300 ms run out. The bound of 5 seconds is generous for
    // slow machines, yet still shows that the configured timeout was the one applied.
    EXPECT_EQ(status, Status::ConnectionFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Exactly one STOP stream reached the target, so the failure came from its silence and not
    // from an offer that was never delivered.
    EXPECT_EQ(silent.held.size(), 1u);
    EXPECT_EQ(r->server.circuit_count(), 0u);
    // The streams are released while the swarm whose connection carries them still runs.
    silent.held.clear();
    target->shutdown();
  });
}

TEST_F(RelayTest, a_circuit_is_cut_after_its_data_limit) {
  run([&]() -> asio::awaitable<void> {
    const bool built = co_await three_nodes();
    CO_ASSERT(built);
    auto incoming = co_await t->streams.control().accept(std::string(kSesion));
    CO_ASSERT(incoming.has_value());
    auto connected = co_await dial(*a, t_circuit());
    CO_ASSERT(connected.has_value());
    auto out = co_await a->streams.control().open_stream(t->id(), std::string(kSesion));
    CO_ASSERT(out.has_value());
    // 100 KiB fit within the circuit's 128 KiB and arrive whole.
    const Bytes part(100 * 1024, 0x5a);
    auto first = co_await (*out)->write_all(part);
    EXPECT_TRUE(first.has_value());
    auto in = co_await incoming->receive();
    CO_ASSERT(in.has_value());
    Bytes whole(part.size());
    auto read = co_await in->stream->read_exact(whole);
    EXPECT_TRUE(read.has_value());
    EXPECT_EQ(whole, part);
    // Another 100 KiB pass the limit: the relay cuts the circuit, and what was still in flight is lost.
    auto writing = std::make_shared<bool>(true);
    // Written from a second coroutine because a write can wait for the reader, and the reader is
    // this one. The stream is borrowed through a plain pointer, so the test must not end, and
    // destroy `out`, before `writing` turns false.
    asio::co_spawn(
        strand,
        [s = out->get(), writing, part]() -> asio::awaitable<void> {
          (void)co_await s->write_all(part);
          *writing = false;
        },
        asio::detached);
    std::size_t received = 0;
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
      auto n = co_await in->stream->read_some(buf);
      if (!n) break;
      received += *n;
    }
    // Strictly less than the limit: the bytes read here are payload, and part of the circuit's
    // allowance went on its own overhead.
    EXPECT_LT(part.size() + received, 128u * 1024u);
    const bool closed = co_await eventually([&] { return a->relayed().empty() && t->relayed().empty(); });
    EXPECT_TRUE(closed);
    const auto* ended = RelayNode::last<server_event::CircuitClosed>(r->served);
    CO_ASSERT(ended != nullptr);
    CO_ASSERT(ended->error.has_value());
    // Denied marks a cut by the data limit; a circuit that runs out of time ends with Timeout, as
    // the next test expects.
    EXPECT_EQ(ended->error->kind, ErrorKind::Denied);
    EXPECT_EQ(r->server.circuit_count(), 0u);
    // The reservation outlives the circuit.
    EXPECT_EQ(r->server.reservation_count(), 1u);
    const bool written = co_await eventually([&] { return !*writing; });
    EXPECT_TRUE(written);
  });
}

TEST_F(RelayTest, a_circuit_is_cut_after_its_duration) {
  run([&]() -> asio::awaitable<void> {
    ServerConfig quick;
    // Only R carries this limit, and no data is sent, so time alone can end the circuit.
    quick.max_circuit_duration = 500ms;
    const bool built = co_await three_nodes(quick);
    CO_ASSERT(built);
    auto connected = co_await dial(*a, t_circuit());
    CO_ASSERT(connected.has_value());
    // Checked right after the dial, well inside the 500 ms, to prove there was a circuit to cut.
    EXPECT_EQ(a->relayed().size(), 1u);
    const bool closed = co_await eventually([&] { return a->relayed().empty() && t->relayed().empty(); });
    EXPECT_TRUE(closed);
    const auto* ended = RelayNode::last<server_event::CircuitClosed>(r->served);
    CO_ASSERT(ended != nullptr);
    CO_ASSERT(ended->error.has_value());
    EXPECT_EQ(ended->error->kind, ErrorKind::Timeout);
  });
}

TEST_F(RelayTest, nothing_is_relayed_over_a_relayed_connection) {
  run([&]() -> asio::awaitable<void> {
    const bool built = co_await three_nodes();
    CO_ASSERT(built);
    auto connected = co_await dial(*a, t_circuit());
    CO_ASSERT(connected.has_value());
    const std::vector<std::string> wanted{std::string(kHopProtocol)};
    // T runs a relay server too, and A addresses it through the circuit. The Connect names R, a
    // peer T is directly connected to. Both requests must get PermissionDenied: the relayed
    // connection is reason enough, before any question of reservations.
    for (const auto& body : {encode(hop(HopMessage::Type::Reserve)), encode(hop(HopMessage::Type::Connect, r->id()))}) {
      auto s = co_await a->swarm->open_stream_on(*connected, wanted);
      CO_ASSERT(s.has_value());
      auto status = co_await hop_answer(**s, body);
      EXPECT_EQ(status, Status::PermissionDenied);
    }
    // These are T's counters, since T is the node being asked to relay here; R still has T's
    // reservation and one open circuit.
    EXPECT_EQ(t->server.reservation_count(), 0u);
    EXPECT_EQ(t->server.circuit_count(), 0u);
  });
}

TEST_F(RelayTest, a_reservation_keeps_the_relay_connection_open_past_the_idle_timeout) {
  run([&]() -> asio::awaitable<void> {
    SwarmConfig brief;
    // Applied to all three nodes, so no end is kept open merely by a longer timeout. three_nodes
    // is not used because it takes no swarm settings.
    brief.idle_timeout = 200ms;
    r = std::make_unique<RelayNode>(strand, ServerConfig{}, brief);
    t = std::make_unique<RelayNode>(strand, ServerConfig{}, brief);
    a = std::make_unique<RelayNode>(strand, ServerConfig{}, brief);
    r_addr = r->listen();
    CO_ASSERT(t->swarm->listen(circuit(r_addr)).has_value());
    const bool reserved = co_await eventually([&] { return r->server.reservation_count() == 1; });
    CO_ASSERT(reserved);
    // A plain connection without streams goes idle and closes; the reserved one stays.
    auto idle = co_await dial(*a, r_addr);
    CO_ASSERT(idle.has_value());
    const bool closed = co_await eventually([&] { return !a->swarm->is_connected(r->id()); });
    EXPECT_TRUE(closed);
    // Another 300 ms exceeds the 200 ms timeout, so T's connection has by now outlived a full idle
    // period with nothing but its reservation to hold it.
    co_await pause(300ms);
    EXPECT_TRUE(t->swarm->is_connected(r->id()));
    EXPECT_EQ(RelayNode::count<swarm_event::ListenerClosed>(t->events), 0u);
  });
}

TEST_F(RelayTest, losing_the_relay_connection_closes_the_listener) {
  run([&]() -> asio::awaitable<void> {
    const bool built = co_await three_nodes();
    CO_ASSERT(built);
    // Here R drops the connection, so T has to notice the loss by itself. Its listener must close
    // with an error, which tells this apart from a listener closed on request.
    r->swarm->disconnect(t->id());
    const bool closed = co_await eventually([&] { return RelayNode::count<swarm_event::ListenerClosed>(t->events) == 1; });
    CO_ASSERT(closed);
    const auto* ended = RelayNode::last<swarm_event::ListenerClosed>(t->events);
    EXPECT_TRUE(ended->error.has_value());
    // A circuit to T is now refused by the relay.
    auto connected = co_await dial(*a, t_circuit());
    CO_ASSERT(!(connected.has_value()));
    // The dial fails with the relay's own status in its text: T's reservation ended together with
    // the connection.
    EXPECT_NE(connected.error().detail.find("NO_RESERVATION"), std::string::npos) << connected.error().detail;
  });
}

TEST_F(RelayTest, a_listener_renews_its_reservation_and_an_unrenewed_one_expires) {
  run([&]() -> asio::awaitable<void> {
    ServerConfig brief;
    // Two seconds is short enough for both a renewal and an expiry to happen within the polling
    // time.
    brief.reservation_duration = std::chrono::seconds(2);
    const bool built = co_await three_nodes(brief);
    CO_ASSERT(built);
    // A reserves once by hand and never renews.
    auto connected = co_await dial(*a, r_addr);
    CO_ASSERT(connected.has_value());
    auto s = co_await raw_stream(*a, r->id(), kHopProtocol);
    CO_ASSERT(s != nullptr);
    auto status = co_await hop_answer(*s, encode(hop(HopMessage::Type::Reserve)));
    EXPECT_EQ(status, Status::Ok);
    // One is held by T's listener through its relay client, the other by A's manual request, which
    // nothing will repeat.
    EXPECT_EQ(r->server.reservation_count(), 2u);
    // T's first acceptance is already in the list from three_nodes, so the poll waits until the
    // newest one is flagged as a renewal.
    const bool renewed = co_await eventually([&] {
      const auto* accepted = RelayNode::last<client_event::ReservationAccepted>(t->used);
      return accepted && accepted->renewal;
    });
    EXPECT_TRUE(renewed);
    const bool expired = co_await eventually([&] { return RelayNode::count<server_event::ReservationTimedOut>(r->served) == 1; });
    EXPECT_TRUE(expired);
    const auto* timed_out = RelayNode::last<server_event::ReservationTimedOut>(r->served);
    CO_ASSERT(timed_out != nullptr);
    EXPECT_EQ(timed_out->peer, a->id());
    // Of the two reservations only T's is left, and its listener has stayed open throughout.
    EXPECT_EQ(r->server.reservation_count(), 1u);
    EXPECT_TRUE(RelayNode::count<swarm_event::ListenerClosed>(t->events) == 0);
  });
}

TEST(RelayMessage, messages_round_trip_and_broken_ones_are_refused) {
  const auto peer = PeerId::from_public_key(Keypair::generate().public_key());
  HopMessage m;
  // Every field is filled at once, more than a real status reply would carry, so a single
  // comparison covers the encoding of them all.
  m.type = HopMessage::Type::Status;
  m.peer = Peer{peer, {*Multiaddr::parse("/ip4/127.0.0.1/tcp/4001")}};
  m.reservation = Reservation{1'700'000'000, {*Multiaddr::parse("/ip4/10.0.0.1/tcp/1")}, Bytes{1, 2, 3}};
  m.limit = Limit{120, 131072};
  m.status = Status::Ok;
  EXPECT_EQ(decode_hop(encode(m)), m);
  StopMessage s;
  s.type = StopMessage::Type::Connect;
  s.peer = Peer{peer, {}};
  // Only the byte count is set. The missing duration must come back as missing and not as 0.
  s.limit = Limit{std::nullopt, 5};
  EXPECT_EQ(decode_stop(encode(s)), s);
  const Voucher v{peer, peer, 42};
  EXPECT_EQ(decode_voucher(encode(v)), v);

  // Each entry spoils one thing that its name states. The decoder has to refuse the whole message
  // and not return it with the bad field left out.
  const std::vector<std::pair<const char*, Bytes>> broken{
      {"unknown status", {0x08, 0x02, 0x28, 0x07}},
      {"peer without id", {0x08, 0x01, 0x12, 0x00}},
      {"peer with a broken id", {0x08, 0x01, 0x12, 0x03, 0x0a, 0x01, 0x00}},
      {"limit as a varint", {0x08, 0x01, 0x22, 0x01}},
      {"reservation without expiry", {0x08, 0x02, 0x1a, 0x00}},
      {"truncated", {0x08, 0x01, 0x12, 0x10}},
  };
  for (const auto& [name, bytes] : broken) EXPECT_FALSE(decode_hop(bytes).has_value()) << name;
  EXPECT_FALSE(decode_stop(Bytes{0x08, 0x02}).has_value());
  EXPECT_FALSE(decode_voucher(Bytes{0x0a, 0x00}).has_value());
}

TEST(RelayMessage, circuit_addresses_split_into_relay_and_target) {
  const auto r = PeerId::from_public_key(Keypair::generate().public_key());
  const auto t = PeerId::from_public_key(Keypair::generate().public_key());
  const auto text = fmt::format("/ip4/127.0.0.1/tcp/4001/p2p/{}/p2p-circuit/p2p/{}", r, t);
  auto split = split_circuit(*Multiaddr::parse(text));
  ASSERT_TRUE(split.has_value());
  EXPECT_EQ(split->relay, r);
  EXPECT_EQ(split->target, t);
  // The relay part keeps R's peer id and stops before the circuit marker, so it can be dialled
  // directly.
  EXPECT_EQ(split->relay_address, Multiaddr::parse(fmt::format("/ip4/127.0.0.1/tcp/4001/p2p/{}", r)));
  // The circuit marker alone is not enough, as neither relay nor target is named. The plain
  // address below has no marker at all.
  EXPECT_FALSE(split_circuit(*Multiaddr::parse("/ip4/127.0.0.1/tcp/4001/p2p-circuit")).has_value());
  EXPECT_FALSE(split_circuit(*Multiaddr::parse("/ip4/127.0.0.1/tcp/4001")).has_value());
}

TEST(RelayRate, a_bucket_refills_evenly_over_its_interval) {
  // Two tokens per 1000 ms means one every 500 ms. The time is passed in as an argument, so the
  // test needs no sleeping.
  RateLimiter limiter(RateLimit{2, std::chrono::milliseconds(1000)});
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(limiter.try_take("x", t0));
  EXPECT_TRUE(limiter.try_take("x", t0));
  EXPECT_FALSE(limiter.try_take("x", t0));
  // Each key has its own bucket, so "y" is still full when "x" is empty.
  EXPECT_TRUE(limiter.try_take("y", t0));
  // After 400 ms the bucket holds 0.8 of a token, too little. The refused attempt must not use
  // that up: at 600 ms the total is 1.2 and a take succeeds.
  EXPECT_FALSE(limiter.try_take("x", t0 + std::chrono::milliseconds(400)));
  EXPECT_TRUE(limiter.try_take("x", t0 + std::chrono::milliseconds(600)));
}
}  // namespace
