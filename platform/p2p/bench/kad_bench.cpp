/*
 * Times a provider lookup across twenty Kademlia nodes on loopback. The nodes share one strand,
 * and the benchmark thread hands work to it and blocks. A node's progress callback fulfils the
 * waiting promise when the awaited query reports its last step. The key is announced once before
 * the timed loop, so only lookups are measured.
 */
#include <benchmark/benchmark.h>

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include "platform/p2p/kademlia.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::Runtime;

struct DhtNode {
  std::promise<void>* waiting = nullptr;
  kad::QueryId query = 0;
  // Declared before `swarm`, which is given its address, so it is still alive when the node
  // releases the swarm.
  Kademlia kad;
  std::shared_ptr<Swarm> swarm;
  DhtNode(const asio::any_io_executor& strand, Keypair key)
      : kad(PeerId::from_public_key(key.public_key()), kad::Config{}, [this](kad::QueryProgress p) {
          // The exchange clears `waiting`, so the promise is set once; a second set_value would
          // throw.
          if (p.last && p.id == query && waiting) std::exchange(waiting, nullptr)->set_value();
        }) {
    swarm = Swarm::create(strand, std::move(key), SwarmConfig{}, {&kad}, nullptr);
    (void)swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
  }
  ~DhtNode() { swarm->shutdown(); }
};

// Twenty nodes in a ring, each knowing its two neighbours on either side; the last one provides the
// key and the first one looks it up.
void BM_ProviderLookupAcross20Nodes(benchmark::State& state) {
  Runtime rt{2};
  auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  std::vector<std::unique_ptr<DhtNode>> nodes;
  const Bytes key(as_bytes("tolvane/sesion/2.0.0").begin(), as_bytes("tolvane/sesion/2.0.0").end());
  // Blocks until `f` has run on the strand, so it must not be called from the strand itself; an
  // exception from `f` comes out of get().
  auto on_strand = [&](auto f) { asio::co_spawn(strand, [&]() -> asio::awaitable<void> { f(); co_return; }, asio::use_future).get(); };
  on_strand([&] {
    for (int i = 0; i < 20; ++i) nodes.push_back(std::make_unique<DhtNode>(strand, Keypair::generate()));
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (std::size_t step : {1u, 2u}) {
        // The index wraps: node 19 with step 1 links to node 0, in both directions.
        auto& other = *nodes[(i + step) % nodes.size()];
        nodes[i]->kad.add_address(other.swarm->local_peer_id(), other.swarm->listen_addresses().at(0));
        other.kad.add_address(nodes[i]->swarm->local_peer_id(), nodes[i]->swarm->listen_addresses().at(0));
      }
  });
  {
    std::promise<void> announced;
    on_strand([&] {
      auto& last = *nodes.back();
      last.waiting = &announced;
      last.query = *last.kad.start_providing(*last.swarm, key);
    });
    announced.get_future().wait();
  }
  for (auto _ : state) {
    std::promise<void> done;
    auto finished = done.get_future();
    on_strand([&] {
      auto& first = *nodes.front();
      first.waiting = &done;
      first.query = first.kad.get_providers(*first.swarm, key);
    });
    finished.wait();
  }
  // Nodes are destroyed on the strand their swarms run on, while the runtime still exists.
  on_strand([&] { nodes.clear(); });
}
BENCHMARK(BM_ProviderLookupAcross20Nodes)->Unit(benchmark::kMillisecond);
}  // namespace
