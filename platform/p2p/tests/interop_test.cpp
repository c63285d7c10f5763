/*
 * Runs our node against a separate peer process over loopback TCP and checks that both sides dial,
 * identify and carry bytes intact. Our node starts first, because its address goes to the child on
 * the command line; the child's id and address then come back in its "listening" event. Stream
 * work runs as coroutines on one strand, while the test body waits for the events the child
 * prints. Node state that callbacks fill is built, read and destroyed on that strand. Results are
 * checked on both ends: what we read here, and what the peer says it received.
 */
#include <gtest/gtest.h>

#include <asio/strand.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "support/child_process.hpp"
#include "support/js_peer.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::ChildProcess;
using p2p_test::hex;
using p2p_test::js_peer_dir;
using p2p_test::JsRelease;
using p2p_test::js_peer_missing;
using p2p_test::json_string;
using p2p_test::pause;
using p2p_test::Runtime;
using p2p_test::wait_event;

constexpr std::string_view kSesion = "/tolvane/sesion/2.0.0";

// Builds a four-byte length prefix followed by the body. Only the last prefix byte is filled, so
// the body must be at most 255 bytes. "desde-js" gives 0, 0, 0, 8 and then its eight characters,
// 12 bytes in all.
Bytes session_frame(std::string_view body) {
  Bytes frame{0, 0, 0, static_cast<std::uint8_t>(body.size())};
  append(frame, as_bytes(body));
  return frame;
}

// Our side lives on the strand, from creation to teardown.
struct Ours {
  // Member order matters: the swarm is given raw pointers to streams and identify, so both are
  // declared before it and destroyed after our reference to it is released.
  StreamBehaviour streams;
  std::vector<IdentifyEvent> identified;
  // The callback captures this, so the object must stay where it was built; start_ours creates it
  // on the heap and moves just the pointer.
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"},
                    [this](IdentifyEvent e) { identified.push_back(std::move(e)); }};
  std::vector<ConnectionInfo> established;
  std::shared_ptr<Swarm> swarm;
  // Empty until the protocol has been registered, which is why the tests assert it before they
  // read from it.
  std::optional<IncomingStreams> incoming;
  // Carries our peer id after "/p2p/", so whoever dials it knows which peer to expect.
  std::string address;
};

/// Our node listening on loopback and taking streams of `protocol`.
std::unique_ptr<Ours> start_ours(Runtime& rt, const asio::any_io_executor& strand, std::string_view protocol) {
  std::unique_ptr<Ours> ours;
  // The result is filled in from inside the coroutine and returned right after, so run_on has to
  // wait for it to finish.
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    ours = std::make_unique<Ours>();
    // The event callback keeps the raw pointer instead of a reference to the local unique_ptr,
    // which is gone once this function returns; the object it points to lives on.
    ours->swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&ours->streams, &ours->identify},
                                [o = ours.get()](SwarmEvent e) {
                                  if (auto* up = std::get_if<swarm_event::ConnectionEstablished>(&e))
                                    o->established.push_back(up->connection);
                                });
    // The swarm needs the behaviour's address to be created, so the behaviour can learn of its
    // swarm only afterwards.
    ours->streams.attach(ours->swarm);
    // Registered before listening starts, so a peer that connects at once already finds the
    // protocol accepted.
    auto accepted = co_await ours->streams.control().accept(std::string(protocol));
    if (accepted) ours->incoming.emplace(std::move(*accepted));
    // Port 0 lets the system pick a free port; the real one is known only after this call, hence
    // the address is read below it.
    EXPECT_TRUE(ours->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    ours->address = ours->swarm->listen_addresses().at(0).with_peer(ours->swarm->local_peer_id()).to_string();
  });
  return ours;
}

// Works through its destructor so that an ASSERT that returns early is covered too. It holds
// references, so it must be declared after the runtime, the strand and the node, and thus be
// destroyed before them.
struct Teardown {
  Runtime& rt;
  const asio::any_io_executor& strand;
  std::unique_ptr<Ours>& ours;
  ~Teardown() {
    rt.run_on(strand, [this]() -> asio::awaitable<void> {
      ours.reset();
      co_return;
    });
  }
};

/// The id and address the independent peer reports once it listens.
struct JsListening {
  PeerId peer;
  Multiaddr addr;
};

// Gives nothing when the event does not come within 20 s, when a field is missing or when either
// value fails to parse, so callers need a single check.
std::optional<JsListening> js_listening(ChildProcess& js) {
  const auto line = wait_event(js, "listening", std::chrono::seconds(20));
  const auto peer = line ? json_string(*line, "peer") : std::nullopt;
  const auto addr = line ? json_string(*line, "addr") : std::nullopt;
  if (!peer || !addr) return std::nullopt;
  auto id = PeerId::parse(*peer);
  auto address = Multiaddr::parse(*addr);
  if (!id || !address) return std::nullopt;
  return JsListening{std::move(*id), std::move(*address)};
}

