/*
 * Tests the DHT from its parts up to whole nodes. The message codec, the routing table and the
 * store are first driven directly, without a network, and the store's expiry runs on a clock the
 * test moves by hand. The remaining tests build real nodes on loopback, all on one strand, and
 * link them by adding addresses to their tables or by connecting them. Queries return an id at
 * once and deliver reports later, so these tests poll until the final report for that id is there,
 * then inspect the reports and the stores. The nodes are destroyed on the same strand.
 */
#include <gtest/gtest.h>

#include <set>

#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/kademlia.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "support/co_assert.hpp"

namespace {
using namespace platform::p2p;
using namespace platform::p2p::kad;
using p2p_test::eventually;
using p2p_test::pause;
using p2p_test::Runtime;
using namespace std::chrono_literals;

// Makes a new key pair on each call, so two calls give two different peers.
PeerId random_peer() { return PeerId::from_public_key(Keypair::generate().public_key()); }
// The port is narrowed to 16 bits, so it must lie between 0 and 65535.
Multiaddr addr(int port) { return Multiaddr::ip_tcp({127, 0, 0, 1}, static_cast<std::uint16_t>(port)); }

// Compares the whole message, so a field the codec dropped or mixed up shows. One peer has two
// addresses and the other none, which covers the repeated and the empty list.
TEST(KadMessage, every_field_survives_a_round_trip) {
  Message m;
  m.type = MessageType::GetProviders;
  m.cluster_level_raw = 7;
  m.key = {1, 2, 3};
  m.record = Record{{9}, {8, 7}, "2026-01-01"};
  m.closer_peers = {KadPeer{random_peer(), {addr(1), addr(2)}, ConnectionType::CanConnect}};
  m.provider_peers = {KadPeer{random_peer(), {}, ConnectionType::Connected}};
  auto back = decode_message(encode(m));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
}

TEST(KadMessage, malformed_messages_are_refused) {
  const Bytes peer = random_peer().to_bytes();
  // Wraps the bytes of one peer entry in an otherwise valid message. The entry's length is written
  // as a single byte, so it is meant for short entries only.
  auto with_peer = [&](Bytes inner) {
    Bytes m{0x08, 0x04, 0x42, static_cast<std::uint8_t>(inner.size())};
    append(m, inner);
    return m;
  };
  Bytes peer_field{0x0a, static_cast<std::uint8_t>(peer.size())};
  append(peer_field, peer);
  // The valid entry plus two bytes; since the entry alone decodes at the end, those two bytes must
  // be what gets it refused.
  Bytes bad_connection = peer_field;
  append(bad_connection, Bytes{0x18, 0x09});
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"unknown message type", {0x08, 0x06}},
      {"type with the wrong wire type", {0x0a, 0x01, 0x00}},
      {"key longer than the message", {0x08, 0x04, 0x12, 0x05, 0x01}},
      {"closer peer without an id", with_peer({0x12, 0x00})},
      {"closer peer with a broken id", with_peer({0x0a, 0x02, 0x55, 0x55})},
      {"unknown connection type", with_peer(bad_connection)},
      {"record that does not parse", {0x08, 0x00, 0x1a, 0x02, 0x0a, 0x07}},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_message(c.bytes).has_value()) << c.name;
  // The well-formed neighbour of the peer cases decodes, so each case fails for its own reason.
  EXPECT_TRUE(decode_message(with_peer(peer_field)).has_value());
}

// The bucket is the position of the highest set bit in the 256-bit distance, with bits[0] as the
// most significant byte. Equal keys have no such bit and so no bucket.
TEST(KadRouting, distances_place_peers_in_buckets) {
  KeyBits a;
  KeyBits b = a;
  EXPECT_EQ(bucket_index(distance(a, b)), std::nullopt);
  b.bits[0] = 0x80;
  EXPECT_EQ(bucket_index(distance(a, b)), 255u);
  b = a;
  b.bits[31] = 0x01;
  EXPECT_EQ(bucket_index(distance(a, b)), 0u);
  // The 0x01 in byte 31 is still set but does not count, as a higher bit wins: byte 30 starts at
  // bit 8 and 0x10 is its bit 4, which gives 12.
  b.bits[30] = 0x10;
  EXPECT_EQ(bucket_index(distance(a, b)), 12u);
}

