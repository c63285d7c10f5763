/*
 * Runs our Kademlia node against an independent JavaScript peer in a child process and checks
 * lookups and provider records in both directions. The peer takes one-word commands on stdin and
 * reports JSON events line by line; our side gathers query progress in a vector that is polled by
 * query id. Our node is touched only inside tasks on its strand or while no task is running, but
 * it must go on serving between them, because the peer talks to it while the test thread waits for
 * events. The steps build on each other: the peer's address, then its knowledge of us, then the
 * records.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/kademlia.hpp"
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

// Reads two digits at a time: "0aff" gives 0a ff. An odd last digit is dropped, so "abc" gives ab
// alone. A pair that holds no hex number makes std::stoi throw.
Bytes from_hex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

/// Our DHT node: identify (so the other side learns we speak the DHT protocol) and Kademlia.
struct DhtNode {
  // Grows as queries report, so a pointer from last() must not be kept across a co_await.
  std::vector<kad::QueryProgress> reports;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, [](IdentifyEvent) {}};
  // Declared before `kad`, whose initialiser derives the local id from it. The swarm gets the same
  // key, so both go by one peer id.
  Keypair key = Keypair::generate();
  Kademlia kad{PeerId::from_public_key(key.public_key()), kad::Config{},
               [this](kad::QueryProgress p) { reports.push_back(std::move(p)); }};
  std::shared_ptr<Swarm> swarm;

  explicit DhtNode(const asio::any_io_executor& strand) {
    swarm = Swarm::create(strand, key, SwarmConfig{}, {&kad, &identify}, [](SwarmEvent) {});
    EXPECT_TRUE(swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
  }
  ~DhtNode() { swarm->shutdown(); }
  // A query may report several times; this finds its closing report, or null while it is still
  // running.
  const kad::QueryProgress* last(kad::QueryId id) const {
    for (const auto& r : reports)
      if (r.id == id && r.last) return &r;
    return nullptr;
  }
};

TEST(DhtInterop, an_independent_dht_node_answers_our_queries_and_takes_our_provider_records) {
  if (const auto missing = p2p_test::js_peer_missing()) GTEST_SKIP() << *missing;
  Runtime rt;
  const auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  std::unique_ptr<DhtNode> ours;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    ours = std::make_unique<DhtNode>(strand);
    co_return;
  });
  // A failed ASSERT leaves the test early, so clean-up sits in a destructor. It destroys the node
  // on the strand, and being declared after the runtime, strand and node pointer it runs while
  // they still exist.
  struct Teardown {
    Runtime& rt;
    const asio::any_io_executor& strand;
    std::unique_ptr<DhtNode>& ours;
    ~Teardown() {
      rt.run_on(strand, [this]() -> asio::awaitable<void> {
        ours.reset();
        co_return;
      });
    }
  } teardown{rt, strand, ours};

  ChildProcess js(p2p_test::js_peer_command(DHT_PEER_SCRIPT, {"dht"}),
                  p2p_test::js_peer_dir());
  ASSERT_TRUE(js.started());
  // This one event carries the peer's id, its address and the two record keys. The fields are
  // dereferenced unchecked below, so the script must send all four.
  const auto listening = wait_event(js, "listening", 20s);
  ASSERT_TRUE(listening.has_value()) << "the peer did not start";
  const auto js_peer = PeerId::parse(*json_string(*listening, "peer"));
  const auto js_addr = Multiaddr::parse(*json_string(*listening, "addr"));
  ASSERT_TRUE(js_peer.has_value() && js_addr.has_value());
  const Bytes js_key = from_hex(*json_string(*listening, "jsKey"));
  const Bytes cpp_key = from_hex(*json_string(*listening, "cppKey"));
  // For failure paths only: ADD_FAILURE marks the test as failed for each line it prints.
  auto dump = [&] {
    for (const auto& line : js.lines()) ADD_FAILURE() << "peer said: " << line;
  };

  // FIND_NODE: our closest-peers query runs through the other node's answers.
  std::vector<PeerId> closest;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // Our routing table starts empty, so this address is the query's only way out. The target is a
    // random id that no node has.
    ours->kad.add_address(*js_peer, *js_addr);
    const auto query = ours->kad.get_closest_peers(*ours->swarm, PeerId::from_public_key(Keypair::generate().public_key()));
    const bool done = co_await eventually([&] { return ours->last(query) != nullptr; });
    EXPECT_TRUE(done);
    if (!done) co_return;
    // With any other result `closest` stays empty and the check after the task fails.
    if (const auto* ok = std::get_if<kad::result::ClosestPeersOk>(&ours->last(query)->result))
      for (const auto& p : ok->peers) closest.push_back(p.id);
  }, 30s);
  EXPECT_NE(std::find(closest.begin(), closest.end(), *js_peer), closest.end()) << "the other node did not answer";
  // Waited for before "provide" is sent, so the peer already knows us when it has to pick nodes to
  // hold its record.
  ASSERT_TRUE(wait_event(js, "identify", 10s).has_value()) << "the other node never identified us";

  // ADD_PROVIDER from them to us, then GET_PROVIDERS from us.
  ASSERT_TRUE(js.write_line("provide"));
  const auto provided = wait_event(js, "provided", 30s);
  if (!provided) dump();
  ASSERT_TRUE(provided.has_value());
  std::vector<PeerId> providers;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    const auto query = ours->kad.get_providers(*ours->swarm, js_key);
    const bool done = co_await eventually([&] { return ours->last(query) != nullptr; });
    EXPECT_TRUE(done);
    // Providers can arrive in several progress reports, so all reports of this query are searched,
    // not just the last. Duplicates do no harm, as only membership is checked.
    for (const auto& r : ours->reports)
      if (const auto* f = std::get_if<kad::result::FoundProviders>(&r.result); f && r.id == query)
        providers.insert(providers.end(), f->providers.begin(), f->providers.end());
  }, 30s);
  EXPECT_NE(std::find(providers.begin(), providers.end(), *js_peer), providers.end());

  // Our announcement reaches them, and they find us as the provider.
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    auto announce = ours->kad.start_providing(*ours->swarm, cpp_key);
    EXPECT_TRUE(announce.has_value());
    if (!announce) co_return;
    // The announcement has to finish before "find" is sent, or the peer could search before the
    // record reached it.
    const bool done = co_await eventually([&] { return ours->last(*announce) != nullptr; });
    EXPECT_TRUE(done);
    if (done) {
      // std::get throws if the last report holds another kind of result.
      EXPECT_FALSE(std::get<kad::result::StartProviding>(ours->last(*announce)->result).error.has_value());
    }
  }, 30s);
  ASSERT_TRUE(js.write_line("find"));
  const auto found = wait_event(js, "found", 30s);
  if (!found) dump();
  ASSERT_TRUE(found.has_value());
  // Looks for our id as text anywhere in the event line, without parsing its JSON.
  EXPECT_NE(found->find(ours->swarm->local_peer_id().to_base58()), std::string::npos) << *found;
  // The steps above may all pass while the peer logged an error, so its whole output is searched
  // once more.
  for (const auto& line : js.lines())
    if (json_string(line, "event") == "error") ADD_FAILURE() << "peer said: " << line;
  // The peer sees end of input: no more commands will come.
  js.close_stdin();
}
}  // namespace
