/*
 * Measures peer-to-peer transfers on loopback: bulk throughput, dial latency, connection setup and
 * many short streams, with some transfers repeated against a JavaScript peer in a child process. A
 * receiving node counts bytes and finished streams in atomics, while a sending node on its own
 * strand dials it and writes. The benchmark thread starts work on a strand through the runtime.
 * Where it then waits for the receiver's counters, the measured time ends when the data has been
 * read, not when it was written.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "support/js_peer.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::Runtime;

constexpr std::string_view kSink = "/bench/sink/1.0.0";

// The behaviours come before `swarm` because it is given their addresses; members are destroyed in
// reverse order, so the node releases the swarm first.
struct Node {
  StreamBehaviour streams;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, nullptr};
  std::shared_ptr<Swarm> swarm;
  explicit Node(const asio::any_io_executor& strand) {
    swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&streams, &identify}, nullptr);
    // The swarm needs the address of `streams` and `streams` needs the swarm, so this link can
    // only be made after creation.
    streams.attach(swarm);
  }
  ~Node() { swarm->shutdown(); }
};

/// A listening node that reads every stream of the sink protocol to its end, counting bytes and
/// finished streams.
struct Sink {
  // Declared first and so destroyed last: the strand and the node run on its io context.
  Runtime rt{2};
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unique_ptr<Node> node;
  Multiaddr address;
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<std::uint64_t> finished{0};

  Sink() {
    rt.run_on(strand, [this]() -> asio::awaitable<void> {
      node = std::make_unique<Node>(strand);
      // The protocol is accepted before the node listens, so a peer that connects at once already
      // finds it.
      auto incoming = co_await node->streams.control().accept(std::string(kSink));
      asio::co_spawn(strand, serve(std::move(*incoming)), asio::detached);
      (void)node->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
      // Port 0 lets the system pick a free port, so the address is known only after listening. The
      // peer id is appended because senders take it from the address.
      address = node->swarm->listen_addresses().at(0).with_peer(node->swarm->local_peer_id());
    });
  }
  ~Sink() {
    rt.run_on(strand, [this]() -> asio::awaitable<void> {
      // The node's destructor shuts its swarm down, so it runs on the swarm's strand.
      node.reset();
      co_return;
    });
  }

  asio::awaitable<void> serve(IncomingStreams incoming) {
    while (auto in = co_await incoming.receive()) {
      // Each stream gets its own coroutine, which owns it through `s`, so a slow stream does not
      // hold up the accept loop.
      asio::co_spawn(strand, [this, s = std::move(in->stream)]() mutable -> asio::awaitable<void> {
        std::vector<std::uint8_t> buf(64 * 1024);
        for (;;) {
          auto n = co_await s->read_some(buf);
          // A result without a value ends the loop whatever the reason, and the stream still
          // counts as finished.
          if (!n) break;
          bytes.fetch_add(*n, std::memory_order_relaxed);
        }
        finished.fetch_add(1, std::memory_order_release);
      }, asio::detached);
    }
  }

  // Spins without a timeout, so the target must be a total that the senders really reach. Counters
  // are cumulative over the sink's life, not per iteration.
  void wait_bytes(std::uint64_t target) const {
    while (bytes.load(std::memory_order_relaxed) < target) std::this_thread::yield();
  }
  void wait_finished(std::uint64_t target) const {
    while (finished.load(std::memory_order_acquire) < target) std::this_thread::yield();
  }
};

void BM_YamuxStreamOverNoise(benchmark::State& state) {
  Sink sink;
  // A strand of its own lets the sender run alongside the sink; sharing the sink's strand would
  // serialise the two.
  const auto strand = asio::any_io_executor(asio::make_strand(sink.rt.io()));
  std::unique_ptr<Node> sender;
  std::unique_ptr<yamux::Stream> stream;
  sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
    sender = std::make_unique<Node>(strand);
    (void)sender->swarm->dial(sink.address);
    const std::vector<std::string> wanted{std::string(kSink)};
    // The dial's result is dropped above, so a failed connection shows up here as a missing
    // stream.
    auto s = co_await sender->swarm->open_stream(*sink.address.last_peer_id(), wanted);
    if (s) stream = std::move(*s);
  });
  if (!stream) {
    state.SkipWithError("no stream");
    return;
  }
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> data(chunk, 0x5a);
  // Both registered write sizes divide 8 MiB exactly, into 512 writes of 16 KiB or 32 of 256 KiB.
  // A size that does not divide it would send more than `sent` records.
  constexpr std::size_t kPerIteration = 8 << 20;
  std::uint64_t sent = 0;
  for (auto _ : state) {
    sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
      for (std::size_t done = 0; done < kPerIteration; done += chunk) (void)co_await stream->write_all(data);
    });
    // A running total, because the sink's byte counter is not reset between iterations.
    sent += kPerIteration;
    sink.wait_bytes(sent);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(sent));
  sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // The stream goes before the node whose connection carries it, and both go on their strand.
    stream.reset();
    sender.reset();
    co_return;
  });
}
// Wall-clock time is used because the transfer runs on the runtime's threads, which this thread's
// CPU time would not include.
BENCHMARK(BM_YamuxStreamOverNoise)->Arg(16 << 10)->Arg(256 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

/// One stream from a fresh sender node to `sink`, negotiated and ready to write.
struct Sender {
  // The sink must outlive the sender, which uses the sink's runtime up to the end of its
  // destructor.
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
      // On failure `stream` stays null, which the caller must test before writing.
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
  // Zero stands for failure; the benchmark treats a result of zero or less as no stream.
  if (!sender.stream) return 0;
  const std::vector<std::uint8_t> data(256 << 10, 0x5a);
  // The clock starts after the dial and negotiation, so only the transfer is timed.
  const auto started = std::chrono::steady_clock::now();
  sink.rt.run_on(sender.strand, [&]() -> asio::awaitable<void> {
    for (std::uint64_t done = 0; done < kGib; done += data.size()) (void)co_await sender.stream->write_all(data);
  }, std::chrono::seconds(120));
  // A finished write does not mean the data was read, so the clock runs on until the sink has
  // counted the whole GiB.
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
  // The run counts only if the peer reports exactly one GiB, so a short transfer cannot pass as a
  // fast one. The null tests come first because stoull needs a value.
  if (!bytes || !seconds || std::stoull(*bytes) != kGib) {
    why_not = "the js-libp2p transfer did not finish";
    return std::nullopt;
  }
  return std::stod(*seconds);
}

// Two seconds for one GiB gives 8589934592 / 2 / 1e9, about 4.29 Gbit/s. A time of zero or less
// gives 0 instead of a division by zero.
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
    // Only our transfer enters the reported time; the JavaScript run affects just the counters and
    // the label.
    state.SetIterationTime(ours);
    state.counters["ours_Gbit_s"] = gbit_per_second(ours);
    std::string why_not;
    if (const auto js = js_gib_seconds(why_not)) {
      state.counters["js_Gbit_s"] = gbit_per_second(*js);
      // Both sides move the same bytes, so the ratio of times is the ratio of speeds: 6 s against
      // 2 s gives 3.
      state.counters["ratio"] = *js / ours;
    } else {
      state.SetLabel("js-libp2p not measured: " + why_not);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kGib));
}
BENCHMARK(BM_OneGibOneStreamVersusJs)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Side by side with a current release of the independent peer --------------------------------

using p2p_test::JsRelease;
// 64 frames of 16 MiB make one GiB, so the framed and the single-stream transfers move the same
// total.
constexpr std::uint64_t kFrame = 16 << 20;
constexpr std::uint64_t kFrames = 64;

/// The bytes of one transfer: one GiB on one stream (`frame` 0) or 64 frames on fresh streams.
std::uint64_t transfer_total(std::uint64_t frame) { return frame == 0 ? kGib : kFrames * frame; }

std::vector<std::string> current_peer(std::vector<std::string> args) {
  return p2p_test::js_peer_command(CURRENT_PEER_SCRIPT, args);
}

/// Seconds for a fresh node of ours on `rt` to move a transfer to `target`, from the first write
/// until `arrived` returns; nothing when it failed.
std::optional<double> ours_send(Runtime& rt, const Multiaddr& target, std::uint64_t frame,
                                const std::function<bool()>& arrived) {
  const auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  std::unique_ptr<Node> node;
  std::unique_ptr<yamux::Stream> stream;
  const std::vector<std::string> wanted{std::string(kSink)};
  const PeerId peer = *target.last_peer_id();
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    node = std::make_unique<Node>(strand);
    (void)node->swarm->dial(target);
    // This first stream is opened before the clock starts, which keeps connection setup out of the
    // measured time.
    auto s = co_await node->swarm->open_stream(peer, wanted);
    if (s) stream = std::move(*s);
  });
  bool ok = stream != nullptr;
  const auto started = std::chrono::steady_clock::now();
  if (ok) {
    rt.run_on(strand, [&]() -> asio::awaitable<void> {
      if (frame == 0) {
        const std::vector<std::uint8_t> chunk(256 << 10, 0x5a);
        for (std::uint64_t done = 0; done < kGib && ok; done += chunk.size()) {
          const auto written = co_await stream->write_all(chunk);
          // The loop condition tests `ok`, so the first failed write ends the transfer.
          ok = written.has_value();
        }
        const auto flushed = co_await stream->flush();
        ok = ok && flushed.has_value();
        co_return;
      }
      // The framed mode does not write on the setup stream; it only proved that the connection
      // works.
      stream.reset();
      const std::vector<std::uint8_t> body(frame, 0x5a);
      for (std::uint64_t i = 0; i < kFrames && ok; ++i) {
        // Opening each stream falls inside the timed part, so this mode also measures the cost of
        // negotiation per frame.
        auto s = co_await node->swarm->open_stream(peer, wanted);
        if (!s) {
          ok = false;
          break;
        }
        const auto written = co_await (*s)->write_all(body);
        const auto flushed = co_await (*s)->flush();
        ok = written.has_value() && flushed.has_value();
      }
    }, std::chrono::seconds(300));
    // `arrived` is called only after successful writes. Otherwise the sink variant would wait
    // without limit for bytes that were not sent.
    ok = ok && arrived();
  }
  // Taken before the teardown, which runs after a failure too.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    stream.reset();
    node.reset();
    co_return;
  });
  if (!ok) return std::nullopt;
  return seconds;
}

std::optional<double> ours_to_ours(std::uint64_t frame) {
  Sink sink;
  return ours_send(sink.rt, sink.address, frame, [&] {
    // The sink is new, so its counter starts at zero and the transfer's total can serve as the
    // target.
    sink.wait_bytes(transfer_total(frame));
    return true;
  });
}

std::optional<double> ours_to_peer(std::uint64_t frame) {
  p2p_test::ChildProcess js(current_peer({"sink", std::to_string(transfer_total(frame))}), p2p_test::js_peer_dir(JsRelease::Current));
  const auto listening = p2p_test::wait_event(js, "listening", std::chrono::seconds(30));
  const auto addr = listening ? p2p_test::json_string(*listening, "addr") : std::nullopt;
  const auto id = listening ? p2p_test::json_string(*listening, "peer") : std::nullopt;
  if (!addr || !id) return std::nullopt;
  auto target = Multiaddr::parse(*addr);
  auto peer = PeerId::parse(*id);
  if (!target || !peer) return std::nullopt;
  Runtime rt{2};
  // The child reports its address and peer id separately; they are joined because ours_send reads
  // the id from the address. Arrival is the child's own event, since its byte count is not visible
  // here.
  return ours_send(rt, target->with_peer(*peer), frame, [&] { return p2p_test::wait_event(js, "received", std::chrono::seconds(300)).has_value(); });
}

std::optional<double> peer_to_ours(std::uint64_t frame) {
  Sink sink;
  const auto total = transfer_total(frame);
  p2p_test::ChildProcess js(current_peer({"send", sink.address.to_string(), std::to_string(total), std::to_string(frame)}),
                            p2p_test::js_peer_dir(JsRelease::Current));
  // The child connects first and starts sending only after "go", so process start and connection
  // setup are not timed.
  if (!p2p_test::wait_event(js, "connected", std::chrono::seconds(30))) return std::nullopt;
  const auto before = sink.bytes.load();
  const auto started = std::chrono::steady_clock::now();
  if (!js.write_line("go")) return std::nullopt;
  const auto until = started + std::chrono::seconds(300);
  // Polls here instead of using wait_bytes, so that an error event from the child or the
  // 300-second limit can end the wait.
  while (sink.bytes.load(std::memory_order_relaxed) < before + total) {
    if (std::chrono::steady_clock::now() > until || p2p_test::wait_event(js, "error", std::chrono::seconds(0))) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::optional<double> peer_to_peer(std::uint64_t frame) {
  p2p_test::ChildProcess js(current_peer({"self", std::to_string(transfer_total(frame)), std::to_string(frame)}),
                            p2p_test::js_peer_dir(JsRelease::Current));
  // Both ends run inside the child, which times the transfer itself, so starting the process does
  // not count.
  const auto line = p2p_test::wait_event(js, "done", std::chrono::seconds(300));
  const auto seconds = line ? p2p_test::json_string(*line, "seconds") : std::nullopt;
  if (!seconds) return std::nullopt;
  return std::stod(*seconds);
}

// Targets: every direction completes; ours to ours at least 4 times what two peers of the current
// independent release reach between themselves, and 5 Gbit/s or more on one stream. The argument is
// the frame size (0: one GiB on one stream; else 64 frames of that size, each on a fresh stream).
void BM_FourDirectionsVersusCurrentPeer(benchmark::State& state) {
  const auto frame = static_cast<std::uint64_t>(state.range(0));
  const auto total = transfer_total(frame);
  const auto gbit = [&](double seconds) { return static_cast<double>(total) * 8 / seconds / 1e9; };
  for (auto _ : state) {
    const auto ours = ours_to_ours(frame);
    if (!ours) {
      state.SkipWithError("ours to ours did not complete");
      return;
    }
    // The reported time is ours to ours alone; the other directions appear only as counters.
    state.SetIterationTime(*ours);
    state.counters["ours_ours_Gbit_s"] = gbit(*ours);
    if (auto missing = p2p_test::js_peer_missing(JsRelease::Current)) {
      state.SetLabel("independent peer not measured: " + *missing);
      // A missing peer is not an error: our own figure stands and the label gives the reason.
      continue;
    }
    std::string failed;
    const struct { const char* name; std::optional<double> (*run)(std::uint64_t); } others[] = {
        {"ours_peer", ours_to_peer}, {"peer_ours", peer_to_ours}, {"peer_peer", peer_to_peer}};
    // A direction that fails is added to the label and the remaining ones still run.
    for (const auto& o : others) {
      if (const auto seconds = o.run(frame)) {
        state.counters[std::string(o.name) + "_Gbit_s"] = gbit(*seconds);
        // Peer time over our time for the same total, so 4 means ours is four times as fast.
        if (std::string_view(o.name) == "peer_peer") state.counters["ratio"] = *seconds / *ours;
      } else {
        failed += std::string(failed.empty() ? "" : ", ") + o.name;
      }
    }
    if (!failed.empty()) state.SetLabel("did not complete: " + failed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_FourDirectionsVersusCurrentPeer)->Arg(0)->Arg(kFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Target: the median over 100 dials of a fresh node, from the dial to the first byte read at the
// listener, is 3 ms or less on loopback.
void BM_DialToFirstByteMedian(benchmark::State& state) {
  Sink sink;
  const auto strand = asio::any_io_executor(asio::make_strand(sink.rt.io()));
  const std::vector<std::string> wanted{std::string(kSink)};
  const std::vector<std::uint8_t> one{1};
  for (auto _ : state) {
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i) {
      std::unique_ptr<Node> dialler;
      std::unique_ptr<yamux::Stream> stream;
      sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
        // The node and its key are made before the clock starts, so only dialling, negotiation and
        // the first byte are timed.
        dialler = std::make_unique<Node>(strand);
        co_return;
      });
      const auto before = sink.bytes.load();
      const auto started = std::chrono::steady_clock::now();
      bool ok = false;
      sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
        (void)dialler->swarm->dial(sink.address);
        auto s = co_await dialler->swarm->open_stream(*sink.address.last_peer_id(), wanted);
        if (!s) co_return;
        const auto written = co_await (*s)->write_all(one);
        ok = written.has_value();
        // Moved out so that the stream stays open after the coroutine ends and is released later,
        // outside the measured time.
        stream = std::move(*s);
      });
      if (!ok) {
        state.SkipWithError("no stream");
        return;
      }
      // Earlier dials left their bytes in the counter, so the wait is for one more than before
      // this dial.
      sink.wait_bytes(before + 1);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
      sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
        stream.reset();
        dialler.reset();
        co_return;
      });
    }
    // Puts at index 50 the value a full sort would put there, the upper of the two middle ones of
    // 100, without ordering the rest.
    std::nth_element(ms.begin(), ms.begin() + 50, ms.end());
    state.counters["median_ms"] = ms[50];
    // The library expects seconds, so 2.5 ms is passed as 0.0025.
    state.SetIterationTime(ms[50] / 1e3);
  }
}
BENCHMARK(BM_DialToFirstByteMedian)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Dial to the first negotiated stream, with a fresh dialling node each time.
void BM_ConnectionSetup(benchmark::State& state) {
  Sink sink;
  const auto strand = asio::any_io_executor(asio::make_strand(sink.rt.io()));
  for (auto _ : state) {
    std::unique_ptr<Node> dialler;
    bool ok = false;
    sink.rt.run_on(strand, [&]() -> asio::awaitable<void> {
      // Unlike in the median benchmark, creating the node and its key is part of the measured
      // time.
      dialler = std::make_unique<Node>(strand);
      (void)dialler->swarm->dial(sink.address);
      const std::vector<std::string> wanted{std::string(kSink)};
      auto s = co_await dialler->swarm->open_stream(*sink.address.last_peer_id(), wanted);
      ok = s.has_value();
    });
    // Tearing the node down is kept out of the measurement.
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
        // These coroutines run on after run_on returns and refer to `sender` and `data`, which
        // must therefore outlive them.
        asio::co_spawn(strand, [&]() -> asio::awaitable<void> {
          const std::vector<std::string> wanted{std::string(kSink)};
          auto s = co_await sender->swarm->open_stream(*sink.address.last_peer_id(), wanted);
          // The stream is dropped when this coroutine ends; the sink counts it only once its reads
          // have ended.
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