/// The first stream the peer opens to us, waiting up to 20 s; expected to come (`what` names it).
asio::awaitable<std::optional<IncomingStream>> first_incoming(IncomingStreams& incoming,
                                                              std::string_view what) {
  std::optional<IncomingStream> in;
  // 2000 tries with 10 ms pauses make the 20 s. A stream that is already queued is returned
  // without a pause.
  for (int i = 0; i < 2000 && !in; ++i) {
    in = incoming.try_receive();
    // Suspending here frees the strand, so the swarm can make progress between two tries.
    if (!in) co_await pause(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(in.has_value()) << "no " << what << " stream from the peer";
  co_return in;
}

/// Opens a stream of `protocol` to `peer` and writes `bytes` on it, flushed, each step expected to
/// succeed; the stream stays open as long as the caller keeps it (null when it did not open).
asio::awaitable<std::unique_ptr<yamux::Stream>> open_and_send(Swarm& swarm, const PeerId& peer,
                                                              std::string_view protocol, ByteView bytes) {
  const std::vector<std::string> wanted{std::string(protocol)};
  auto out = co_await swarm.open_stream(peer, wanted);
  EXPECT_TRUE(out.has_value());
  if (!out) co_return nullptr;
  const auto written = co_await (*out)->write_all(bytes);
  EXPECT_TRUE(written.has_value());
  const auto flushed = co_await (*out)->flush();
  EXPECT_TRUE(flushed.has_value());
  co_return std::move(*out);
}

/// Fails on every error the peer reported and, once the test has failed, shows all it said.
void show_peer(const ChildProcess& js) {
  // An error line itself fails the test, so every line after it is shown as well.
  for (const auto& line : js.lines()) {
    if (json_string(line, "event") == "error" || ::testing::Test::HasFailure()) {
      ADD_FAILURE() << "peer said: " << line;
    }
  }
}

TEST(Interop, an_independent_peer_dials_is_dialled_identifies_and_carries_session_frames_both_ways) {
  if (const auto missing = js_peer_missing()) GTEST_SKIP() << *missing;
  const auto dir = js_peer_dir();

  Runtime rt;
  const auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  auto ours = start_ours(rt, strand, kSesion);
  // However the test ends, our side is torn down on its strand.
  const Teardown teardown{rt, strand, ours};
  // These refer into the node object and stay valid until Teardown resets it, after the last use
  // below.
  auto& swarm = ours->swarm;
  auto& incoming = ours->incoming;
  auto& identified = ours->identified;
  auto& established = ours->established;
  ASSERT_TRUE(incoming.has_value());

  // Declared after Teardown, so on every exit the child object is destroyed before our node.
  ChildProcess js(p2p_test::js_peer_command(PEER_SCRIPT, {ours->address}), dir);
  ASSERT_TRUE(js.started());
  const auto listening = js_listening(js);
  ASSERT_TRUE(listening.has_value()) << "the peer did not start";

  // The peer dials us and sends a frame on its own stream; we dial it back.
  Bytes from_js;
  // Stays empty if the coroutine leaves early or if more data follows the frame; either way the
  // comparison with Closed below fails.
  std::optional<ErrorKind> after_frame;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // The dial is not awaited, so this checks the call's own result; that it led to a connection
    // is checked through dialled_them at the end.
    EXPECT_TRUE(swarm->dial(listening->addr).has_value());
    auto in = co_await first_incoming(*incoming, "session");
    if (!in) co_return;
    EXPECT_EQ(in->peer, listening->peer);
    // Four prefix bytes and the eight of "desde-js"; read_exact takes its length from the buffer.
    from_js.resize(4 + 8);
    {
      const auto awaited = co_await in->stream->read_exact(from_js);
      EXPECT_TRUE(awaited.has_value());
    }
    // Room for one byte past the frame: the next read must find the end of the stream, not data.
    std::array<std::uint8_t, 1> more{};
    auto end = co_await in->stream->read_some(more);
    if (!end) after_frame = end.error().kind;
  }, std::chrono::seconds(30));
  EXPECT_EQ(from_js, session_frame("desde-js"));
  // Shown here already because the ASSERTs below can leave the test before show_peer runs.
  if (HasFailure())
    for (const auto& line : js.lines()) ADD_FAILURE() << "peer said: " << line;
  EXPECT_EQ(after_frame, ErrorKind::Closed) << "the peer's stream should end with FIN";

  // 13 bytes: the prefix 0, 0, 0, 9 and the nine characters of "desde-cpp".
  const Bytes to_js = session_frame("desde-cpp");
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // The returned stream is dropped with this statement, and the peer is then expected to report
    // a clean end.
    co_await open_and_send(*swarm, listening->peer, kSesion, to_js);
  });

  const auto received = wait_event(js, "received", std::chrono::seconds(20));
  ASSERT_TRUE(received.has_value()) << "the peer got no frame";
  EXPECT_EQ(json_string(*received, "data"), hex(to_js));
  // A boolean, so it is looked for as raw text; the peer must print it without a space after the
  // colon.
  EXPECT_NE(received->find("\"clean\":true"), std::string::npos) << *received;
  EXPECT_EQ(json_string(*received, "peer"), swarm->local_peer_id().to_base58());

  const auto js_saw = wait_event(js, "identify", std::chrono::seconds(10));
  ASSERT_TRUE(js_saw.has_value());
  EXPECT_EQ(json_string(*js_saw, "agentVersion"), "pendrel-net/0.1.0");
  EXPECT_EQ(json_string(*js_saw, "protocolVersion"), "/pendrel-net/0.1.0");
  EXPECT_NE(js_saw->find(std::string(kSesion)), std::string::npos) << *js_saw;
  EXPECT_NE(js_saw->find(ours->address.substr(0, ours->address.find("/p2p/"))), std::string::npos) << *js_saw;

  bool dialled_them = false, dialled_us = false, identified_them = false;
  // Both lists are appended to by callbacks on the strand, so they are read there too.
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // The peer's dial and ours must each have left a connection; one connection alone sets only
    // one of the two flags.
    for (const auto& c : established) {
      if (c.peer != listening->peer) continue;
      (c.dialer ? dialled_them : dialled_us) = true;
    }
    for (const auto& e : identified) {
      const auto* r = std::get_if<identify_event::Received>(&e);
      if (!r || r->peer != listening->peer) continue;
      identified_them = true;
      EXPECT_NE(std::find(r->info.protocols.begin(), r->info.protocols.end(), std::string(kIdentifyProtocol)),
                r->info.protocols.end());
      EXPECT_FALSE(r->info.agent_version.empty());
      EXPECT_FALSE(r->info.listen_addrs.empty());
    }
    co_return;
  });
  EXPECT_TRUE(dialled_them);
  EXPECT_TRUE(dialled_us);
  EXPECT_TRUE(identified_them);
  show_peer(js);
  js.close_stdin();
}
// Many windows' worth each way: the independent peer must honour the credit updates that widen our
// receive window past its initial size, and we the credit it gives.
TEST(Interop, bulk_transfers_cross_many_windows_both_ways_intact) {
  if (const auto missing = js_peer_missing()) GTEST_SKIP() << *missing;
  constexpr std::string_view kBulk = "/tolvane-test/bulk/1.0.0";
  constexpr std::size_t kBytes = 4 << 20;
  // The byte at stream offset n is n % 251, so a read of any size can be checked from its offset
  // alone. 251 divides no power of two: a lost block of 65536 bytes would shift the pattern by 25
  // and show.
  const auto pattern = [](std::size_t from, std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>((from + i) % 251);
  };

  Runtime rt;
  const auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  auto ours = start_ours(rt, strand, kBulk);
  // However the test ends, our side is torn down on its strand.
  const Teardown teardown{rt, strand, ours};
  ASSERT_TRUE(ours->incoming.has_value());

  ChildProcess js(p2p_test::js_peer_command(BULK_PEER_SCRIPT, {ours->address, std::to_string(kBytes)}), js_peer_dir());
  ASSERT_TRUE(js.started());
  const auto listening = js_listening(js);
  ASSERT_TRUE(listening.has_value()) << "the peer did not start";

  std::size_t got = 0;
  bool intact = true;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    auto in = co_await first_incoming(*ours->incoming, "bulk");
    if (!in) co_return;
    std::vector<std::uint8_t> buf(100000), want(buf.size());
    for (;;) {
      auto n = co_await in->stream->read_some(buf);
      // The end of the stream arrives as an error, and Closed is the orderly one.
      if (!n) {
        EXPECT_EQ(n.error().kind, ErrorKind::Closed);
        break;
      }
      // Must run before got grows, since got is the offset of the first byte just read.
      pattern(got, std::span(want).first(*n));
      intact = intact && std::equal(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n), want.begin());
      got += *n;
    }
  }, std::chrono::seconds(60));
  // Needed beside intact, which stays true when few bytes or none arrive.
  EXPECT_EQ(got, kBytes);
  EXPECT_TRUE(intact);

  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(ours->swarm->dial(listening->addr).has_value());
    const std::vector<std::string> wanted{std::string(kBulk)};
    auto out = co_await ours->swarm->open_stream(listening->peer, wanted);
    EXPECT_TRUE(out.has_value());
    if (!out) co_return;
    // 262144 bytes, so 16 writes make up the 4194304. kBytes must stay a multiple of this size, or
    // the last write would send too much.
    std::vector<std::uint8_t> chunk(256 << 10);
    for (std::size_t sent = 0; sent < kBytes; sent += chunk.size()) {
      pattern(sent, chunk);
      const auto awaited = co_await (*out)->write_all(chunk);
      EXPECT_TRUE(awaited.has_value());
      if (!awaited) co_return;
    }
    // The stream is dropped when the coroutine ends, so what is still buffered has to go out
    // first.
    const auto flushed = co_await (*out)->flush();
    EXPECT_TRUE(flushed.has_value());
  }, std::chrono::seconds(60));
  const auto received = wait_event(js, "received", std::chrono::seconds(60));
  ASSERT_TRUE(received.has_value()) << "the peer got nothing";
  EXPECT_EQ(json_string(*received, "bytes"), std::to_string(kBytes));
  EXPECT_NE(received->find("\"intact\":true"), std::string::npos) << *received;
  show_peer(js);
  js.close_stdin();
}