TEST(KadRouting, a_full_bucket_keeps_a_pending_entry_that_replaces_a_removed_one) {
  const PeerId local = random_peer();
  RoutingTable table(local);
  // A table never takes its own peer.
  EXPECT_EQ(table.add_address(local, addr(1)), Inserted::Refused);
  // Half of all peers fall in the farthest bucket; gather more than it holds.
  const auto local_key = KeyBits::of_peer(local);
  std::vector<PeerId> far;
  // Two more than a bucket holds: one to become pending and a newer one to push it out. About
  // every second random peer qualifies, so the loop ends soon.
  while (far.size() < kBucketSize + 2) {
    auto p = random_peer();
    if (bucket_index(distance(local_key, KeyBits::of_peer(p))) == 255u) far.push_back(p);
  }
  for (std::size_t i = 0; i < kBucketSize; ++i) EXPECT_EQ(table.add_address(far[i], addr(100)), Inserted::Added);
  // A known peer needs no room even in a full bucket; the new address is added behind the old one.
  EXPECT_EQ(table.add_address(far[0], addr(101)), Inserted::Updated);
  EXPECT_EQ(table.find(far[0])->addrs, (std::vector<Multiaddr>{addr(100), addr(101)}));
  EXPECT_EQ(table.add_address(far[kBucketSize], addr(102)), Inserted::Pending);
  // A pending entry is not visible to lookups until it gets a real place.
  EXPECT_EQ(table.find(far[kBucketSize]), nullptr);
  // A newer arrival takes the single pending place.
  EXPECT_EQ(table.add_address(far[kBucketSize + 1], addr(103)), Inserted::Pending);
  // The removal promotes the pending peer at once. Only the newest arrival was still waiting, so
  // the earlier one stays absent and the bucket is full again.
  table.remove(far[3]);
  EXPECT_EQ(table.find(far[3]), nullptr);
  ASSERT_NE(table.find(far[kBucketSize + 1]), nullptr);
  EXPECT_EQ(table.find(far[kBucketSize]), nullptr);
  EXPECT_EQ(table.size(), kBucketSize);

  const auto target = KeyBits::of_key(as_bytes("tolvane/sesion/2.0.0"));
  // All entries share one bucket as seen from the local peer, so the order has to come from their
  // distance to the target itself.
  const auto nearest = table.closest(target, 5);
  ASSERT_EQ(nearest.size(), 5u);
  // Strictly less is right, because two different keys never have the same XOR distance to one
  // target.
  for (std::size_t i = 1; i < nearest.size(); ++i)
    EXPECT_LT(distance(nearest[i - 1].key, target), distance(nearest[i].key, target));
}

