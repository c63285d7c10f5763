/*
 * Tests hole punching from its printed lines up to a real promotion between nodes. The first two
 * tests feed hand-made events to the line printer and to debug_string, so no network is involved.
 * The last one runs a relay and two other nodes in one process, follows a relayed connection until
 * both ends hold a direct one, and then reads the captured standard error. Since the capture
 * covers the whole process, the lines of both nodes land in the same text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "lumo_net/behaviour.hpp"
#include "lumo_net/diagnostics.hpp"
#include "lumo_net/pendrel_net.hpp"
#include "node_support.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "stderr_capture.hpp"

namespace {
using namespace lumo_net;
using lumo_net_test::connections;
using lumo_net_test::make_node;
using p2p_test::pause;
using p2p_test::Runtime;
using platform::p2p::DcutrEvent;
using platform::p2p::ErrorKind;
using platform::p2p::Keypair;
using platform::p2p::make_error;
using platform::p2p::PeerId;

PeerId random_peer() { return PeerId::from_public_key(Keypair::generate().public_key()); }

TEST(HolePunchLines, both_outcomes_print_with_debug_unset) {
  const auto peer = random_peer();
  const DcutrEvent promoted{peer, 7};
  const DcutrEvent failed{
      peer, std::unexpected(make_error(ErrorKind::Timeout, "no direct connection after 3 attempts"))};
  ::unsetenv("PENDREL_DEBUG");
  std::string text;
  {
    // The inner scope ends the capture before the comparison, so a failure message from the test
    // is not swallowed by it.
    lumo_net_test::StderrCapture capture;
    diagnostics::hole_punch_line(promoted);
    diagnostics::hole_punch_line(failed);
    text = capture.text();
  }
  EXPECT_EQ(text, "pendrel: dcutr promovió a directa con " + peer.to_base58() + "\n" +
                      "pendrel: dcutr NO pudo con " + peer.to_base58() + ": " +
                      platform::p2p::to_string(failed.result.error()) + "\n");
}

TEST(HolePunchLines, the_event_variant_has_its_debug_form) {
  const auto peer = random_peer();
  // The number passed as the second field comes back as the connection id: 3 prints as
  // ConnectionId(3).
  EXPECT_EQ(debug_string(behaviour_event::Dcutr{DcutrEvent{peer, 3}}),
            "PendrelBehaviourEvent: Dcutr(Event { remote_peer_id: " + peer.to_base58() +
                ", result: Ok(ConnectionId(3)) })");
  const auto error = make_error(ErrorKind::Io, "connect refused");
  EXPECT_EQ(debug_string(behaviour_event::Dcutr{DcutrEvent{peer, std::unexpected(error)}}),
            "PendrelBehaviourEvent: Dcutr(Event { remote_peer_id: " + peer.to_base58() + ", result: Err(" +
                platform::p2p::to_string(error) + ") })");
}

// Polls the node's connection list until one entry matches both peer and path kind. The pauses
// alone add up to about 10 s (1000 times 10 ms) before it gives up with false.
asio::awaitable<bool> has_connection(const PendrelNet& node, const PeerId& peer, Camino camino) {
  for (int i = 0; i < 1000; ++i) {
    const auto list = co_await connections(node);
    if (std::any_of(list.begin(), list.end(),
                    [&](const Conexion& c) { return c.peer == peer && c.camino == camino; }))
      co_return true;
    co_await pause(std::chrono::milliseconds(10));
  }
  co_return false;
}

// t is reachable only through relay r; a dials it there, and hole punching turns the relayed
// connection into a direct one on loopback. Both nodes print the line with PENDREL_DEBUG unset.
TEST(HolePunchLines, a_relayed_connection_between_nodes_is_promoted_and_both_print_it) {
  ::unsetenv("PENDREL_DEBUG");
  std::string text;
  Runtime rt;
  auto r = make_node(rt);
  auto t = make_node(rt);
  auto a = make_node(rt);
  {
    lumo_net_test::StderrCapture capture;
    rt.run(
        [&]() -> asio::awaitable<void> {
          // Port 0 lets the system choose a free port; the address that try_listen returns carries
          // the real one.
          auto relay = co_await r->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
          EXPECT_TRUE(relay.has_value());
          auto t_direct = co_await t->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
          EXPECT_TRUE(t_direct.has_value());
          auto a_direct = co_await a->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
          EXPECT_TRUE(a_direct.has_value());
          // The EXPECT macros carry on after a failure, and the ASSERT ones use a plain return,
          // which a coroutine does not allow. This check therefore has to come before the results
          // are dereferenced.
          if (!relay || !t_direct || !a_direct) co_return;
          const auto through = relay->with_peer(r->peer_id)
                                   .with(platform::p2p::Component{platform::p2p::Proto::P2pCircuit, {}});
          auto listening = co_await t->try_listen(through);
          EXPECT_TRUE(listening.has_value());
          if (!listening) co_return;
          // a is given only the circuit address, so t's direct address has to reach it by way of
          // the nodes' own exchange.
          a->dial(listening->with_peer(t->peer_id));
          // Seeing the relayed path before looking for a direct one shows that the dial really
          // went through r.
          const bool relayed = co_await has_connection(*a, t->peer_id, Camino::relevo());
          EXPECT_TRUE(relayed);
          const bool direct_a = co_await has_connection(*a, t->peer_id, Camino::directo());
          const bool direct_t = co_await has_connection(*t, a->peer_id, Camino::directo());
          EXPECT_TRUE(direct_a);
          EXPECT_TRUE(direct_t);
          // The lines follow the connections' set-up by a little.
          auto outcomes = [&] {
            // Read afresh on every call, because the nodes may still be printing.
            const auto so_far = capture.peek();
            std::size_t n = 0;
            // The prefix is common to success and failure lines, so a failed punch also ends the
            // wait below and is caught by the final checks. Searching from at + 1 moves past the
            // match just counted.
            for (auto at = so_far.find("pendrel: dcutr "); at != std::string::npos;
                 at = so_far.find("pendrel: dcutr ", at + 1))
              ++n;
            return n;
          };
          // Two lines are expected, one from a and one from t.
          for (int i = 0; i < 1000 && outcomes() < 2; ++i) co_await pause(std::chrono::milliseconds(10));
        },
        std::chrono::seconds(40));
    text = capture.text();
  }
  // a prints t's id and t prints a's id, so the two checks tell the two printers apart.
  EXPECT_NE(text.find("pendrel: dcutr promovió a directa con " + t->peer_id.to_base58() + "\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("pendrel: dcutr promovió a directa con " + a->peer_id.to_base58() + "\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("NO pudo"), std::string::npos) << text;
}
}  // namespace