// A current release sends frames as large as the credit it holds, here up to our widest receive
// window, and pushes a protocol it starts handling after connecting, without its key.
TEST(InteropCurrent, a_session_sized_write_crosses_in_window_sized_frames_both_ways_and_a_push_is_learnt) {
  if (const auto missing = js_peer_missing(JsRelease::Current)) GTEST_SKIP() << *missing;
  constexpr std::string_view kBulk = "/tolvane-test/bulk/1.0.0";
  constexpr std::string_view kPushed = "/tolvane-test/empujado/1.0.0";
  constexpr std::size_t kBytes = 16 << 20;
  // Built whole, all 16777216 bytes, because it is both compared with what arrives and sent in a
  // single write.
  Bytes pattern(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) pattern[i] = static_cast<std::uint8_t>(i % 251);

  Runtime rt;
  const auto strand = asio::any_io_executor(asio::make_strand(rt.io()));
  auto ours = start_ours(rt, strand, kBulk);
  const Teardown teardown{rt, strand, ours};
  ASSERT_TRUE(ours->incoming.has_value());

  ChildProcess js(p2p_test::js_peer_command(CURRENT_SESSION_PEER_SCRIPT, {ours->address, std::to_string(kBytes)}),
                  js_peer_dir(JsRelease::Current));
  ASSERT_TRUE(js.started());
  const auto listening = js_listening(js);
  ASSERT_TRUE(listening.has_value()) << "the peer did not start";

  Bytes got;
  std::optional<ErrorKind> ended;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    auto in = co_await first_incoming(*ours->incoming, "bulk");
    if (!in) co_return;
    std::vector<std::uint8_t> buf(1 << 20);
    for (;;) {
      auto n = co_await in->stream->read_some(buf);
      if (!n) {
        ended = n.error().kind;
        break;
      }
      // Only the first *n bytes are from this read; the rest of the buffer may be left over from
      // an earlier one.
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  }, std::chrono::seconds(60));
  EXPECT_EQ(ended, ErrorKind::Closed);
  EXPECT_EQ(got.size(), kBytes);
  EXPECT_TRUE(got == pattern);

  bool learnt = false;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    // Kept in a local so that the stream stays open while the loop below waits.
    const auto out = co_await open_and_send(*ours->swarm, listening->peer, kBulk, pattern);
    if (!out) co_return;
    // Waits up to about 10 s, asking afresh each round, because the push arrives on its own
    // schedule, independent of the bulk stream.
    for (int i = 0; i < 1000 && !learnt; ++i) {
      const auto p = ours->identify.protocols_of(listening->peer);
      learnt = std::find(p.begin(), p.end(), std::string(kPushed)) != p.end();
      if (!learnt) co_await pause(std::chrono::milliseconds(10));
    }
  }, std::chrono::seconds(60));
  const auto received = wait_event(js, "received", std::chrono::seconds(60));
  ASSERT_TRUE(received.has_value()) << "the peer got nothing";
  EXPECT_EQ(json_string(*received, "bytes"), std::to_string(kBytes));
  EXPECT_NE(received->find("\"intact\":true"), std::string::npos) << *received;
  EXPECT_TRUE(learnt) << "the pushed protocol was not learnt";
  // Checked last: the connection must have survived both transfers and the push.
  bool connection_kept = false;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    connection_kept = ours->swarm->is_connected(listening->peer);
    co_return;
  });
  EXPECT_TRUE(connection_kept);
  show_peer(js);
  js.close_stdin();
}
}  // namespace