TEST(KadStore, limits_hold) {
  const PeerId local = random_peer();
  // As the checks below show: two records, values of up to four bytes, two providers for a key and
  // one key provided by ourselves.
  MemoryStore store(local, StoreLimits{2, 4, 2, 1});
  EXPECT_TRUE(store.put(Record{{1}, {1, 2, 3, 4}, {}}).has_value());
  EXPECT_EQ(store.put(Record{{2}, {1, 2, 3, 4, 5}, {}}).error().kind, ErrorKind::TooLarge);
  EXPECT_TRUE(store.put(Record{{2}, {}, {}}).has_value());
  // Both places are taken by keys 1 and 2, so a third key is refused although its value is empty.
  EXPECT_FALSE(store.put(Record{{3}, {}, {}}).has_value());
  EXPECT_TRUE(store.put(Record{{2}, {5}, {}}).has_value()) << "replacing a record needs no room";
  EXPECT_EQ(store.get(Bytes{2})->value, Bytes{5});

  const Bytes key{7};
  const PeerId p1 = random_peer(), p2 = random_peer(), p3 = random_peer();
  EXPECT_TRUE(store.add_provider(key, KadPeer{p1, {}, {}}).has_value());
  EXPECT_TRUE(store.add_provider(key, KadPeer{p2, {}, {}}).has_value());
  EXPECT_TRUE(store.add_provider(key, KadPeer{p1, {addr(5)}, {}}).has_value()) << "a refresh needs no room";
  EXPECT_FALSE(store.add_provider(key, KadPeer{p3, {}, {}}).has_value());
  // Our own entry does not count against the two providers allowed, so the key ends up with three.
  EXPECT_TRUE(store.add_provider(key, KadPeer{local, {}, {}}).has_value());
  EXPECT_FALSE(store.add_provider(Bytes{8}, KadPeer{local, {}, {}}).has_value()) << "one provided key at most";
  auto providers = store.providers(key);
  ASSERT_EQ(providers.size(), 3u);
  // Our own entry is listed first. The one after it is p1, whose refresh replaced its empty
  // address list.
  EXPECT_EQ(providers[0].id, local);
  EXPECT_EQ(providers[1].addrs, std::vector<Multiaddr>{addr(5)});
  // Removing ourselves from the key also takes the key off the list of those we provide.
  store.remove_provider(key, local);
  EXPECT_EQ(store.providers(key).size(), 2u);
  EXPECT_TRUE(store.provided().empty());
}

TEST(KadStore, other_peers_entries_expire_unless_refreshed_and_our_own_stay) {
  const PeerId local = random_peer(), other = random_peer(), late = random_peer();
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // One record and one foreign provider for a key, so an expired entry that still took up room
  // would make the later insertions fail.
  StoreLimits limits{1, 16, 1, 4};
  limits.record_ttl = std::chrono::seconds(100);
  limits.provider_ttl = std::chrono::seconds(100);
  // The store reads the time through this reference, so it moves only when the test adds to now.
  MemoryStore store(local, limits, [&] { return now; });
  const Bytes key{7};
  ASSERT_TRUE(store.add_provider(key, KadPeer{other, {}, {}}).has_value());
  ASSERT_TRUE(store.add_provider(key, KadPeer{local, {}, {}}).has_value());
  ASSERT_TRUE(store.put(Record{{1}, {1}, {}}).has_value());

  now += std::chrono::seconds(60);
  EXPECT_FALSE(store.add_provider(key, KadPeer{late, {}, {}}).has_value()) << "the key is still full";
  // At 60 s the refresh moves this provider's expiry from 100 s to 160 s.
  ASSERT_TRUE(store.add_provider(key, KadPeer{other, {}, {}}).has_value()) << "refreshed";
  // Now at 120 s: the record put at 0 s ran out at 100 s, while the refreshed provider lasts until
  // 160 s.
  now += std::chrono::seconds(60);
  EXPECT_EQ(store.providers(key).size(), 2u) << "the refresh restarted the clock";
  EXPECT_EQ(store.get(Bytes{1}), nullptr) << "the record was not refreshed";
  EXPECT_TRUE(store.put(Record{{2}, {2}, {}}).has_value()) << "an expired record frees its room";

  // Now at 180 s, past the provider's 160 s. Our own entry is as old as the first one and is still
  // there.
  now += std::chrono::seconds(60);
  const auto left = store.providers(key);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, local) << "our own record never expires";
  EXPECT_TRUE(store.add_provider(key, KadPeer{late, {}, {}}).has_value()) << "the expired provider freed its place";
}

/// One swarm with only the DHT member, recording its query reports.
struct KadNode {
  // Declared before kad, whose callback appends to it, and kad before swarm, which holds a raw
  // pointer to it; destruction runs in the reverse order.
  std::vector<QueryProgress> reports;
  Kademlia kad;
  std::shared_ptr<Swarm> swarm;

