/*
 * Runs our AutoNAT node against an independent peer started as a child process, first with our
 * side as the client, then as the server. The peer reports what it sees as JSON lines, which
 * wait_event and events_of search, while our own findings arrive as events in Ours. Each test
 * waits for the peer's "listening" line before anything else from it, since that line carries the
 * id and address the later checks compare with. Our node is built, used and destroyed on one
 * strand; the child process is handled from the test thread.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <asio/strand.hpp>

#include "platform/p2p/autonat.hpp"
#include "platform/p2p/identify.hpp"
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

/// Our node: identify (each side finds the other's reachability protocol there) and AutoNAT.
struct Ours {
  // Filled by the callback given to autonat. The callback captures this, so an Ours must stay
  // where it was built; the fixture holds it by unique_ptr.
  std::vector<AutonatEvent> events;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, [](IdentifyEvent) {}};
  // Declared after events and identify because members are built in that order and its initializer
  // uses both.
  Autonat autonat;
  std::shared_ptr<Swarm> swarm;
  Ours(const asio::any_io_executor& strand, autonat::Config config)
      : autonat(identify, config, [this](AutonatEvent e) { events.push_back(std::move(e)); }) {
    swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, {&identify, &autonat}, [](SwarmEvent) {});
  }
  // The swarm holds pointers to identify and autonat, so it is shut down here, before the members
  // are destroyed.
  ~Ours() { swarm->shutdown(); }
  // Copies the events of type T in order of arrival, so the result can be kept and read after
  // leaving the strand.
  template <typename T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (const auto* p = std::get_if<T>(&e)) out.push_back(*p);
    return out;
  }
};

// Looks through the lines gathered at the time of the call, so a caller that expects later events
// has to read more output and call again.
std::vector<std::string> events_of(const ChildProcess& js, std::string_view event) {
  std::vector<std::string> out;
  for (const auto& l : js.lines())
    if (json_string(l, "event") == event) out.push_back(l);
  return out;
}

class AutonatInterop : public ::testing::Test {
 protected:
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unique_ptr<Ours> ours;
  // run_on blocks until the coroutine ends, so ours is set when make returns.
  void make(autonat::Config config) {
    rt.run_on(strand, [&]() -> asio::awaitable<void> {
      ours = std::make_unique<Ours>(strand, config);
      co_return;
    });
  }
  // Destroys the node on its strand, as its destructor shuts the swarm down. After a skipped test
  // ours is still null and the reset does nothing.
  void TearDown() override {
    rt.run_on(strand, [&]() -> asio::awaitable<void> {
      ours.reset();
      co_return;
    });
  }
  // Besides printing, each line is recorded as a failure, so this is meant for a test that is
  // failing already.
  static void dump(const ChildProcess& js) {
    for (const auto& line : js.lines()) ADD_FAILURE() << "peer said: " << line;
  }
};

// Their server leaves loopback addresses undialled (it dials only addresses outside private ranges
// and off its own host, with no setting to change that): on 127.0.0.1 the probe gets a well-formed
// refusal, which tells nothing about our reachability.
TEST_F(AutonatInterop, an_independent_server_answers_our_probe_with_a_refusal_on_loopback) {
  if (const auto missing = p2p_test::js_peer_missing()) GTEST_SKIP() << *missing;
  autonat::Config config;
  config.first_probe_delay = 50ms;
  // Much longer than the 10 ms polling step below, so the events and status are read before a
  // second probe is due.
  config.retry_interval = 10s;
  config.probe_timeout = 10s;
  config.server_reuse_delay = 60s;
  make(config);
  ChildProcess js(p2p_test::js_peer_command(AUTONAT_PEER_SCRIPT, {"serve"}),
                  p2p_test::js_peer_dir());
  ASSERT_TRUE(js.started());
  const auto listening = wait_event(js, "listening", 20s);
  ASSERT_TRUE(listening.has_value()) << "the peer did not start";
  const auto js_peer = PeerId::parse(*json_string(*listening, "peer"));
  const auto js_addr = Multiaddr::parse(*json_string(*listening, "addr"));
  ASSERT_TRUE(js_peer.has_value() && js_addr.has_value());

  std::vector<autonat_event::OutboundProbe> probes;
  autonat::NatStatus status;
  std::size_t changes = 0;
  // The limit is above the default 20 s because each eventually may sleep for 1500 * 10 ms = 15 s;
  // two of them can take 30 s before the connect is counted.
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(ours->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    DialOptions options;
    options.peer = *js_peer;
    auto connected = co_await ours->swarm->connect(*js_addr, options);
    EXPECT_TRUE(connected.has_value()) << (connected ? "" : to_string(connected.error()));
    // The ASSERT macros contain a plain return, which a coroutine cannot have, so failed steps use
    // EXPECT and then co_return.
    if (!connected) co_return;
    // Identify has to deliver the peer's protocol list before start, or the first probe may find
    // no server to ask.
    const bool announced = co_await eventually([&] {
      const auto p = ours->identify.protocols_of(*js_peer);
      return std::find(p.begin(), p.end(), kAutonatProtocol) != p.end();
    });
    EXPECT_TRUE(announced) << "the other side does not announce " << kAutonatProtocol;
    if (!announced) co_return;
    ours->autonat.start(ours->swarm);
    const bool asked = co_await eventually([&] { return !ours->all<autonat_event::OutboundProbe>().empty(); });
    EXPECT_TRUE(asked);
    // Copied out while on the strand, so the checks after run_on don't touch state that the node
    // may still change.
    probes = ours->all<autonat_event::OutboundProbe>();
    status = ours->autonat.status();
    changes = ours->all<autonat_event::StatusChanged>().size();
  }, 40s);
  ASSERT_FALSE(probes.empty());
  const auto& probe = probes.front();
  EXPECT_EQ(probe.server, js_peer);
  // A refusal fills two fields: status holds the code the server sent, and result holds an error
  // with its text.
  EXPECT_EQ(probe.status, std::optional<autonat::ResponseStatus>(autonat::ResponseStatus::DialRefused));
  ASSERT_FALSE(probe.result.has_value());
  EXPECT_NE(probe.result.error().detail.find("no dialable addresses"), std::string::npos) << probe.result.error().detail;
  EXPECT_EQ(status, autonat::NatStatus(autonat::status::Unknown{}));
  EXPECT_EQ(changes, 0u);
  // Our own connect appears as inbound at the peer, so another direction here would mean that it
  // dialled us.
  for (const auto& c : events_of(js, "connection"))
    EXPECT_EQ(json_string(c, "direction"), "inbound") << "the other side dialled back: " << c;
  for (const auto& e : events_of(js, "error")) ADD_FAILURE() << "peer said: " << e;
  js.close_stdin();
}

// Their client asks ours to dial back its loopback listen address, once with its message codec and
// once through its own verification step; our server reaches it on a fresh port both times.
TEST_F(AutonatInterop, an_independent_client_is_dialled_back_by_our_server) {
  if (const auto missing = p2p_test::js_peer_missing()) GTEST_SKIP() << *missing;
  // autonat.start is not called in this test, so our node only answers requests and sends no
  // probes of its own.
  make(autonat::Config{});
  Multiaddr our_addr;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    EXPECT_TRUE(ours->swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    // Listening on port 0 lets the system choose, so the real port has to be read back before it
    // can be passed to the peer.
    our_addr = ours->swarm->listen_addresses().at(0);
    co_return;
  });
  const auto our_peer = ours->swarm->local_peer_id();
  ChildProcess js(p2p_test::js_peer_command(AUTONAT_PEER_SCRIPT, {"ask",
                   our_addr.with_peer(our_peer).to_string()}),
                  p2p_test::js_peer_dir());
  ASSERT_TRUE(js.started());
  const auto listening = wait_event(js, "listening", 20s);
  ASSERT_TRUE(listening.has_value()) << "the peer did not start";
  const auto js_peer = PeerId::parse(*json_string(*listening, "peer"));
  const auto js_addr = Multiaddr::parse(*json_string(*listening, "addr"));
  ASSERT_TRUE(js_peer.has_value() && js_addr.has_value());
  const auto verdict = wait_event(js, "verdict", 40s);
  if (!verdict) dump(js);
  ASSERT_TRUE(verdict.has_value()) << "the other side got no answer";

  // Their codec reads a well-formed OK with the address reached; their service confirms the address.
  const auto responses = events_of(js, "response");
  // Two requests are made, but one "response" line is expected, from the codec; the outcome of the
  // verification step is in the verdict.
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(json_string(responses[0], "type"), "DIAL_RESPONSE") << responses[0];
  EXPECT_EQ(json_string(responses[0], "status"), "OK") << responses[0];
  EXPECT_EQ(json_string(responses[0], "addr"), js_addr->without_peer().to_string()) << responses[0];
  EXPECT_NE(verdict->find("\"confirmed\":true"), std::string::npos) << *verdict;

  // The dial-backs came from us, each from a port other than our listening one (their side may
  // report a connection just after the answer it carried).
  auto inbound = [&] {
    std::vector<std::string> out;
    for (const auto& c : events_of(js, "connection"))
      if (json_string(c, "direction") == "inbound") out.push_back(c);
    return out;
  };
  // next_line takes in further output for up to 20 ms per round. The loop ends as soon as two
  // inbound connections are seen, or after 10 s, when the count below fails.
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       inbound().size() < 2 && std::chrono::steady_clock::now() < until;)
    (void)js.next_line(20ms);
  std::size_t dialled_back = 0;
  for (const auto& c : inbound()) {
    EXPECT_EQ(json_string(c, "peer"), our_peer.to_base58()) << c;
    const auto remote = Multiaddr::parse(*json_string(c, "remote"));
    ASSERT_TRUE(remote.has_value()) << c;
    // our_addr has no peer id, so the remote address is stripped of its own before comparing;
    // otherwise the two would differ even on the same port.
    EXPECT_NE(remote->without_peer(), our_addr) << c;
    ++dialled_back;
  }
  EXPECT_EQ(dialled_back, 2u);

  // One event per served request, so the codec's request and the verification step's must both
  // show up here with the same client and address.
  std::vector<autonat_event::InboundProbe> served;
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    served = ours->all<autonat_event::InboundProbe>();
    co_return;
  });
  ASSERT_EQ(served.size(), 2u);
  for (const auto& s : served) {
    EXPECT_EQ(s.client, *js_peer);
    EXPECT_EQ(s.status, autonat::ResponseStatus::Ok);
    EXPECT_EQ(s.address, std::optional<Multiaddr>(js_addr->without_peer()));
  }
  for (const auto& e : events_of(js, "error")) ADD_FAILURE() << "peer said: " << e;
  js.close_stdin();
}
}  // namespace
