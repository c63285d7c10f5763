#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "support/js_peer.hpp"
#include "support/runtime.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::Runtime;

constexpr std::string_view kSink = "/bench/sink/1.0.0";

struct Node {
  StreamBehaviour streams;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, nullptr};
  std::shared_ptr<Swarm> swarm;
  explicit Node(const asio::any_io_executor& strand) {
    swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&streams, &identify}, nullptr);
    streams.attach(swarm);
  }
  ~Node() { swarm->shutdown(); }
};

/// A listening node that reads every stream of the sink protocol to its end, counting bytes and
/// finished streams.
struct Sink {
  Runtime rt{2};
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unique_ptr<Node> node;
  Multiaddr address;
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> finished{0};

  Sink() {
    rt.run_on(strand, [this]() -> asio::awaitable<void> {
      node = std::make_unique<Node>(strand);
      auto incoming = co_await node->streams.control().accept(std::string(kSink));
      asio::co_spawn(strand, serve(std::move(*incoming)), asio::detached);
      (void)node->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
      address = node->swarm->listen_addresses().at(0).with_peer(node->swarm->local_peer_id());
    });
  }
  ~Sink() {
    rt.run_on(strand, [this]() -> asio::awaitable<void> {
      node.reset();
      co_return;
    });
  }

  asio::awaitable<void> serve(IncomingStreams incoming) {
    while (auto in = co_await incoming.receive()) {
      asio::co_spawn(strand, [this, s = std::move(in->stream)]() mutable -> asio::awaitable<void> {
        std::vector<std::uint8_t> buf(64 * 1024);
        for (;;) {
          auto n = co_await s->read_some(buf);
          if (!n) break;
          bytes.fetch_add(*n, std::memory_order_relaxed);
        }
        finished.fetch_add(1, std::memory_order_release);
      }, asio::detached);
    }
  }