  // Delegates because the key pair is needed twice: the id is derived from it for kad, and then
  // the swarm takes it over.
  explicit KadNode(const asio::any_io_executor& strand, Config config = {})
      : KadNode(strand, config, Keypair::generate()) {}
  KadNode(const asio::any_io_executor& strand, Config config, Keypair key)
      : kad(PeerId::from_public_key(key.public_key()), config,
            [this](QueryProgress p) { reports.push_back(std::move(p)); }) {
    // The key is moved only here, after the initialiser of kad has read its public half.
    swarm = Swarm::create(strand, std::move(key), SwarmConfig{}, {&kad}, [](SwarmEvent) {});
    EXPECT_TRUE(swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
  }
  // The swarm is shared, so dropping our pointer need not end it; it is shut down while kad and
  // reports still exist.
  ~KadNode() { swarm->shutdown(); }
  const PeerId& id() const { return swarm->local_peer_id(); }
  Multiaddr address() const { return swarm->listen_addresses().at(0); }
  // Finds the final report of a query, or null while it is still running. The pointer goes into
  // reports, so a later report may invalidate it; look it up again after each wait.
  const QueryProgress* last(QueryId id) const {
    for (const auto& r : reports)
      if (r.id == id && r.last) return &r;
    return nullptr;
  }
};

class KadNetwork : public ::testing::Test {
 protected:
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::vector<std::unique_ptr<KadNode>> nodes;

  // Gives each task 60 s, well above the timeouts used in the tests.
  void run(std::function<asio::awaitable<void>()> task) { rt.run_on(strand, std::move(task), std::chrono::seconds(60)); }
  // Destroying a node shuts its swarm down, which has to happen on the strand and while the
  // runtime still exists, so it is not left to the fixture's destructor.
  void TearDown() override {
    run([&]() -> asio::awaitable<void> {
      nodes.clear();
      co_return;
    });
  }
  // A chain: every node knows only its neighbours.
  void chain(std::size_t n, Config config = {}) {
    // With n = 3, node 0 knows 1, node 1 knows 0 and 2, and node 2 knows 1. The constructors
    // create swarms, so this is called from within run.
    for (std::size_t i = 0; i < n; ++i) {
      nodes.push_back(std::make_unique<KadNode>(strand, config));
      if (i == 0) continue;
      nodes[i]->kad.add_address(nodes[i - 1]->id(), nodes[i - 1]->address());
      nodes[i - 1]->kad.add_address(nodes[i]->id(), nodes[i]->address());
    }
  }
};

TEST_F(KadNetwork, providers_announced_at_one_end_of_a_chain_are_found_at_the_other) {
  run([&]() -> asio::awaitable<void> {
    chain(6);
    const Bytes key(as_bytes("tolvane/sesion/2.0.0").begin(), as_bytes("tolvane/sesion/2.0.0").end());
    auto& first = *nodes.front();
    auto& last = *nodes.back();
    auto announce = last.kad.start_providing(*last.swarm, key);
    EXPECT_TRUE(announce.has_value());
    if (!announce) co_return;
    const bool announced = co_await eventually([&] { return last.last(*announce) != nullptr; });
    EXPECT_TRUE(announced);
    if (!announced) co_return;
    EXPECT_FALSE(std::get<result::StartProviding>(last.last(*announce)->result).error.has_value());

    // The first node learns of the others step by step, starting from the second.
    const auto closest = first.kad.get_closest_peers(*first.swarm, last.id());
    const bool found_closest = co_await eventually([&] { return first.last(closest) != nullptr; });
    EXPECT_TRUE(found_closest);
    if (!found_closest) co_return;
    // Points into reports, so the peers are copied into seen before another query can add a
    // report.
    const auto* ok = std::get_if<result::ClosestPeersOk>(&first.last(closest)->result);
    EXPECT_NE(ok, nullptr);
    if (!ok) co_return;
    std::set<PeerId> seen;
    for (const auto& p : ok->peers) seen.insert(p.id);
    // Starts at 1 because node 0 is the one asking; the five others must all turn up, though it
    // knew only node 1.
    for (std::size_t i = 1; i < nodes.size(); ++i) EXPECT_TRUE(seen.contains(nodes[i]->id())) << i;

    const auto query = first.kad.get_providers(*first.swarm, key);
    const bool done = co_await eventually([&] { return first.last(query) != nullptr; });
    EXPECT_TRUE(done);
    if (!done) co_return;
    // Providers may be spread over several reports of the query, while the last one only says that
    // it is finished, so all reports with this id are gathered.
    std::vector<PeerId> providers;
    for (const auto& r : first.reports)
      if (const auto* f = std::get_if<result::FoundProviders>(&r.result); f && r.id == query)
        providers.insert(providers.end(), f->providers.begin(), f->providers.end());
    // An exact match: the provider must be reported once, however many nodes hold its record.
    EXPECT_EQ(providers, std::vector<PeerId>{last.id()});
    EXPECT_TRUE(std::holds_alternative<result::FinishedWithNoAdditionalRecord>(first.last(query)->result));
    // The provider's address came with the record, so it can be dialled by id.
    EXPECT_FALSE(first.kad.addresses_of(last.id()).empty());

    // Withdrawing is local only: the node stops listing itself, the others keep their copy.
    last.kad.stop_providing(key);
    EXPECT_TRUE(last.kad.store().providers(key).empty());
    std::size_t holders = 0;
    // Leaves out the last node, which is the one that withdrew.
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) holders += nodes[i]->kad.store().providers(key).size();
    EXPECT_GT(holders, 0u);
  });
}

