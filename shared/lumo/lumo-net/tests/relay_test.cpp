/*
 * Checks that one node reaches another through a third acting as relay, and that relay events
 * print in a fixed debug form. The connection test is one coroutine on a shared runtime: R
 * listens, T listens through R, A dials T, then bytes travel from A to T. Later steps use the
 * results of earlier ones, so a failed step ends the coroutine early.
 */
#include <gtest/gtest.h>

#include "lumo_net/behaviour.hpp"
#include "lumo_net/pendrel_net.hpp"
#include "node_support.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace lumo_net;
using lumo_net_test::connections;
using lumo_net_test::make_node;
using p2p_test::pause;
using p2p_test::Runtime;
using platform::p2p::Bytes;

constexpr std::string_view kSesion = "/tolvane/sesion/2.0.0";

// Polls up to 500 times with a 10 ms pause, about five seconds of waiting, because the connection
// may appear some time after the dial. An empty list means the tries ran out, so callers check for
// it before indexing.
asio::awaitable<std::vector<Conexion>> wait_relayed(const PendrelNet& node) {
  for (int i = 0; i < 500; ++i) {
    auto list = co_await connections(node);
    std::erase_if(list, [](const Conexion& c) { return c.camino != Camino::relevo(); });
    if (!list.empty()) co_return list;
    co_await pause(std::chrono::milliseconds(10));
  }
  co_return std::vector<Conexion>{};
}

// T listens through relay R; A dials T's circuit address and both list the connection as relayed.
TEST(PendrelNetRelay, a_node_listening_through_a_relay_is_reached_over_a_relayed_connection) {
  Runtime rt;
  auto r = make_node(rt);
  auto t = make_node(rt);
  auto a = make_node(rt);
  rt.run([&]() -> asio::awaitable<void> {
    auto relay = co_await r->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
    EXPECT_TRUE(relay.has_value());
    // ASSERT macros expand to a plain return, which a coroutine does not allow, so a fatal check
    // here is an EXPECT followed by co_return.
    if (!relay) co_return;
    const auto through = relay->with_peer(r->peer_id).with(platform::p2p::Component{platform::p2p::Proto::P2pCircuit, {}});
    auto listening = co_await t->try_listen(through);
    EXPECT_TRUE(listening.has_value());
    if (!listening) co_return;
    EXPECT_EQ(*listening, through);
    // T accepts the protocol before A dials, so it is registered by the time A opens its stream.
    auto incoming = co_await t->stream.accept(std::string(kSesion));
    EXPECT_TRUE(incoming.has_value());
    if (!incoming) co_return;

    a->dial(listening->with_peer(t->peer_id));
    const auto seen_by_a = co_await wait_relayed(*a);
    EXPECT_EQ(seen_by_a.size(), 1u);
    if (seen_by_a.empty()) co_return;
    EXPECT_EQ(seen_by_a[0].peer, t->peer_id);
    EXPECT_EQ(seen_by_a[0].addr, through);
    const auto seen_by_t = co_await wait_relayed(*t);
    EXPECT_EQ(seen_by_t.size(), 1u);
    if (!seen_by_t.empty()) {
      EXPECT_EQ(seen_by_t[0].peer, a->peer_id);
    }

    const Bytes frame = {0, 0, 0, 2, 'o', 'k'};
    auto out = co_await a->stream.open_stream(t->peer_id, std::string(kSesion));
    EXPECT_TRUE(out.has_value());
    if (!out) co_return;
    auto written = co_await (*out)->write_all(frame);
    EXPECT_TRUE(written.has_value());
    auto closed = co_await (*out)->close();
    EXPECT_TRUE(closed.has_value());
    auto in = co_await incoming->receive();
    EXPECT_TRUE(in.has_value());
    if (!in) co_return;
    // read_exact fills the buffer it is given, so the size set here decides how much is awaited:
    // six bytes, the first four included.
    Bytes got(frame.size());
    auto read = co_await in->stream->read_exact(got);
    EXPECT_TRUE(read.has_value());
    EXPECT_EQ(got, frame);
  });
}

TEST(PendrelNetRelay, relay_events_have_a_debug_form) {
  const auto peer = PeerId::from_public_key(platform::p2p::Keypair::generate().public_key());
  namespace relay = platform::p2p::relay;
  const PendrelBehaviourEvent opened = behaviour_event::Relay{relay::server_event::CircuitOpened{peer, peer}};
  EXPECT_EQ(debug_string(opened),
            fmt::format("PendrelBehaviourEvent: Relay(CircuitOpened {{ source: {}, target: {} }})", peer, peer));
  // The third field is empty and does not appear in the expected text. Doubled braces are fmt's
  // escape for single ones.
  const PendrelBehaviourEvent inbound =
      behaviour_event::RelayClient{relay::client_event::InboundCircuitEstablished{peer, peer, std::nullopt}};
  EXPECT_EQ(debug_string(inbound),
            fmt::format("PendrelBehaviourEvent: RelayClient(InboundCircuitEstablished {{ source: {}, relay: {} }})",
                        peer, peer));
}
}  // namespace
