/*
 * Tests the DHT through a node's public commands, with three nodes on loopback. Queries carry a
 * oneshot sender inside the command and wait for the driver's answer, while announcing and
 * dialling return nothing, so their effects are found by polling. The test is one chain: b learns
 * a by hand, a and c learn each other through identify, c announces itself, and b finds c by
 * asking a. Each step relies on the state left by the one before.
 */
#include <gtest/gtest.h>

#include "lumo_net/pendrel_net.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace lumo_net;
using p2p_test::pause;
using p2p_test::Runtime;

constexpr std::string_view kProviderKey = "tolvane/sesion/2.0.0";

// Sends the command that make builds around the reply sender and waits for the answer. If the
// sender is dropped without a reply, the result is T{}, so a caller cannot tell that from an empty
// answer.
template <typename T, typename Make>
asio::awaitable<T> ask(const PendrelNet& node, Make make) {
  auto [tx, rx] = platform::async::Oneshot<T>::make();
  node.send(make(std::move(tx)));
  auto reply = co_await rx.receive();
  co_return reply.value_or(T{});
}

asio::awaitable<std::vector<Multiaddr>> peer_addresses(const PendrelNet& node, const PeerId& peer) {
  return ask<std::vector<Multiaddr>>(node, [&](auto tx) { return command::PeerAddresses{peer, std::move(tx)}; });
}

std::vector<std::uint8_t> provider_key() { return {kProviderKey.begin(), kProviderKey.end()}; }

// Three nodes: c dials a (identify feeds both routing tables), b knows only a's address. c
// announces itself under the session key; b finds it through a.
TEST(PendrelNetDht, a_provider_announced_after_identify_is_found_by_a_third_node) {
  Runtime rt;
  // The dereference assumes that creation succeeded; there is no fallback here.
  auto a = *PendrelNet::create(rt.executor());
  auto b = *PendrelNet::create(rt.executor());
  auto c = *PendrelNet::create(rt.executor());
  rt.run(
      [&]() -> asio::awaitable<void> {
        auto a_addr = co_await a->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
        auto c_addr = co_await c->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
        EXPECT_TRUE(a_addr && c_addr);
        if (!a_addr || !c_addr) co_return;
        // Asked before add_dht_peer, to show that the entry found later comes from that call.
        const auto unknown = co_await peer_addresses(*b, a->peer_id);
        EXPECT_TRUE(unknown.empty()) << "an unknown peer has no addresses";
        b->add_dht_peer(a->peer_id, *a_addr);
        const auto known = co_await peer_addresses(*b, a->peer_id);
        EXPECT_EQ(known, std::vector<Multiaddr>{*a_addr});

        c->dial(a_addr->with_peer(a->peer_id));
        bool fed = false;
        for (int i = 0; i < 500 && !fed; ++i) {
          const auto at_a = co_await peer_addresses(*a, c->peer_id);
          const auto at_c = co_await peer_addresses(*c, a->peer_id);
          // Both directions are needed: c must know a in order to announce to it, and a must know
          // c.
          fed = !at_a.empty() && !at_c.empty();
          if (!fed) co_await pause(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(fed) << "identify did not feed the routing tables";
        if (!fed) co_return;
        // The table holds the address c listens on, not the temporary port its outgoing connection
        // came from.
        const auto c_at_a = co_await peer_addresses(*a, c->peer_id);
        EXPECT_EQ(c_at_a, std::vector<Multiaddr>{*c_addr});

        c->start_providing(provider_key());
        std::vector<PeerId> providers;
        // start_providing gives no sign of completion, so b repeats the lookup until the record
        // has reached a. The pauses allow about 4 s (200 times 20 ms).
        for (int i = 0; i < 200 && providers.empty(); ++i) {
          providers = co_await ask<std::vector<PeerId>>(
              *b, [&](auto tx) { return command::GetProviders{provider_key(), std::move(tx)}; });
          if (providers.empty()) co_await pause(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(providers, std::vector<PeerId>{c->peer_id});

        // b was given only a by hand, so finding c in the list shows that the lookup went on
        // through a.
        auto closest = co_await ask<std::vector<DiscoveredPeer>>(
            *b, [&](auto tx) { return command::ClosestPeers{c->peer_id, std::move(tx)}; });
        std::vector<PeerId> ids;
        for (const auto& p : closest) ids.push_back(p.peer);
        // Only membership is checked; the order of the peers is left open.
        EXPECT_NE(std::find(ids.begin(), ids.end(), a->peer_id), ids.end());
        EXPECT_NE(std::find(ids.begin(), ids.end(), c->peer_id), ids.end());

        // Withdrawing is local: c no longer lists itself, while a still answers with its copy.
        c->stop_providing(provider_key());
        auto own = co_await ask<std::vector<PeerId>>(
            *c, [&](auto tx) { return command::GetProviders{provider_key(), std::move(tx)}; });
        EXPECT_EQ(own, std::vector<PeerId>{c->peer_id}) << "a still holds c's record";
      },
      std::chrono::seconds(40));
}
}  // namespace