TEST_F(KadNetwork, a_query_that_cannot_finish_in_time_reports_a_timeout) {
  run([&]() -> asio::awaitable<void> {
    Config config;
    // Far shorter than the request timeout, so the query's own deadline strikes while the first
    // request is still open.
    config.query_timeout = 300ms;
    config.request_timeout = 5s;
    nodes.push_back(std::make_unique<KadNode>(strand, config));
    auto& node = *nodes.back();
    // A listener that accepts and never answers holds the first round past the deadline.
    asio::ip::tcp::acceptor silent(strand, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto port = silent.local_endpoint().port();
    node.kad.add_address(random_peer(), addr(port));
    const auto closest = node.kad.get_closest_peers(*node.swarm, random_peer());
    // Both queries run at the same time against the same silent address, and each must report the
    // timeout of its own kind.
    const auto providers = node.kad.get_providers(*node.swarm, Bytes{1});
    const bool done = co_await eventually([&] { return node.last(closest) && node.last(providers); });
    EXPECT_TRUE(done);
    if (!done) co_return;
    EXPECT_TRUE(std::holds_alternative<result::ClosestPeersTimeout>(node.last(closest)->result));
    EXPECT_TRUE(std::holds_alternative<result::ProvidersTimeout>(node.last(providers)->result));
  });
}
TEST_F(KadNetwork, the_server_takes_only_self_announcements_and_cuts_off_malformed_requests) {
  run([&]() -> asio::awaitable<void> {
    chain(2);
    auto& server = *nodes[0];
    auto& client = *nodes[1];
    const std::vector<std::string> wanted{std::string(kKadProtocol)};
    // The messages are written by hand on a plain stream, which lets the test send what the
    // client's own DHT code would not.
    auto stream = co_await client.swarm->open_stream(server.id(), wanted);
    EXPECT_TRUE(stream.has_value());
    if (!stream) co_return;
    const Bytes key{4, 2};
    // Names two providers, a stranger and the sender itself; only the second may end up in the
    // store.
    Message add{MessageType::AddProvider, 0, key, std::nullopt, {},
                {KadPeer{random_peer(), {addr(9)}, {}}, KadPeer{client.id(), {}, {}}}};
    const Bytes add_bytes = encode(add);
    const bool sent = static_cast<bool>(co_await write_length_prefixed(**stream, add_bytes));
    EXPECT_TRUE(sent);
    // Requests on the same stream are answered in turn.
    const Bytes ping = encode(Message{MessageType::Ping, 0, {}, std::nullopt, {}, {}});
    const bool pinged = static_cast<bool>(co_await write_length_prefixed(**stream, ping));
    EXPECT_TRUE(pinged);
    // Since requests are handled in order, a reply to the ping means the announcement before it
    // was dealt with, so the store can be read below without polling.
    auto pong = co_await read_length_prefixed(**stream, kMaxMessageSize);
    EXPECT_TRUE(pong.has_value());
    const Bytes bad{0x08, 0x2a};
    const bool bad_sent = static_cast<bool>(co_await write_length_prefixed(**stream, bad));
    EXPECT_TRUE(bad_sent);
    // The server must not answer the malformed request but reset the stream, which this read
    // reports as an error.
    auto after = co_await read_length_prefixed(**stream, kMaxMessageSize);
    EXPECT_FALSE(after.has_value());
    if (!after.has_value()) {
      EXPECT_EQ(after.error().kind, ErrorKind::Reset);
    }

    const auto providers = server.kad.store().providers(key);
    EXPECT_EQ(providers.size(), 1u);
    if (providers.empty()) co_return;
    EXPECT_EQ(providers[0].id, client.id());
    // Announced without addresses: the one it listens on stands in.
    EXPECT_EQ(providers[0].addrs, std::vector<Multiaddr>{client.address()});
  });
}

// A provider that announces itself without addresses over a connection it dialled from a port of
// its own is recorded at the address it listens on, not at that port; one the server dialled, at
// the address dialled.
TEST_F(KadNetwork, a_provider_without_addresses_is_recorded_where_it_listens) {
  run([&]() -> asio::awaitable<void> {
    chain(2);
    auto& server = *nodes[0];
    auto& client = *nodes[1];
    for (const bool server_dials : {false, true}) {
      // Only the side that dials changes; the stream and the announcement come from the client in
      // both rounds.
      auto& dialler = server_dials ? server : client;
      auto& dialled = server_dials ? client : server;
      DialOptions own_port;
      // Makes the dial leave from a port other than the listening one, so that the connection's
      // remote address cannot pass for the listening address.
      own_port.reuse_port = false;
      const auto connection = co_await dialler.swarm->connect(dialled.address().with_peer(dialled.id()), own_port);
      CO_ASSERT_TRUE(connection.has_value());
      const std::vector<std::string> wanted{std::string(kKadProtocol)};
      auto stream = co_await client.swarm->open_stream(server.id(), wanted);
      CO_ASSERT_TRUE(stream.has_value());
      // The key is {7, 0} in the first round and {7, 1} in the second, so the entry left from the
      // first cannot satisfy the wait in the second.
      const Bytes key{7, static_cast<std::uint8_t>(server_dials)};
      const Bytes add = encode(Message{MessageType::AddProvider, 0, key, std::nullopt, {}, {KadPeer{client.id(), {}, {}}}});
      const bool sent = static_cast<bool>(co_await write_length_prefixed(**stream, add));
      EXPECT_TRUE(sent);
      (void)co_await (*stream)->close_write();
      // There is no reply to wait for here, so the store is polled until the entry appears.
      const bool stored = co_await eventually([&] { return !server.kad.store().providers(key).empty(); });
      CO_ASSERT_TRUE(stored);
      const auto at_server = server.swarm->connections();
      // Exactly one connection, so the address checked next belongs to the dial made in this
      // round.
      CO_ASSERT_EQ(at_server.size(), 1u);
      // Guards the first round's premise: if the client had dialled from its listening port, the
      // check below would prove nothing. When the server dials, the remote address is the
      // listening one anyway.
      if (!server_dials) {
        EXPECT_NE(at_server[0].remote_address, client.address()) << "the client dialled from its listening port";
      }
      EXPECT_EQ(server.kad.store().providers(key)[0].addrs, std::vector<Multiaddr>{client.address()}) << server_dials;
      client.swarm->disconnect(server.id());
      // The old connection has to be gone at the server first, or the next round could run over it
      // instead of one dialled the other way.
      const bool gone = co_await eventually([&] { return server.swarm->connections().empty(); });
      CO_ASSERT_TRUE(gone);
    }
  });
}
}  // namespace
