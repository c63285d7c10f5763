/*
 * Tests the hole-punch message codec on raw bytes, then whole hole-punch runs between two swarms
 * in one process. The nodes find one another through a table owned by the fixture: the loop
 * circuit looks up the dialled peer there and hands its swarm one end of an in-memory pipe. A
 * node's callbacks append outcomes and swarm events to plain vectors, which the tests poll. Nodes
 * are created, driven and destroyed on the fixture's strand, so those vectors need no lock.
 * Addresses to offer must be set before the relayed dial, because that dial sets the punching off.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/dcutr.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "platform/p2p/varint.hpp"
#include "test_pipe.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::eventually;
using p2p_test::pause;
using p2p_test::Runtime;
using namespace std::chrono_literals;

// Dereferences the parse result unchecked, so the text must be a valid multiaddr.
Multiaddr addr(std::string_view text) { return *Multiaddr::parse(text); }
PeerId random_peer() { return PeerId::from_public_key(Keypair::generate().public_key()); }

TEST(DcutrMessage, both_types_survive_a_round_trip_with_their_wire_form) {
  dcutr::HolePunch connect{dcutr::Type::Connect, {addr("/ip4/127.0.0.1/tcp/4001"), addr("/ip6/::1/tcp/5")}};
  const auto back = dcutr::decode_hole_punch(dcutr::encode(connect));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, connect);
  // Tag 0x08 is field 1 as a varint. SYNC is 300 on the wire and needs two bytes: 0xac carries the
  // low seven bits (44) and 0x02 adds 2 * 128.
  EXPECT_EQ(dcutr::encode(dcutr::HolePunch{dcutr::Type::Sync, {}}), (Bytes{0x08, 0xac, 0x02}));
  // CONNECT is 100, which is below 128 and so fits the single byte 0x64.
  const Bytes bare_connect{0x08, 0x64};
  EXPECT_EQ(dcutr::encode(dcutr::HolePunch{dcutr::Type::Connect, {}}), bare_connect);
}

TEST(DcutrMessage, malformed_messages_are_refused_and_unknown_parts_skipped) {
  // The bytes are protobuf. 0xc8 0x01 is type 200; 0x0a is field 1 sent as length-delimited
  // instead of varint; 0x10 is field 2 sent as varint instead of length-delimited; 0x12 0x08
  // promises eight address bytes where two follow; a final 0xac has its continuation bit set with
  // nothing after it.
  const struct {
    const char* name;
    Bytes bytes;
  } refused[] = {
      {"no type", {}},
      {"unknown type", {0x08, 0xc8, 0x01}},
      {"type with the wrong wire type", {0x0a, 0x01, 0x64}},
      {"addresses with the wrong wire type", {0x08, 0x64, 0x10, 0x01}},
      {"address longer than the message", {0x08, 0x64, 0x12, 0x08, 0x04, 0x7f}},
      {"truncated type", {0x08, 0xac}},
  };
  for (const auto& c : refused) EXPECT_FALSE(dcutr::decode_hole_punch(c.bytes).has_value()) << c.name;

  // An unknown field and an address with an unknown protocol code are left out, the rest kept.
  Bytes message{0x08, 0x64, 0x1a, 0x01, 0x00, 0x12, 0x02, 0xff, 0x7f};
  const Bytes good = addr("/ip4/10.0.0.1/tcp/9").to_bytes();
  // The good address goes last, so it is found only if decoding carries on past both skipped
  // parts. Its length fits one varint byte: five bytes for ip4 plus three for tcp make 8.
  message.push_back(0x12);
  message.push_back(static_cast<std::uint8_t>(good.size()));
  append(message, good);
  const auto decoded = dcutr::decode_hole_punch(message);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->obs_addrs, (std::vector<Multiaddr>{addr("/ip4/10.0.0.1/tcp/9")}));
}

/// Serves /p2p-circuit addresses without a relay: the dialled node gets the other end of an
/// in-memory pipe as an inbound connection from a circuit-shaped address, so both sides see a
/// relayed connection.
struct LoopCircuit final : NetworkBehaviour {
  // Not owned; the table must outlive this behaviour. Its weak pointers keep no swarm alive, so an
  // entry can outlast its node.
  std::unordered_map<PeerId, std::weak_ptr<Swarm>>* nodes = nullptr;
  // Used only as text inside circuit addresses; nothing ever dials this peer.
  PeerId relay;

  bool serves(const Multiaddr& address) const override { return address.is_circuit(); }
  asio::awaitable<Result<std::unique_ptr<ByteStream>>> dial_raw(Swarm& swarm, Multiaddr address) override {
    const auto target_id = address.last_peer_id();
    // An address without a peer id also yields end(), so the next line handles it together with an
    // unknown peer. A node that has been destroyed fails in lock() and gives the same Io error.
    const auto found = target_id ? nodes->find(*target_id) : nodes->end();
    auto target = found == nodes->end() ? nullptr : found->second.lock();
    if (!target) co_return std::unexpected(make_error(ErrorKind::Io, "no such node"));
    auto [near, far] = p2p_test::make_pipe();
    auto from =
        addr(fmt::format("/ip4/127.0.0.1/tcp/4001/p2p/{}/p2p-circuit/p2p/{}", relay, swarm.local_peer_id()));
    // Accepting runs detached so that the near end is returned at once. If accept_raw waits for
    // bytes from the dialler, awaiting it here would never finish, as the dialler would not have
    // its end yet. The captured shared pointer keeps the target alive meanwhile.
    asio::co_spawn(
        target->executor(),
        [target, far = std::move(far), from]() mutable -> asio::awaitable<void> {
          (void)co_await target->accept_raw(std::move(far), from, Multiaddr{});
        },
        asio::detached);
    // The explicit move is needed: a structured binding is not moved from implicitly on return,
    // and a unique_ptr cannot be copied.
    co_return std::move(near);
  }
};

/// A swarm with streams, identify, hole punching and the loop circuit, recording hole-punch outcomes.
struct PunchNode {
  StreamBehaviour streams;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, nullptr};
  std::vector<Multiaddr> claimed;  ///< offered instead of what identify saw, when set
  std::vector<DcutrEvent> outcomes;
  Dcutr dcutr;
  LoopCircuit circuit;
  std::vector<SwarmEvent> events;
  // Declared last, so this reference is released before the behaviours that the swarm was given as
  // raw pointers are destroyed.
  std::shared_ptr<Swarm> swarm;

  // The callbacks capture `this`, so a node must stay at one address; the tests hold it by
  // unique_ptr. `claimed` is read whenever the callback runs, so a test may fill it after
  // construction. With `punches` false the Dcutr member still exists, but the swarm is not told
  // about it.
  PunchNode(const asio::any_io_executor& strand, std::unordered_map<PeerId, std::weak_ptr<Swarm>>& nodes,
            const PeerId& relay, bool punches = true, SwarmConfig swarm_config = {},
            DcutrConfig dcutr_config = {})
      : dcutr([this] { return claimed.empty() ? identify.observed() : claimed; },
              [this](DcutrEvent e) { outcomes.push_back(std::move(e)); }, dcutr_config) {
    circuit.nodes = &nodes;
    circuit.relay = relay;
    std::vector<NetworkBehaviour*> members{&streams, &identify, &circuit};
    // Gives the order streams, identify, dcutr, circuit.
    if (punches) members.insert(members.begin() + 2, &dcutr);
    swarm = Swarm::create(strand, Keypair::generate(), swarm_config, members,
                          [this](SwarmEvent e) { events.push_back(std::move(e)); });
    streams.attach(swarm);
    // From here on the loop circuit can reach this node. The destructor leaves the entry behind,
    // and it simply expires.
    nodes[swarm->local_peer_id()] = swarm;
  }
  // Must run on the strand that the swarm was created with, which the fixture's TearDown arranges.
  ~PunchNode() { swarm->shutdown(); }

  const PeerId& id() const { return swarm->local_peer_id(); }
  void listen() { EXPECT_TRUE(swarm->listen(addr("/ip4/127.0.0.1/tcp/0")).has_value()); }
  Multiaddr circuit_to(const PeerId& target, const PeerId& relay_id) const {
    return addr(fmt::format("/ip4/127.0.0.1/tcp/4001/p2p/{}/p2p-circuit/p2p/{}", relay_id, target));
  }
  // Returns a copy, or nullopt once the connection has gone, so the tests also use it to ask
  // whether a connection is still open.
  std::optional<ConnectionInfo> connection(ConnectionId id) const {
    for (const auto& c : swarm->connections())
      if (c.id == id) return c;
    return std::nullopt;
  }
  std::size_t dial_failures() const {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const SwarmEvent& e) {
      return std::holds_alternative<swarm_event::OutgoingConnectionError>(e);
    }));
  }
};

// Member order matters: the runtime is declared first and so outlives the strand, the table and
// the nodes that use it.
class DcutrTest : public ::testing::Test {
 protected:
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unordered_map<PeerId, std::weak_ptr<Swarm>> nodes;
  PeerId relay = random_peer();
  std::unique_ptr<PunchNode> a, b;

  void run(std::function<asio::awaitable<void>()> task) {
    rt.run_on(strand, std::move(task), std::chrono::seconds(40));
  }
  // Resetting the nodes inside run() makes their shutdown happen on the strand rather than the
  // test thread. A test that stopped before creating a node leaves a null pointer, for which reset
  // does nothing.
  void TearDown() override {
    run([&]() -> asio::awaitable<void> {
      a.reset();
      b.reset();
      co_return;
    });
  }
  /// a dials b through the circuit; gives a's relayed connection.
  asio::awaitable<Result<ConnectionId>> relay_a_to_b() {
    const auto through = a->circuit_to(b->id(), relay);
    DialOptions options;
    co_return co_await a->swarm->connect(through, options);
  }
};

// The side that accepted the relayed connection (b) starts the exchange and the side that dialled
// (a) answers, yet both must report exactly one outcome.
TEST_F(DcutrTest, a_relayed_connection_is_promoted_to_a_direct_one_on_both_sides) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<PunchNode>(strand, nodes, relay);
    b = std::make_unique<PunchNode>(strand, nodes, relay);
    a->listen();
    b->listen();
    auto relayed = co_await relay_a_to_b();
    EXPECT_TRUE(relayed.has_value()) << (relayed ? "" : to_string(relayed.error()));
    // ASSERT macros contain a plain `return`, which a coroutine does not allow. Inside these tasks
    // a failed EXPECT is therefore followed by an explicit co_return before anything is
    // dereferenced.
    if (!relayed) co_return;
    // Copied now, because the relayed connection may have closed by the time keep_alive is asked
    // about it below.
    const auto relayed_info = *a->connection(*relayed);
    EXPECT_TRUE(relayed_info.relayed());

    const bool reported = co_await eventually([&] { return !a->outcomes.empty() && !b->outcomes.empty(); });
    EXPECT_TRUE(reported);
    if (!reported) co_return;
    for (const auto& [node, peer] : {std::pair{a.get(), b->id()}, std::pair{b.get(), a->id()}}) {
      EXPECT_EQ(node->outcomes.size(), 1u);
      // Guards front() below, which is undefined on an empty vector.
      if (node->outcomes.size() != 1) continue;
      const auto& outcome = node->outcomes.front();
      EXPECT_EQ(outcome.remote, peer);
      EXPECT_TRUE(outcome.result.has_value()) << (outcome.result ? "" : to_string(outcome.result.error()));
      if (!outcome.result) continue;
      // The reported connection is a direct one with the peer, unless it already ended.
      if (const auto direct = node->connection(*outcome.result)) {
        EXPECT_EQ(direct->peer, peer);
        EXPECT_FALSE(direct->relayed());
      }
    }
    // Once over, hole punching no longer holds the relayed connection open.
    EXPECT_FALSE(a->dcutr.keep_alive(relayed_info));
  });
}

// With nothing listening on the loopback port, a dial is refused at once instead of timing out, so
// three rounds finish quickly.
TEST_F(DcutrTest, dials_that_fail_three_times_report_the_failure_on_both_sides) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<PunchNode>(strand, nodes, relay);
    b = std::make_unique<PunchNode>(strand, nodes, relay);
    // Neither listens, and each offers a port where nothing listens.
    a->claimed = {addr("/ip4/127.0.0.1/tcp/9")};
    b->claimed = {addr("/ip4/127.0.0.1/tcp/9")};
    auto relayed = co_await relay_a_to_b();
    EXPECT_TRUE(relayed.has_value());
    if (!relayed) co_return;
    const bool reported = co_await eventually([&] { return !a->outcomes.empty() && !b->outcomes.empty(); });
    EXPECT_TRUE(reported);
    if (!reported) co_return;
    for (auto* node : {a.get(), b.get()}) {
      EXPECT_EQ(node->outcomes.size(), 1u);
      if (node->outcomes.size() != 1) continue;
      EXPECT_FALSE(node->outcomes.front().result.has_value());
      if (node->outcomes.front().result) continue;
      EXPECT_EQ(node->outcomes.front().result.error().kind, ErrorKind::Io);
      EXPECT_NE(node->outcomes.front().result.error().detail.find("after 3 attempts"), std::string::npos)
          << node->outcomes.front().result.error().detail;
      // One dial per round.
      EXPECT_EQ(node->dial_failures(), 3u);
    }
    // The relayed connection survives the failed rounds.
    EXPECT_TRUE(a->connection(*relayed).has_value());
  });
}

// Here a's swarm does not know the protocol, so b's attempt to open the stream fails. That is
// final: b reports Unsupported after one attempt, although the same default configuration makes
// three when dials fail.
TEST_F(DcutrTest, a_peer_without_hole_punching_is_given_up_after_one_round) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<PunchNode>(strand, nodes, relay, false);
    b = std::make_unique<PunchNode>(strand, nodes, relay);
    a->listen();
    b->listen();
    auto relayed = co_await relay_a_to_b();
    EXPECT_TRUE(relayed.has_value());
    const bool reported = co_await eventually([&] { return !b->outcomes.empty(); });
    EXPECT_TRUE(reported);
    if (!reported) co_return;
    EXPECT_EQ(b->outcomes.front().remote, a->id());
    EXPECT_FALSE(b->outcomes.front().result.has_value());
    if (b->outcomes.front().result) co_return;
    EXPECT_EQ(b->outcomes.front().result.error().kind, ErrorKind::Unsupported);
    EXPECT_NE(b->outcomes.front().result.error().detail.find("after 1 attempt;"), std::string::npos)
        << b->outcomes.front().result.error().detail;
  });
}

TEST_F(DcutrTest, a_round_keeps_the_relayed_connection_open_past_the_idle_timeout) {
  run([&]() -> asio::awaitable<void> {
    // The offered address accepts and then stays silent, so each side's dial hangs in its handshake
    // until the set-up deadline; the idle timeout is far shorter.
    asio::ip::tcp::acceptor silent(strand, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    // Keeps the accepted sockets open. Dropping one would close it and end that side's dial early.
    std::vector<asio::ip::tcp::socket> held;
    // The loop refers to `silent` and `held` in the enclosing coroutine. It ends at the first
    // accept error and touches neither after that.
    asio::co_spawn(
        strand,
        [&]() -> asio::awaitable<void> {
          for (;;) {
            std::error_code ec;
            auto s = co_await silent.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            held.push_back(std::move(s));
          }
        },
        asio::detached);
    SwarmConfig swarm_config;
    // The three times must stay well apart: idle after 100 ms, checked after 400 ms, and dials
    // given up after 3 s.
    swarm_config.idle_timeout = 100ms;
    swarm_config.setup_timeout = 3s;
    DcutrConfig one_round;
    // A single attempt limits the test to one set-up deadline.
    one_round.max_attempts = 1;
    a = std::make_unique<PunchNode>(strand, nodes, relay, true, swarm_config, one_round);
    b = std::make_unique<PunchNode>(strand, nodes, relay, true, swarm_config, one_round);
    const auto hole = addr(fmt::format("/ip4/127.0.0.1/tcp/{}", silent.local_endpoint().port()));
    a->claimed = {hole};
    b->claimed = {hole};
    auto relayed = co_await relay_a_to_b();
    EXPECT_TRUE(relayed.has_value());
    if (!relayed) co_return;
    // One socket from each side: both dials have reached the silent listener and are now stuck.
    const bool dialling = co_await eventually([&] { return held.size() >= 2; });
    EXPECT_TRUE(dialling);
    // Four idle timeouts pass, yet the 3 s deadline is still far off, so the round must still be
    // running.
    co_await pause(400ms);
    EXPECT_TRUE(a->connection(*relayed).has_value()) << "closed while a round ran";
    EXPECT_TRUE(a->outcomes.empty());
    // Once the round has failed nothing holds the connection, and it goes idle.
    const bool closed = co_await eventually([&] { return !a->outcomes.empty() && !a->connection(*relayed); });
    EXPECT_TRUE(closed);
    std::error_code ignored;
    // Aborts the pending accept, which ends the accept loop.
    silent.close(ignored);
  });
}

TEST_F(DcutrTest, the_answering_side_refuses_bad_messages_and_gives_up_after_three) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<PunchNode>(strand, nodes, relay);
    // b has no hole punching of its own and speaks the protocol by hand.
    b = std::make_unique<PunchNode>(strand, nodes, relay, false);
    // A second owner of b's swarm for as long as this task runs.
    const auto rogue = b->swarm;
    a->listen();
    const auto through = a->circuit_to(rogue->local_peer_id(), relay);
    DialOptions options;
    auto relayed = co_await a->swarm->connect(through, options);
    EXPECT_TRUE(relayed.has_value());
    std::optional<ConnectionId> on_rogue;
    // The dial from a is the first connection this new swarm has had, so the id left after the
    // loop is the relayed one.
    for (const auto& c : rogue->connections()) on_rogue = c.id;
    EXPECT_TRUE(on_rogue.has_value());
    if (!relayed || !on_rogue) co_return;

    // Only the length prefix is sent, with no body, so the refusal has to come from the announced
    // size alone.
    Bytes too_long = varint::encoded(dcutr::kMaxMessageSize + 1);
    const Bytes garbage{0x02, 0x08, 0x07};  // CONNECT with an unknown type
    // SYNC is three bytes long, so this message is framed correctly and is wrong only in its place
    // in the exchange.
    const Bytes sync_first = varint::encoded(3);
    const std::vector<Bytes> sends{garbage, too_long, [&] {
                                     Bytes s = sync_first;
                                     append(s, Bytes{0x08, 0xac, 0x02});  // SYNC where CONNECT belongs
                                     return s;
                                   }()};
    const std::vector<std::string> wanted{std::string(kDcutrProtocol)};
    // A reset ends the stream, so each bad message needs a new one. Three messages use up the
    // three rounds after which the answering side reports.
    for (const auto& bytes : sends) {
      auto stream = co_await rogue->open_stream_on(*on_rogue, wanted);
      EXPECT_TRUE(stream.has_value());
      if (!stream) co_return;
      const bool written = static_cast<bool>(co_await (*stream)->write_all(bytes));
      EXPECT_TRUE(written);
      // One byte is enough, since reading anything at all would mean a reply was sent.
      std::array<std::uint8_t, 1> byte{};
      // The answering side resets the stream instead of replying.
      auto read = co_await (*stream)->read_some(byte);
      EXPECT_FALSE(read.has_value());
    }
    const bool reported = co_await eventually([&] { return !a->outcomes.empty(); });
    EXPECT_TRUE(reported);
    if (reported) {
      EXPECT_EQ(a->outcomes.front().remote, rogue->local_peer_id());
      EXPECT_FALSE(a->outcomes.front().result.has_value());
    }
  });
}
}  // namespace
