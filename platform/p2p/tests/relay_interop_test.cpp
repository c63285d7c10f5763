/*
 * Checks circuit relaying against an independent peer that runs as a child process, with the roles
 * swapped between the two tests: first the process relays between our two nodes, then our A relays
 * while the process listens through it and B dials. The process reports its progress in text
 * lines, and wait_event picks out the one a step depends on, such as the address to dial next.
 * Listening, dialling and stream work run as coroutines on the fixture's strand, while the test
 * body waits for the process between them.
 */
#include <gtest/gtest.h>

#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/relay_client.hpp"
#include "platform/p2p/relay_server.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "support/js_peer.hpp"

namespace {
using namespace platform::p2p;
using namespace std::chrono_literals;
using p2p_test::ChildProcess;
using p2p_test::json_string;
using p2p_test::eventually;
using p2p_test::pause;
using p2p_test::Runtime;
using p2p_test::wait_event;

constexpr std::string_view kSesion = "/tolvane/sesion/2.0.0";

/// Our node: identify (the other side looks for the relay protocol there), plain streams, relay
/// server and client.
struct Ours {
  // The swarm is given plain pointers to the behaviours, so they are declared ahead of it: members
  // are destroyed in reverse order, and the swarm pointer goes before what it points at.
  StreamBehaviour streams;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, [](IdentifyEvent) {}};
  RelayServer server{relay::ServerConfig{}, nullptr};
  RelayClient client{relay::ClientConfig{}, nullptr};
  std::vector<SwarmEvent> events;
  std::shared_ptr<Swarm> swarm;
  explicit Ours(const asio::any_io_executor& strand) {
    swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&streams, &identify, &server, &client},
                          [this](SwarmEvent e) { events.push_back(std::move(e)); });
    streams.attach(swarm);
  }
  ~Ours() { swarm->shutdown(); }
  // Gives the first circuit address announced and skips direct ones. It stays empty until the
  // reservation is in place, which is what the first test polls for.
  std::optional<Multiaddr> circuit_address() const {
    for (const auto& e : events)
      if (const auto* l = std::get_if<swarm_event::NewListenAddr>(&e); l && l->address.is_circuit()) return l->address;
    return std::nullopt;
  }
};

class RelayInterop : public ::testing::Test {
 protected:
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unique_ptr<Ours> a, b;
  void SetUp() override {
    rt.run_on(strand, [&]() -> asio::awaitable<void> {
      a = std::make_unique<Ours>(strand);
      b = std::make_unique<Ours>(strand);
      co_return;
    });
  }
  // The nodes shut down on the strand they ran on, while the runtime is still alive to execute
  // that work.
  void TearDown() override {
    rt.run_on(strand, [&]() -> asio::awaitable<void> {
      a.reset();
      b.reset();
      co_return;
    });
  }
};

// The other implementation relays; our B listens through it and our A dials B through it.
TEST_F(RelayInterop, our_nodes_reserve_and_connect_through_an_independent_relay) {
  if (const auto missing = p2p_test::js_peer_missing()) GTEST_SKIP() << *missing;
  ChildProcess js(p2p_test::js_peer_command(RELAY_PEER_SCRIPT, {"relay"}),
                  p2p_test::js_peer_dir());
  ASSERT_TRUE(js.started());
  const auto listening = wait_event(js, "listening", 20s);
  ASSERT_TRUE(listening.has_value()) << "the relay did not start";
  const auto relay = Multiaddr::parse(*json_string(*listening, "addr"));
  ASSERT_TRUE(relay.has_value());
  const auto through = relay->with(Component{Proto::P2pCircuit, {}});

  // Four length bytes holding 6, then six letters: ten bytes in all. The receiver compares them as
  // they are and never parses the length.
  const Bytes frame = {0, 0, 0, 6, 'r', 'e', 'l', 'e', 'v', 'o'};
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // Accepting comes before the dial, so B is already taking this protocol when A opens its
    // stream.
    auto incoming = co_await b->streams.control().accept(std::string(kSesion));
    EXPECT_TRUE(incoming.has_value());
    if (!incoming) co_return;
    // A value here means only that listening has begun; the reservation shows up later as an
    // event, hence the poll below.
    EXPECT_TRUE(b->swarm->listen(through).has_value());
    const bool reserved = co_await eventually([&] { return b->circuit_address().has_value(); });
    EXPECT_TRUE(reserved);
    if (!reserved) co_return;
    DialOptions options;
    auto connected = co_await a->swarm->connect(b->circuit_address()->with_peer(b->swarm->local_peer_id()), options);
    EXPECT_TRUE(connected.has_value()) << (connected ? "" : to_string(connected.error()));
    if (!connected) co_return;
    const std::vector<std::string> wanted{std::string(kSesion)};
    auto out = co_await a->swarm->open_stream_on(*connected, wanted);
    EXPECT_TRUE(out.has_value());
    if (!out) co_return;
    auto written = co_await (*out)->write_all(frame);
    EXPECT_TRUE(written.has_value());
    // Ends A's sending side after the frame. B must then read ten bytes and get Closed on the next
    // read, which shows that the end of the stream crossed the relay as a normal finish and not as
    // a reset.
    auto closed = co_await (*out)->close_write();
    EXPECT_TRUE(closed.has_value());
    auto in = co_await incoming->receive();
    EXPECT_TRUE(in.has_value());
    if (!in) co_return;
    Bytes got(frame.size());
    auto read = co_await in->stream->read_exact(got);
    EXPECT_TRUE(read.has_value());
    EXPECT_EQ(got, frame);
    std::array<std::uint8_t, 1> more{};
    auto end = co_await in->stream->read_some(more);
    EXPECT_FALSE(end.has_value());
    if (!end) {
      EXPECT_EQ(end.error().kind, ErrorKind::Closed);
    }
  }, 40s);
  js.close_stdin();
}

