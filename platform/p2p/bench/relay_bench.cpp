/*
 * Measures the throughput of one stream that passes through a relay on loopback. Three nodes of
 * the same make share a strand: one listens as the relay, one listens on a circuit address through
 * it, and one connects to that address. Each iteration writes 8 MiB and then waits until the
 * target's byte counter has caught up, so the time covers delivery and not just writing.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/relay_client.hpp"
#include "platform/p2p/relay_server.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::Runtime;

constexpr std::string_view kSink = "/bench/sink/1.0.0";

/// Takes every stream of the sink protocol and reads it to its end.
struct SinkMember final : NetworkBehaviour {
  std::atomic<std::uint64_t> bytes{0};
  std::vector<std::string> protocols() const override { return {std::string(kSink)}; }
  void on_inbound(Swarm& swarm, const ConnectionInfo&, const std::string&, std::unique_ptr<yamux::Stream> stream) override {
    // The coroutine owns the stream but only points at this member, which must outlive it. A read
    // without a value, at the end or on an error, finishes it.
    asio::co_spawn(swarm.executor(), [this, s = std::move(stream)]() mutable -> asio::awaitable<void> {
      std::vector<std::uint8_t> buf(64 * 1024);
      for (;;) {
        auto n = co_await s->read_some(buf);
        if (!n) break;
        bytes.fetch_add(*n, std::memory_order_relaxed);
      }
    }, asio::detached);
  }
};

struct Node {
  SinkMember sink;
  RelayServer server;
  relay::ClientConfig client_config;
  // Built from `client_config`, so it must be declared after it; the behaviours in turn precede
  // `swarm`, which takes their addresses.
  RelayClient client{client_config, nullptr};
  std::shared_ptr<Swarm> swarm;
  Node(const asio::any_io_executor& strand, relay::ServerConfig config) : server(config, nullptr) {
    swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&sink, &server, &client}, nullptr);
  }
  ~Node() { swarm->shutdown(); }
};

// Bytes per second from A to T through relay R on loopback. The circuit limits are lifted here only:
// by default a circuit carries at most 128 KiB each way.
void BM_RelayedCircuit(benchmark::State& state) {
  Runtime rt{2};
  const auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  relay::ServerConfig unlimited;
  unlimited.max_circuit_bytes = std::uint64_t{1} << 62;
  unlimited.max_circuit_duration = std::chrono::hours(24);
  std::unique_ptr<Node> r, t, a;
  std::unique_ptr<yamux::Stream> stream;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    r = std::make_unique<Node>(strand, unlimited);
    t = std::make_unique<Node>(strand, unlimited);
    a = std::make_unique<Node>(strand, unlimited);
    (void)r->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
    const auto relay = r->swarm->listen_addresses().at(0).with_peer(r->swarm->local_peer_id());
    // The circuit address is the relay's address with its peer id and a circuit part. The target
    // listens on it, and the dialler appends the target's id.
    const auto circuit = relay.with(Component{Proto::P2pCircuit, {}});
    (void)t->swarm->listen(circuit);
    // The target can be reached only once the relay holds its reservation. The wait lasts about 5
    // s at most, 500 pauses of 10 ms, and the connection is then tried regardless.
    for (int i = 0; i < 500 && r->server.reservation_count() == 0; ++i) co_await p2p_test::pause(std::chrono::milliseconds(10));
    DialOptions options;
    auto connected = co_await a->swarm->connect(circuit.with_peer(t->swarm->local_peer_id()), options);
    if (!connected) co_return;
    const std::vector<std::string> wanted{std::string(kSink)};
    auto s = co_await a->swarm->open_stream_on(*connected, wanted);
    if (s) stream = std::move(*s);
  });
  if (!stream) {
    state.SkipWithError("no relayed stream");
  } else {
    const std::vector<std::uint8_t> data(64 << 10, 0x5a);
    // 128 writes of 64 KiB, an exact fit, so `sent` matches the bytes written.
    constexpr std::size_t kPerIteration = 8 << 20;
    std::uint64_t sent = 0;
    for (auto _ : state) {
      rt.run_on(strand, [&]() -> asio::awaitable<void> {
        for (std::size_t done = 0; done < kPerIteration; done += data.size()) (void)co_await stream->write_all(data);
      });
      // Kept across iterations because the target's counter is not reset.
      sent += kPerIteration;
      while (t->sink.bytes.load(std::memory_order_relaxed) < sent) std::this_thread::yield();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  }
  // Runs after a failed setup too. The stream goes first, then the nodes from the dialler back to
  // the relay, on the strand they use.
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    stream.reset();
    a.reset();
    t.reset();
    r.reset();
    co_return;
  });
}
BENCHMARK(BM_RelayedCircuit)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace
