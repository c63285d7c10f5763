/*
 * Tests AutoNAT from the inside out: first the message codec, then the Tracker that turns probe
 * findings into a status, then whole nodes that probe and dial back over loopback. In the node
 * tests a Node bundles a swarm with its behaviours and records their events; AutonatTest creates
 * nodes, links them and sends raw requests through ask. A link waits for identify, because a
 * client picks servers by the protocols they announced. Nodes are created, driven and destroyed on
 * one strand, so their event lists can be read inside the test coroutines without a lock.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/autonat.hpp"
#include "platform/p2p/protobuf.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "platform/p2p/varint.hpp"
#include "support/co_assert.hpp"
#include "test_pipe.hpp"

namespace {
using namespace platform::p2p;
using namespace platform::p2p::autonat;
using p2p_test::eventually;
using p2p_test::pause;
using p2p_test::Runtime;
using namespace std::chrono_literals;

// Dereferences the parse result unchecked, so it is for text known to be a valid address.
Multiaddr addr(std::string_view text) { return *Multiaddr::parse(text); }

Multiaddr some_address() { return addr("/ip4/127.0.0.1/tcp/4001"); }

// --- messages ---

TEST(AutonatMessage, requests_and_responses_read_back) {
  const auto peer = PeerId::from_public_key(Keypair::generate().public_key());
  Message dial{MessageType::Dial, Dial{PeerInfo{peer, {some_address(), addr("/ip4/203.0.113.7/tcp/9")}}}, std::nullopt};
  Message ok{MessageType::DialResponse, std::nullopt, DialResponse{ResponseStatus::Ok, std::nullopt, some_address()}};
  Message refused{MessageType::DialResponse, std::nullopt,
                  DialResponse{ResponseStatus::DialRefused, std::string("busy"), std::nullopt}};
  // One message per shape: a dial with two addresses, an answer with an address and no text, and
  // an answer with text and no address. This way both states of the optional fields make the round
  // trip.
  for (const auto& m : {dial, ok, refused}) {
    auto back = decode_message(encode(m));
    ASSERT_TRUE(back.has_value()) << to_string(back.error());
    EXPECT_EQ(*back, m);
  }
  // Field layout: type, then dial { peer { id, addrs } }.
  const Bytes wire = encode(dial);
  // A protobuf tag is the field number shifted left by 3, plus the wire type: 1 << 3 | 0 = 0x08
  // for the varint type, and 2 << 3 | 2 = 0x12 for the length-delimited dial. The 0x00 between
  // them shows that the type is written even when it is zero.
  EXPECT_EQ(wire[0], 0x08);
  EXPECT_EQ(wire[1], 0x00);
  EXPECT_EQ(wire[2], 0x12);
}

TEST(AutonatMessage, malformed_messages_are_refused) {
  protobuf::Writer unknown_type;
  // The valid types on the wire are 0 for a dial and 1 for a response, so 2 is the first unknown
  // one.
  unknown_type.varint(1, 2);
  protobuf::Writer no_type;
  // Carries a dial field but no type, which must not be read as type 0.
  no_type.bytes(2, {});
  protobuf::Writer bad_status_inner;
  // Status 7 goes into field 3, the response, under a valid type, so the inner value is the fault.
  bad_status_inner.varint(1, 7);
  protobuf::Writer bad_status;
  bad_status.varint(1, 1);
  bad_status.bytes(3, bad_status_inner.data());
  protobuf::Writer bad_peer_inner;
  // The bad id sits three levels down: peer info, inside dial, inside the message. An error there
  // has to reach the caller.
  bad_peer_inner.bytes(1, as_bytes("not a multihash"));
  protobuf::Writer bad_dial;
  bad_dial.bytes(1, bad_peer_inner.data());
  protobuf::Writer bad_peer;
  bad_peer.varint(1, 0);
  bad_peer.bytes(2, bad_dial.data());
  protobuf::Writer wrong_wire;
  // Field 1 should be a varint and is sent here as a length-delimited field.
  wrong_wire.bytes(1, as_bytes("x"));
  // The tag 0x12 is followed by a length of 5, yet one byte is left.
  const Bytes truncated{0x08, 0x00, 0x12, 0x05, 0x0a};
  const Bytes oversized(kMaxMessageSize + 1, 0);
  for (const auto& bytes : {unknown_type.data(), no_type.data(), bad_status.data(), bad_peer.data(),
                            wrong_wire.data(), truncated, oversized})
    EXPECT_FALSE(decode_message(bytes).has_value());
}

// --- the client's reading of probe results ---

TEST(AutonatTracker, confidence_grows_with_agreement_and_a_status_flips_only_at_zero) {
  // Uses the default settings: retry after 5 s, refresh after 900 s, confidence capped at 3.
  Config config;
  Tracker t(config);
  const NatStatus pub = status::Public{some_address()};
  const NatStatus priv = status::Private{};
  struct Step {
    // What one probe found; nothing means that the probe gave no answer about reachability.
    std::optional<NatStatus> finding;
    NatStatus status;
    std::size_t confidence;
    bool changed;
    // The delay that next_delay must give once this step is reported.
    std::chrono::milliseconds next;
  };
  // The steps share one tracker, so each row starts from the state the row before it left. After
  // pub has reached confidence 3, three priv findings bring it to 2, 1 and 0 while the status
  // stays pub, and the fourth flips it. The new status starts at confidence 0 again, so one
  // differing finding is enough to replace it, as the last two rows show.
  const std::vector<Step> steps{
      {std::nullopt, status::Unknown{}, 0, false, 5s},  // nothing learnt: retry
      {pub, pub, 0, true, 5s},                          // the first finding sets the status
      {pub, pub, 1, false, 5s},
      {pub, pub, 2, false, 5s},
      {pub, pub, 3, false, 900s},                       // full confidence: refresh
      {pub, pub, 3, false, 900s},                       // capped
      {std::nullopt, pub, 3, false, 900s},
      {priv, pub, 2, false, 5s},                        // disagreement costs confidence first
      {priv, pub, 1, false, 5s},
      {priv, pub, 0, false, 5s},
      {priv, priv, 0, true, 5s},                        // and flips at zero
      {status::Public{addr("/ip4/127.0.0.1/tcp/1")}, status::Public{addr("/ip4/127.0.0.1/tcp/1")}, 0, true, 5s},
      {pub, pub, 0, true, 5s},                          // another address is another status
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& s = steps[i];
    const auto before = t.status();
    // report returns the former status when the status changed and nothing otherwise, so a rise or
    // fall in confidence alone gives no value.
    const auto old = t.report(s.finding);
    EXPECT_EQ(old.has_value(), s.changed) << "step " << i;
    if (old) {
      EXPECT_EQ(*old, before) << "step " << i;
    }
    EXPECT_EQ(t.status(), s.status) << "step " << i;
    EXPECT_EQ(t.confidence(), s.confidence) << "step " << i;
    EXPECT_EQ(t.next_delay(), s.next) << "step " << i;
  }
}

TEST(AutonatConfig, defaults_are_the_node_settings) {
  const Config c;
  // Other tests lean on these values: the tracker table on 5 s, 900 s and 3, the first-probe test
  // on 2 s, and the throttling test on 3 requests per peer.
  EXPECT_EQ(c.probe_timeout, 30s);
  EXPECT_EQ(c.first_probe_delay, 2s);
  EXPECT_EQ(c.retry_interval, 5s);
  EXPECT_EQ(c.refresh_interval, 900s);
  EXPECT_EQ(c.max_confidence, 3u);
  EXPECT_EQ(c.server_reuse_delay, 90s);
  EXPECT_EQ(c.max_dial_addresses, 16u);
  EXPECT_EQ(c.max_requests, 30u);
  EXPECT_EQ(c.max_requests_per_peer, 3u);
  EXPECT_EQ(c.request_period, 1s);
}

// --- nodes on loopback ---

/// A transport that hands out one prepared pipe for relayed addresses.
struct PipeTransport final : NetworkBehaviour {
  // Good for a single dial: moving it out leaves null, and a further dial fails with Closed.
  std::unique_ptr<ByteStream> next;
  // Claims circuit addresses alone, so the plain loopback addresses of the other tests do not come
  // here.
  bool serves(const Multiaddr& a) const override { return a.is_circuit(); }
  asio::awaitable<Result<std::unique_ptr<ByteStream>>> dial_raw(Swarm&, Multiaddr) override {
    if (!next) co_return std::unexpected(make_error(ErrorKind::Closed, "no pipe"));
    co_return std::move(next);
  }
};

/// One swarm with identify and, unless `with_autonat` is false, the reachability member.
struct Node {
  PipeTransport pipes;
  std::vector<SwarmEvent> events;
  std::vector<AutonatEvent> autonat_events;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, [](IdentifyEvent) {}};
  Autonat autonat;
  std::shared_ptr<Swarm> swarm;

  // With with_autonat false the Autonat object still exists but is not given to the swarm, so the
  // node neither announces nor serves the protocol. Tests use such nodes as requesters that write
  // their messages by hand.
  Node(const asio::any_io_executor& strand, Config config, bool with_autonat = true)
      : autonat(identify, config, [this](AutonatEvent e) { autonat_events.push_back(std::move(e)); }) {
    std::vector<NetworkBehaviour*> members{&pipes, &identify};
    if (with_autonat) members.push_back(&autonat);
    swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, members,
                          [this](SwarmEvent e) { events.push_back(std::move(e)); });
  }
  // Runs before the members are destroyed, while the behaviours the swarm points to still exist.
  ~Node() { swarm->shutdown(); }

  const PeerId& id() const { return swarm->local_peer_id(); }
  Multiaddr listen(std::string_view ip = "127.0.0.1") {
    EXPECT_TRUE(swarm->listen(addr(fmt::format("/ip4/{}/tcp/0", ip))).has_value());
    // The newest address, so a second listen call on the same node returns its own address and not
    // the first one.
    return swarm->listen_addresses().back();
  }
  std::vector<autonat_event::OutboundProbe> outbound() const {
    std::vector<autonat_event::OutboundProbe> out;
    for (const auto& e : autonat_events)
      if (const auto* p = std::get_if<autonat_event::OutboundProbe>(&e)) out.push_back(*p);
    return out;
  }
  std::size_t served() const {
    return static_cast<std::size_t>(
        std::count_if(autonat_events.begin(), autonat_events.end(),
                      [](const auto& e) { return std::holds_alternative<autonat_event::InboundProbe>(e); }));
  }
  // Reads the recorded events and not the live connections, so a dial-back is still found after
  // the server has closed it. Connections this node dialled itself are left out.
  std::vector<ConnectionInfo> inbound_connections() const {
    std::vector<ConnectionInfo> out;
    for (const auto& e : events)
      if (const auto* c = std::get_if<swarm_event::ConnectionEstablished>(&e))
        if (!c->connection.dialer) out.push_back(c->connection);
    return out;
  }
};

/// `n` distinct ports on 127.0.0.1 that nothing listens on: all bound at once, then released, so
/// the system cannot hand one out twice.
std::vector<std::uint16_t> closed_ports(asio::io_context& io, std::size_t n) {
  std::vector<asio::ip::tcp::acceptor> held;
  std::vector<std::uint16_t> ports;
  for (std::size_t i = 0; i < n; ++i) {
    held.emplace_back(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ports.push_back(held.back().local_endpoint().port());
  }
  return ports;
}

// Short delays get probes going quickly. The refresh and reuse periods of 60 s are longer than the
// 40 s limit of run, so neither can pass within a test that keeps them.
Config quick() {
  Config c;
  c.first_probe_delay = 50ms;
  c.retry_interval = 100ms;
  c.refresh_interval = 60s;
  c.server_reuse_delay = 60s;
  c.probe_timeout = 5s;
  return c;
}

class AutonatTest : public ::testing::Test {
 protected:
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  // Held by pointer, so the references that add returns stay valid while the vector grows.
  std::vector<std::unique_ptr<Node>> nodes;

  void run(std::function<asio::awaitable<void>()> task) { rt.run_on(strand, std::move(task), std::chrono::seconds(40)); }
  // Called from inside run, so that the node is built on the strand it works on.
  Node& add(Config config = {}, bool with_autonat = true) {
    nodes.push_back(std::make_unique<Node>(strand, config, with_autonat));
    return *nodes.back();
  }
  void TearDown() override {
    // Clearing the vector shuts the swarms down, and that has to happen on their strand, before
    // the runtime is destroyed.
    run([&]() -> asio::awaitable<void> {
      nodes.clear();
      co_return;
    });
  }

  /// Dials `to` from `from` and waits until identify told `from` what `to` supports.
  asio::awaitable<ConnectionId> link(Node& from, Node& to, const Multiaddr& at) {
    DialOptions options;
    // Names the expected peer, so the connection is tied to the id of to and not just to an
    // address.
    options.peer = to.id();
    auto id = co_await from.swarm->connect(at, options);
    EXPECT_TRUE(id.has_value()) << (id ? "" : to_string(id.error()));
    // An empty list means that identify has not reported yet; nodes without AutoNAT also announce
    // something, so this works for them too.
    const bool identified = co_await eventually([&] { return !from.identify.protocols_of(to.id()).empty(); });
    EXPECT_TRUE(identified);
    // On a failed connect the test is already marked as failed, and 0 stands in for the missing
    // id.
    co_return id.value_or(0);
  }

  /// Sends one raw request on a new stream and reads the answer.
  asio::awaitable<Result<Message>> ask(Node& from, ConnectionId connection, Bytes body) {
    // The body goes out as given, which lets tests send bytes that encode would not produce. A
    // failure at any step, including a stream closed without an answer, comes back as an error.
    const std::vector<std::string> wanted{std::string(kAutonatProtocol)};
    auto stream = co_await from.swarm->open_stream_on(connection, wanted);
    if (!stream) co_return std::unexpected(stream.error());
    auto written = co_await write_length_prefixed(**stream, body);
    if (!written) co_return std::unexpected(written.error());
    auto reply = co_await read_length_prefixed(**stream, kMaxMessageSize);
    if (!reply) co_return std::unexpected(reply.error());
    co_return decode_message(*reply);
  }

  // The peer id is a parameter, not taken from the sender, so a test can also claim to be someone
  // else.
  static Bytes dial_request(const PeerId& peer, std::vector<Multiaddr> addrs) {
    return encode(Message{MessageType::Dial, Dial{PeerInfo{peer, std::move(addrs)}}, std::nullopt});
  }
  // Gives nothing both for a failed exchange and for a message without a response part; a test
  // that must tell them apart looks at the Result itself.
  static std::optional<ResponseStatus> status_of(const Result<Message>& m) {
    if (!m || !m->dial_response) return std::nullopt;
    return m->dial_response->status;
  }
};

TEST_F(AutonatTest, the_first_probe_is_scheduled_two_seconds_after_start) {
  run([&]() -> asio::awaitable<void> {
    // Takes the default Config and not quick(), because the default delay of 2 s is what is being
    // checked.
    auto& node = add();
    EXPECT_FALSE(node.autonat.scheduled_delay().has_value());
    node.autonat.start(node.swarm);
    EXPECT_EQ(node.autonat.scheduled_delay(), std::optional<std::chrono::milliseconds>(2s));
    EXPECT_EQ(node.autonat.status(), NatStatus(status::Unknown{}));
    // Far shorter than the 2 s delay, so an event by now would mean that the probe did not wait.
    co_await pause(50ms);
    EXPECT_TRUE(node.autonat_events.empty());
    co_return;
  });
}

TEST_F(AutonatTest, agreeing_servers_bring_full_confidence_and_the_refresh_schedule) {
  run([&]() -> asio::awaitable<void> {
    auto& client = add(quick());
    const auto at = client.listen();
    // Four servers are needed: the first finding sets the status at confidence 0, and three more
    // raise it to 3. With a reuse period of 60 s no server can supply two of them.
    for (int i = 0; i < 4; ++i) {
      auto& server = add(quick());
      const auto server_at = server.listen();
      co_await link(client, server, server_at);
    }
    client.autonat.start(client.swarm);
    const bool sure = co_await eventually([&] { return client.autonat.confidence() == 3; });
    EXPECT_TRUE(sure);
    EXPECT_EQ(client.autonat.status(), NatStatus(status::Public{at}));
    // The exact match after a polling wait shows that this is the delay as it was set, not the
    // time left.
    EXPECT_EQ(client.autonat.scheduled_delay(), std::optional<std::chrono::milliseconds>(60s));
    // Four probes, each to another server (a server just asked is skipped), one status change.
    const auto probes = client.outbound();
    CO_ASSERT_EQ(probes.size(), 4u);
    std::vector<PeerId> asked;
    for (const auto& p : probes) {
      CO_ASSERT_TRUE(p.server.has_value());
      EXPECT_EQ(std::find(asked.begin(), asked.end(), *p.server), asked.end());
      asked.push_back(*p.server);
      EXPECT_EQ(p.status, std::optional<ResponseStatus>(ResponseStatus::Ok));
      EXPECT_EQ(p.result, Result<Multiaddr>(at));
    }
    std::vector<autonat_event::StatusChanged> changes;
    for (const auto& e : client.autonat_events)
      if (const auto* c = std::get_if<autonat_event::StatusChanged>(&e)) changes.push_back(*c);
    // The three later findings agree with the status, so they raise the confidence without an
    // event.
    CO_ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].old_status, NatStatus(status::Unknown{}));
    EXPECT_EQ(changes[0].new_status, NatStatus(status::Public{at}));
  });
}

TEST_F(AutonatTest, a_node_that_cannot_be_dialled_back_is_private) {
  run([&]() -> asio::awaitable<void> {
    // Without a listener the only candidate is the observed address of an outgoing socket.
    auto& client = add(quick());
    auto& server = add(quick());
    const auto server_at = server.listen();
    co_await link(client, server, server_at);
    client.autonat.start(client.swarm);
    const bool changed = co_await eventually([&] { return !client.outbound().empty(); });
    EXPECT_TRUE(changed);
    // One failed dial-back is enough, as the first finding sets the status of a fresh tracker
    // directly.
    EXPECT_EQ(client.autonat.status(), NatStatus(status::Private{}));
    EXPECT_EQ(client.outbound().at(0).status, std::optional<ResponseStatus>(ResponseStatus::DialError));
  });
}

TEST_F(AutonatTest, a_server_just_used_is_skipped_until_its_period_passed) {
  run([&]() -> asio::awaitable<void> {
    // The first period outlasts the test; the second is four retry intervals and passes while
    // probes go on.
    for (const auto reuse : {std::chrono::milliseconds(60'000), std::chrono::milliseconds(400)}) {
      // Drops the nodes of the previous round, so the counts below start from zero.
      nodes.clear();
      auto config = quick();
      config.server_reuse_delay = reuse;
      auto& client = add(config);
      client.listen();
      auto& server = add(config);
      auto& plain = add(config, false);  // connected, but without the protocol: never asked
      const auto server_at = server.listen();
      const auto plain_at = plain.listen();
      co_await link(client, server, server_at);
      co_await link(client, plain, plain_at);
      client.autonat.start(client.swarm);
      // Eight probes have seven gaps of at least 100 ms, about 700 ms in all, which is longer than
      // the 400 ms period and leaves room for the server to be asked again.
      const bool enough = co_await eventually([&] { return client.outbound().size() >= 8; });
      EXPECT_TRUE(enough);
      for (const auto& p : client.outbound()) {
        // A probe that finds no server free still yields an event, with no server and an
        // Unsupported error, and it counts towards the eight.
        if (p.server) {
          EXPECT_EQ(*p.server, server.id());
        } else {
          EXPECT_EQ(p.result.error().kind, ErrorKind::Unsupported);
        }
      }
      if (reuse > 10s) {
        EXPECT_EQ(server.served(), 1u);
      } else {
        EXPECT_GE(server.served(), 2u);  // asked again once its period passed
      }
    }
  });
}

/// Takes reachability requests and never answers them.
struct SilentServer final : NetworkBehaviour {
  // Keeping the streams alive makes the requester meet silence; dropping them would close the
  // stream and end its probe early.
  std::vector<std::unique_ptr<yamux::Stream>> held;
  // Announced through identify, so a client takes this node for a usable server.
  std::vector<std::string> protocols() const override { return {std::string(kAutonatProtocol)}; }
  void on_inbound(Swarm&, const ConnectionInfo&, const std::string&, std::unique_ptr<yamux::Stream> s) override {
    held.push_back(std::move(s));
  }
};

TEST_F(AutonatTest, silent_peers_cost_a_probe_its_deadline_and_nothing_more) {
  run([&]() -> asio::awaitable<void> {
    auto config = quick();
    config.probe_timeout = 300ms;
    auto& client = add(config);
    client.listen();
    // A server that never answers: the probe ends at its deadline and the schedule goes on.
    SilentServer silent;
    Identify silent_identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, [](IdentifyEvent) {}};
    // Built by hand because Node has no place for a SilentServer.
    auto silent_swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&silent_identify, &silent}, {});
    CO_ASSERT_TRUE(silent_swarm->listen(addr("/ip4/127.0.0.1/tcp/0")).has_value());
    DialOptions options;
    options.peer = silent_swarm->local_peer_id();
    const auto silent_at = silent_swarm->listen_addresses().at(0);
    const auto linked = co_await client.swarm->connect(silent_at, options);
    CO_ASSERT_TRUE(linked.has_value());
    const bool identified = co_await eventually([&] { return !client.identify.protocols_of(options.peer.value()).empty(); });
    CO_ASSERT_TRUE(identified);
    const auto started = std::chrono::steady_clock::now();
    client.autonat.start(client.swarm);
    // The second event shows that the schedule survives a timeout.
    const bool two = co_await eventually([&] { return client.outbound().size() >= 2; });
    EXPECT_TRUE(two);
    const auto first = client.outbound().at(0);
    EXPECT_EQ(first.server, options.peer);
    EXPECT_EQ(first.result.error().kind, ErrorKind::Timeout);
    // At least 50 ms + 300 ms = 350 ms must pass, or the first probe did not wait for its full
    // deadline.
    EXPECT_GE(std::chrono::steady_clock::now() - started, config.first_probe_delay + config.probe_timeout);
    // A timeout says nothing about our own address, so it is not counted as a finding and the
    // status stays Unknown.
    EXPECT_EQ(client.autonat.status(), NatStatus(status::Unknown{}));

    // A requester that never sends its request loses the stream at the server's deadline.
    auto& server = add(config);
    const auto server_at = server.listen();
    const auto connection = co_await link(client, server, server_at);
    const std::vector<std::string> wanted{std::string(kAutonatProtocol)};
    auto stream = co_await client.swarm->open_stream_on(connection, wanted);
    CO_ASSERT_TRUE(stream.has_value());
    std::array<std::uint8_t, 1> one{};
    // No byte has been written, so the read can end only when the server gives up on the stream.
    const auto read = co_await (*stream)->read_some(one);
    EXPECT_FALSE(read.has_value());
    silent.held.clear();
    // This swarm points to the local behaviours above, so it is shut down before they go out of
    // scope.
    silent_swarm->shutdown();
  });
}

TEST_F(AutonatTest, the_server_dials_back_on_a_fresh_port_and_checks_the_peer) {
  run([&]() -> asio::awaitable<void> {
    auto& server = add(quick());
    const auto server_at = server.listen();
    auto& requester = add(quick(), false);
    const auto requester_at = requester.listen();
    auto& stranger = add(quick(), false);
    const auto stranger_at = stranger.listen();
    const auto connection = co_await link(requester, server, server_at);

    const Bytes mine = dial_request(requester.id(), {requester_at});
    auto reply = co_await ask(requester, connection, mine);
    CO_ASSERT_EQ(status_of(reply), std::optional<ResponseStatus>(ResponseStatus::Ok));
    EXPECT_EQ(reply->dial_response->addr, std::optional<Multiaddr>(requester_at));
    const auto back = requester.inbound_connections();
    // The requester dialled the first connection itself, so the single inbound one is the
    // dial-back.
    CO_ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].peer, server.id());
    // Component 0 is the IP and component 1 the TCP port. Sharing the listening port would let the
    // dial-back pass through a NAT mapping opened earlier, and so prove little.
    EXPECT_NE(port_of(back[0].remote_address.components()[1]), port_of(server_at.components()[1]));
    // The dial-back only shows that the address reaches: it is closed, and the requester keeps the
    // connection it asked on.
    const bool closed = co_await eventually([&] { return requester.swarm->connections().size() == 1; });
    EXPECT_TRUE(closed);
    // Comparing ids shows that the survivor is the original connection and not the dial-back.
    EXPECT_EQ(requester.swarm->connections().at(0).id, connection);

    // Another node at the offered address is not the requester.
    const Bytes strangers = dial_request(requester.id(), {stranger_at});
    reply = co_await ask(requester, connection, strangers);
    EXPECT_EQ(status_of(reply), std::optional<ResponseStatus>(ResponseStatus::DialError));
  });
}

TEST_F(AutonatTest, the_server_dials_at_most_sixteen_addresses) {
  run([&]() -> asio::awaitable<void> {
    auto& server = add(quick());
    const auto server_at = server.listen();
    auto& requester = add(quick(), false);
    const auto requester_at = requester.listen();
    const auto connection = co_await link(requester, server, server_at);
    // The working address comes last. After 15 closed ports it is the 16th and is still tried;
    // after 16 it is the 17th, beyond the limit, so every address tried fails.
    for (const std::size_t closed : {15u, 16u}) {
      std::vector<Multiaddr> offered;
      for (const std::uint16_t port : closed_ports(rt.io(), closed))
        offered.push_back(addr(fmt::format("/ip4/127.0.0.1/tcp/{}", port)));
      // Must stay last: its position in the list decides the result.
      offered.push_back(requester_at);
      const Bytes body = dial_request(requester.id(), offered);
      const auto reply = co_await ask(requester, connection, body);
      EXPECT_EQ(status_of(reply), closed == 15 ? ResponseStatus::Ok : ResponseStatus::DialError) << closed;
    }
  });
}

TEST_F(AutonatTest, the_server_throttles_per_peer_and_in_total) {
  run([&]() -> asio::awaitable<void> {
    auto config = quick();
    // Applies to all peers together; the limit per peer keeps its default of 3.
    config.max_requests = 5;
    // Long enough that seven answers fit in one window on a slow, loaded machine.
    config.request_period = 3s;
    auto& server = add(config);
    const auto server_at = server.listen();
    auto& first = add(quick(), false);
    const auto first_at = first.listen();
    auto& second = add(quick(), false);
    const auto second_at = second.listen();
    const auto c1 = co_await link(first, server, server_at);
    const auto c2 = co_await link(second, server, server_at);
    std::vector<std::optional<ResponseStatus>> got;
    const Bytes from_first = dial_request(first.id(), {first_at});
    const Bytes from_second = dial_request(second.id(), {second_at});
    for (int i = 0; i < 4; ++i) {
      const auto reply = co_await ask(first, c1, from_first);
      got.push_back(status_of(reply));
    }
    for (int i = 0; i < 3; ++i) {
      const auto reply = co_await ask(second, c2, from_second);
      got.push_back(status_of(reply));
    }
    using enum ResponseStatus;
    // The first peer uses its 3 requests and its 4th is refused. The second gets 2 more, which
    // makes 5 in total, so its 3rd is refused although its own count is below 3. The refused 4th
    // request did not use up the total, or the second peer would have got just one Ok.
    const std::vector<std::optional<ResponseStatus>> expected{Ok, Ok, Ok, DialRefused, Ok, Ok, DialRefused};
    EXPECT_EQ(got, expected);
    // Once the window has passed, the earlier requests no longer count.
    co_await pause(config.request_period + 50ms);
    const auto later = co_await ask(second, c2, from_second);
    EXPECT_EQ(status_of(later), std::optional(Ok));
  });
}

TEST_F(AutonatTest, bad_requests_are_refused) {
  run([&]() -> asio::awaitable<void> {
    auto& server = add(quick());
    const auto server_at = server.listen();
    auto& requester = add(quick(), false);
    const auto requester_at = requester.listen();
    const auto connection = co_await link(requester, server, server_at);
    // A well-formed id that belongs to neither node, so the mismatch with the connection is the
    // reason for the refusal.
    const auto other = PeerId::from_public_key(Keypair::generate().public_key());
    using enum ResponseStatus;
    struct Case {
      const char* what;
      Bytes body;
      std::optional<ResponseStatus> status;  // nothing: the stream is reset
    };
    // The first four bodies decode, so the server can answer them with a status. The last two do
    // not: in one the dial claims 0x7f = 127 bytes and none follow, in the other the type is 5.
    // For those the stream ends without an answer.
    const std::vector<Case> cases{
        {"a response instead of a request",
         encode(Message{MessageType::DialResponse, std::nullopt, DialResponse{Ok, std::nullopt, requester_at}}), BadRequest},
        {"a dial without a peer", encode(Message{MessageType::Dial, Dial{}, std::nullopt}), BadRequest},
        {"another peer's id", dial_request(other, {requester_at}), BadRequest},
        {"no address at all", dial_request(requester.id(), {}), DialRefused},
        {"broken protobuf", Bytes{0x08, 0x00, 0x12, 0x7f}, std::nullopt},
        {"an unknown type", Bytes{0x08, 0x05}, std::nullopt},
    };
    for (const auto& c : cases) {
      const auto reply = co_await ask(requester, connection, c.body);
      EXPECT_EQ(status_of(reply), c.status) << c.what;
      // status_of is also empty for a message that decoded but had no response, so this checks
      // that no message came back.
      if (!c.status) {
        EXPECT_FALSE(reply.has_value()) << c.what;
      }
    }
    // A length above the bound is not read at all.
    const std::vector<std::string> wanted{std::string(kAutonatProtocol)};
    auto stream = co_await requester.swarm->open_stream_on(connection, wanted);
    CO_ASSERT_TRUE(stream.has_value());
    // Just the length prefix is sent. The server has to give up on the number itself, without
    // waiting for a body.
    const Bytes huge = varint::encoded(kMaxMessageSize + 1);
    (void)co_await (*stream)->write_all(huge);
    std::array<std::uint8_t, 1> one{};
    const auto read = co_await (*stream)->read_some(one);
    EXPECT_FALSE(read.has_value());
    // Covers the whole test: none of the refused requests led to a dial-back.
    EXPECT_TRUE(requester.inbound_connections().empty());
  });
}

TEST_F(AutonatTest, a_relayed_requester_is_refused) {
  run([&]() -> asio::awaitable<void> {
    auto& server = add(quick());
    auto& requester = add(quick(), false);
    const auto requester_at = requester.listen();
    // No such relay is running. Its id only makes the circuit address complete, as the bytes
    // travel through the pipe.
    const auto relay = PeerId::from_public_key(Keypair::generate().public_key());
    const auto circuit = addr(fmt::format("/ip4/127.0.0.1/tcp/1/p2p/{}/p2p-circuit", relay));
    auto [near, far] = p2p_test::make_pipe();
    requester.pipes.next = std::move(near);
    // Runs beside this coroutine because both ends of the pipe have to set the connection up
    // together; awaiting it here would block before link starts the other end.
    asio::co_spawn(strand,
                   [&server, far = std::move(far), circuit]() mutable -> asio::awaitable<void> {
                     const Multiaddr local;
                     (void)co_await server.swarm->accept_raw(std::move(far), circuit, local);
                   },
                   asio::detached);
    const auto via_relay = circuit.with_peer(server.id());
    const auto connection = co_await link(requester, server, via_relay);
    const Bytes body = dial_request(requester.id(), {requester_at});
    const auto reply = co_await ask(requester, connection, body);
    // The offered address could be dialled directly, so the refusal comes from how the requester
    // is connected: the server sees a circuit address and no IP of the requester's own.
    EXPECT_EQ(status_of(reply), std::optional<ResponseStatus>(ResponseStatus::DialRefused));
    EXPECT_TRUE(requester.inbound_connections().empty());
  });
}

// Runs inside its own network namespace (loopback only), where 127.0.0.2 is safe to offer.
TEST(AutonatIsolated, the_server_dials_only_addresses_at_the_observed_ip) {
  // The variable is set by whoever starts the test in its namespace; without it the test is
  // skipped.
  if (!std::getenv("AUTONAT_ISOLATED")) GTEST_SKIP() << "uses a second loopback address only inside its own namespace";
  Runtime rt;
  auto strand = asio::make_strand(rt.io());
  // Declared outside the coroutine but built and reset inside it, so that both nodes live and end
  // on the strand.
  std::unique_ptr<Node> server, requester;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    server = std::make_unique<Node>(strand, quick());
    requester = std::make_unique<Node>(strand, quick(), false);
    const auto server_at = server->listen("127.0.0.1");
    const auto here = requester->listen("127.0.0.1");
    const auto elsewhere = requester->listen("127.0.0.2");
    DialOptions options;
    options.peer = server->id();
    auto connection = co_await requester->swarm->connect(server_at, options);
    EXPECT_TRUE(connection.has_value());
    if (!connection) co_return;
    const std::vector<std::string> wanted{std::string(kAutonatProtocol)};
    // The first round offers just the other IP, which leaves nothing to dial, so the request is
    // refused. The second adds the IP the server sees the requester at, and gets Ok.
    for (const bool with_here : {false, true}) {
      // The other address stands first in the list, so a server that did not filter would try it
      // before the permitted one.
      std::vector<Multiaddr> offered{elsewhere};
      if (with_here) offered.push_back(here);
      auto stream = co_await requester->swarm->open_stream_on(*connection, wanted);
      EXPECT_TRUE(stream.has_value());
      if (!stream) co_return;
      const Bytes body = encode(Message{MessageType::Dial, Dial{PeerInfo{requester->id(), offered}}, std::nullopt});
      (void)co_await write_length_prefixed(**stream, body);
      auto bytes = co_await read_length_prefixed(**stream, kMaxMessageSize);
      EXPECT_TRUE(bytes.has_value());
      if (!bytes) co_return;
      auto reply = decode_message(*bytes);
      EXPECT_TRUE(reply && reply->dial_response);
      if (!reply || !reply->dial_response) co_return;
      EXPECT_EQ(reply->dial_response->status, with_here ? ResponseStatus::Ok : ResponseStatus::DialRefused);
      if (with_here) {
        EXPECT_EQ(reply->dial_response->addr, std::optional<Multiaddr>(here));
      }
    }
    // Nothing ever reached the listener at the other address.
    for (const auto& c : requester->inbound_connections()) EXPECT_EQ(c.local_address.components()[0].value, here.components()[0].value);
    server.reset();
    requester.reset();
  }, std::chrono::seconds(30));
}
}  // namespace