// Our A relays; the other implementation listens through it and receives a frame from our B.
TEST_F(RelayInterop, an_independent_client_reserves_at_our_relay_and_is_reached_through_it) {
  if (const auto missing = p2p_test::js_peer_missing()) GTEST_SKIP() << *missing;
  Multiaddr relay;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(a->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    // Port 0 lets the system pick a free port, so the real address is read back after listening.
    // The peer id is added because a circuit address has to name its relay.
    relay = a->swarm->listen_addresses().at(0).with_peer(a->swarm->local_peer_id());
    co_return;
  });
  const auto through = relay.with(Component{Proto::P2pCircuit, {}});
  ChildProcess js(p2p_test::js_peer_command(RELAY_PEER_SCRIPT, {"listen",
                   through.to_string()}),
                  p2p_test::js_peer_dir());
  ASSERT_TRUE(js.started());
  const auto reserved = wait_event(js, "reserved", 30s);
  if (!reserved)
    for (const auto& line : js.lines()) ADD_FAILURE() << "peer said: " << line;
  ASSERT_TRUE(reserved.has_value()) << "the other side holds no reservation at our relay";
  const auto js_address = Multiaddr::parse(*json_string(*reserved, "addr"));
  ASSERT_TRUE(js_address.has_value());
  ASSERT_TRUE(js_address->is_circuit());
  const auto js_peer = js_address->last_peer_id();
  ASSERT_TRUE(js_peer.has_value());
  EXPECT_EQ(a->server.reservation_count(), 1u);

  const Bytes frame = {0, 0, 0, 4, 'd', 'e', 's', 'c'};
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    DialOptions options;
    auto connected = co_await b->swarm->connect(*js_address, options);
    EXPECT_TRUE(connected.has_value()) << (connected ? "" : to_string(connected.error()));
    if (!connected) co_return;
    const std::vector<std::string> wanted{std::string(kSesion)};
    auto out = co_await b->swarm->open_stream_on(*connected, wanted);
    EXPECT_TRUE(out.has_value()) << (out ? "" : to_string(out.error()));
    if (!out) co_return;
    auto written = co_await (*out)->write_all(frame);
    EXPECT_TRUE(written.has_value());
    auto closed = co_await (*out)->close_write();
    EXPECT_TRUE(closed.has_value());
  }, 40s);
  const auto received = wait_event(js, "received", 20s);
  ASSERT_TRUE(received.has_value()) << "the frame did not arrive";
  // The process reports the bytes in hex: 00 00 00 04 for the length, then 64 65 73 63 for the
  // letters.
  EXPECT_EQ(json_string(*received, "data"), p2p_test::hex(frame));
  EXPECT_NE(received->find("\"clean\":true"), std::string::npos) << *received;
  // The sender must appear as B, the far end, and not as A, which merely carried the bytes.
  EXPECT_EQ(json_string(*received, "peer"), b->swarm->local_peer_id().to_base58());
  js.close_stdin();
}
}  // namespace