  void wait_bytes(std::uint64_t target) const {
    while (bytes.load(std::memory_order_relaxed) < target) std::this_thread::yield();
  }
  void wait_finished(std::uint64_t target) const {
    while (finished.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
};

void BM_YamuxStreamOverNoise(benchmark::State& state) {
  Sink sink;
  const auto strand = asio::any_io_executor(asio::make_strand(sink.rt.io()));
  std::unique_ptr<Node> sender;
  std::unique_ptr<yamux::Stream> stream;
  sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
    sender = std::make_unique<Node>(strand);
    (void)sender->swarm->dial(sink.address);
    const std::vector<std::string> wanted{std::string(kSink)};
    auto s = co_await sender->swarm->open_stream(*sink.address.last_peer_id(), wanted);
    if (s) stream = std::move(*s);
  });
  if (!stream) {
    state.SkipWithError("no stream");
    return;
  }
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data(chunk, 0x5a);
  constexpr std::size_t kPerIteration = 8 << 20;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
      for (std::size_t done = 0; done < kPerIteration; done += chunk) (void)co_await stream->write_all(data);
    });
    sent += kPerIteration;
    sink.wait_bytes(sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
    stream.reset();
    sender.reset();
    co_return;
  });
}
BENCHMARK(BM_YamuxStreamOverNoise)->Arg(16 << 10)->Arg(256 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

/// One stream from a fresh sender node to `sink`, negotiated and ready to write.
struct Sender {
  Sink& sink;
  asio::any_io_executor strand = asio::make_strand(sink.rt.io());
  std::unique_ptr<Node> node;
  std::unique_ptr<yamux::Stream> stream;

  explicit Sender(Sink& s) : sink(s) {
    sink.rt.run_on(strand, [this]() -> asio::awaitable<void> {
      node = std::make_unique<Node>(strand);
      (void)node->swarm->dial(sink.address);
      const std::vector<std::string> wanted{std::string(kSink)};
      auto opened = co_await node->swarm->open_stream(*sink.address.last_peer_id(), wanted);
      if (opened) stream = std::move(*opened);
    });
  }
  ~Sender() {
    sink.rt.run_on(strand, [this]() -> asio::awaitable<void> {
      stream.reset();
      node.reset();
      co_return;
    });
  }
};

constexpr std::uint64_t kGib = std::uint64_t{1} << 30;

/// Seconds for one GiB over one stream between two of our nodes, in 256 KiB writes.
double our_gib_seconds() {
  Sink sink;
  Sender sender(sink);
  if (!sender.stream) return 0;
  const std::vector<std::uint8_t> data(256 << 10, 0x5a);
  const auto started = std::chrono::steady_clock::now();
  sink.rt.run_on(sender.strand, [&]() -> asio::awaitable<void> {
    for (std::uint64_t done = 0; done < kGib; done += data.size()) (void)co_await sender.stream->write_all(data);
  }, std::chrono::seconds(120));
  sink.wait_bytes(kGib);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

/// The same between two js-libp2p nodes (the interop peer's packages); nothing when they cannot run.
std::optional<double> js_gib_seconds(std::string& why_not) {
  if (auto missing = p2p_test::js_peer_missing()) {
    why_not = *missing;
    return std::nullopt;
  }
  p2p_test::ChildProcess js(p2p_test::js_peer_command(THROUGHPUT_PEER_SCRIPT, {std::to_string(kGib)}),
                            p2p_test::js_peer_dir());
  const auto line = p2p_test::wait_event(js, "done", std::chrono::seconds(300));
  const auto bytes = line ? p2p_test::json_string(*line, "bytes") : std::nullopt;
  const auto seconds = line ? p2p_test::json_string(*line, "seconds") : std::nullopt;
  if (!bytes || !seconds || std::stoull(*bytes) != kGib) {
    why_not = "the js-libp2p transfer did not finish";
    return std::nullopt;
  }
  return std::stod(*seconds);
}

double gbit_per_second(double seconds) { return seconds > 0 ? static_cast<double>(kGib) * 8 / seconds / 1e9 : 0; }

// Target: one GiB over one stream on loopback at 5 Gbit/s or more, and at least 1.5 times what two
// js-libp2p nodes reach; both run here, one after the other.
void BM_OneGibOneStreamVersusJs(benchmark::State& state) {
  for (auto _ : state) {
    const double ours = our_gib_seconds();
    if (ours <= 0) {
      state.SkipWithError("no stream");
      return;
    }
    state.SetIterationTime(ours);
    state.counters["ours_Gbit_s"] = gbit_per_second(ours);
    std::string why_not;
    if (const auto js = js_gib_seconds(why_not)) {
      state.counters["js_Gbit_s"] = gbit_per_second(*js);
      state.counters["ratio"] = *js / ours;
    } else {
      state.SetLabel("js-libp2p not measured: " + why_not);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGib));
}
BENCHMARK(BM_OneGibOneStreamVersusJs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Dial to the first negotiated stream, with a fresh dialling node each time.
void BM_ConnectionSetup(benchmark::State& state) {
  Sink sink;
  const auto strand = asio::any_io_executor(asio::make_strand(sink.rt.io()));
  for (auto _ : state) {
    std::unique_ptr<Node> dialler;
    bool ok = false;
    sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
      dialler = std::make_unique<Node>(strand);
      (void)dialler->swarm->dial(sink.address);
      const std::vector<std::string> wanted{std::string(kSink)};
      auto s = co_await dialler->swarm->open_stream(*sink.address.last_peer_id(), wanted);
      ok = s.has_value();
    });
    state.PauseTiming();
    if (!ok) state.SkipWithError("no stream");
    sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
      dialler.reset();
      co_return;
    });
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConnectionSetup)->UseRealTime()->Unit(benchmark::kMicrosecond);

// 100 streams opened at once on one connection, 16 KiB each, until the receiver has read them all.
void BM_ConcurrentStreams(benchmark::State& state) {
  Sink sink;
  const auto strand = asio::any_io_executor(asio::make_strand(sink.rt.io()));
  std::unique_ptr<Node> sender;
  sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
    sender = std::make_unique<Node>(strand);
    (void)sender->swarm->dial(sink.address);
    const std::vector<std::string> wanted{std::string(kSink)};
    (void)co_await sender->swarm->open_stream(*sink.address.last_peer_id(), wanted);
  });
  constexpr int kStreams = 100;
  const std::vector<std::uint8_t> data(16 << 10, 0x33);
  std::uint64_t expected = sink.finished.load() + 1;
  for (auto _ : state) {
    sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
      for (int i = 0; i < kStreams; ++i) {
        asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
          const std::vector<std::string> wanted{std::string(kSink)};
          auto s = co_await sender->swarm->open_stream(*sink.address.last_peer_id(), wanted);
          if (s) (void)co_await (*s)->write_all(data);
        }, asio::detached);
      }
      co_return;
    });
    expected += kStreams;
    sink.wait_finished(expected - 1);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kStreams);
  sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
    sender.reset();
    co_return;
  });
}
BENCHMARK(BM_ConcurrentStreams)->UseRealTime()->Unit(benchmark::kMillisecond);
}  // namespace
