/*
 * Checks the mDNS packet code by itself, then peer discovery between two live nodes. Packets from
 * the builders are parsed back, and hand-written ones probe name compression and lengths that run
 * out of bounds. The live test joins an Mdns to a Swarm in each node, starts both on one strand
 * and polls the recorded events until each has seen the other; it is skipped unless MDNS_ISOLATED
 * is set.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <asio/strand.hpp>

#include "platform/p2p/mdns.hpp"
#include "platform/p2p/mdns_packet.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::pause;
using p2p_test::Runtime;
using namespace std::chrono_literals;

TEST(MdnsPacket, our_answer_and_query_read_back) {
  const std::string a = "/ip4/192.0.2.1/tcp/4001/p2p/12D3KooWQm";
  // A TXT string has a one-byte length, so 300 characters cannot fit; the address is left out and
  // the ones around it are kept, in order.
  const std::string too_long(300, 'x');
  auto answer = mdns::parse(mdns::build_response("abc", {a, too_long, "/ip4/192.0.2.2/tcp/1"}, 360));
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->response);
  EXPECT_FALSE(answer->asks_for_peers);
  EXPECT_EQ(answer->dnsaddrs, (std::vector<std::string>{a, "/ip4/192.0.2.2/tcp/1"}));
  EXPECT_EQ(answer->ttl, 360u);

  auto query = mdns::parse(mdns::build_query());
  ASSERT_TRUE(query.has_value());
  EXPECT_FALSE(query->response);
  EXPECT_TRUE(query->asks_for_peers);
}

// A query whose question name is a compression pointer to a name written in capitals.
TEST(MdnsPacket, compressed_names_are_followed_and_bad_ones_refused) {
  // Byte 5 is the question count, 2. The header is 12 bytes, so the name after it starts at offset
  // 12, where the pointer 0xc0, 12 leads.
  Bytes base{0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0};
  const Bytes name{4, '_', 'P', '2', 'P', 4, '_', 'u', 'd', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0};
  Bytes q = base;
  append(q, name);
  append(q, Bytes{0, 12, 0, 1});
  append(q, Bytes{0xc0, 12, 0, 12, 0, 1});
  auto parsed = mdns::parse(q);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_TRUE(parsed->asks_for_peers);

  Bytes one = base;
  // One question from here on, or the parser could fail for want of the second and not for what is
  // wrong in the tail.
  one[5] = 1;
  auto with = [&](Bytes tail) {
    Bytes p = one;
    append(p, tail);
    return p;
  };
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"header cut short", {0, 0, 0}},
      {"pointer to itself", with({0xc0, 12, 0, 12, 0, 1})},
      {"label past the end", with({9, 'a', 'b'})},
      {"reserved label kind", with({0x80, 0, 0, 12, 0, 1})},
      {"question without its type", with({0})},
      {"record longer than the packet", {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 9, 1}},
      {"TXT string past its record", {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 16, 0, 1, 0, 0, 0, 1, 0, 2, 5, 'a'}},
  };
  for (const auto& c : cases) EXPECT_FALSE(mdns::parse(c.bytes).has_value()) << c.name;
}

struct MdnsNode {
  std::vector<MdnsEvent> events;
  std::unique_ptr<Mdns> mdns;
  std::shared_ptr<Swarm> swarm;

  // The callback keeps this, so a node must not move; the test holds each through a unique_ptr.
  // The swarm gets a raw pointer to mdns and is declared after it, so the node drops its swarm
  // first.
  explicit MdnsNode(const asio::any_io_executor& strand) {
    auto key = Keypair::generate();
    auto created = Mdns::create(strand, PeerId::from_public_key(key.public_key()), MdnsConfig{},
                                [this](MdnsEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(created.has_value()) << (created ? "" : to_string(created.error()));
    if (created) mdns = std::move(*created);
    std::vector<NetworkBehaviour*> members;
    if (mdns) members.push_back(mdns.get());
    swarm = Swarm::create(strand, std::move(key), SwarmConfig{}, members, [](SwarmEvent) {});
    EXPECT_TRUE(swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
  }
  ~MdnsNode() { swarm->shutdown(); }
  bool saw(const PeerId& peer) const {
    for (const auto& e : events)
      for (const auto& [p, a] : std::get<mdns_event::Discovered>(e).peers)
        if (p == peer) return true;
    return false;
  }
};

// Multicast only inside the private network namespace the ctest wrapper makes (MDNS_ISOLATED).
TEST(MdnsIsolated, two_nodes_find_each_other_and_ignore_themselves) {
  if (!std::getenv("MDNS_ISOLATED")) GTEST_SKIP() << "multicasts only inside its own network namespace";
  Runtime rt;
  auto strand = asio::make_strand(rt.io());
  std::unique_ptr<MdnsNode> a, b;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    a = std::make_unique<MdnsNode>(strand);
    b = std::make_unique<MdnsNode>(strand);
    if (!a->mdns || !b->mdns) co_return;
    a->mdns->start(a->swarm);
    b->mdns->start(b->swarm);
    // At most 500 waits of 10 ms, about five seconds.
    for (int i = 0; i < 500 && !(a->saw(b->swarm->local_peer_id()) && b->saw(a->swarm->local_peer_id())); ++i)
      co_await pause(10ms);
    EXPECT_TRUE(a->saw(b->swarm->local_peer_id()));
    EXPECT_TRUE(b->saw(a->swarm->local_peer_id()));
    EXPECT_FALSE(a->saw(a->swarm->local_peer_id()));
    EXPECT_EQ(a->mdns->addresses_of(b->swarm->local_peer_id()), b->swarm->listen_addresses());
  });
  // The nodes are torn down on the strand they ran on, also when the first run returned early.
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    a.reset();
    b.reset();
    co_return;
  });
}
}  // namespace
