#include <gtest/gtest.h>

#include <array>
#include <optional>

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/write.hpp>

#include "platform/p2p/identify.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::eventually;
using p2p_test::pause;
using p2p_test::Runtime;
using namespace std::chrono_literals;

constexpr std::string_view kEcho = "/test/echo/1.0.0";

/// A member that knows addresses for peers, as a routing table would.
struct AddressBook final : NetworkBehaviour {
  std::unordered_map<PeerId, std::vector<Multiaddr>> known;
  std::vector<Multiaddr> addresses_of(const PeerId& peer) const override {
    const auto it = known.find(peer);
    return it == known.end() ? std::vector<Multiaddr>{} : it->second;
  }
};

/// One swarm with the plain-streams and identify members, recording its events. Used on `strand`.
struct TestNode {
  AddressBook book;
  StreamBehaviour streams;
  std::vector<SwarmEvent> events;
  std::vector<IdentifyEvent> identified;
  Identify identify{IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"},
                    [this](IdentifyEvent e) { identified.push_back(std::move(e)); }};
  std::shared_ptr<Swarm> swarm;

  TestNode(const asio::any_io_executor& strand, SwarmConfig config = {}) {
    swarm = Swarm::create(strand, Keypair::generate(), config, {&book, &streams, &identify},
                          [this](SwarmEvent e) { events.push_back(std::move(e)); });
    streams.attach(swarm);
  }
  ~TestNode() { swarm->shutdown(); }

  Multiaddr listen() {
    EXPECT_TRUE(swarm->listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0")).has_value());
    return swarm->listen_addresses().at(0).with_peer(swarm->local_peer_id());
  }
  template <typename E>
  const E* find() const {
    for (const auto& e : events)
      if (const auto* hit = std::get_if<E>(&e)) return hit;
    return nullptr;
  }
};

// Echoes every stream of `incoming` back and closes it.
asio::awaitable<void> echo_server(IncomingStreams incoming) {
  const auto executor = co_await asio::this_coro::executor;
  while (auto in = co_await incoming.receive()) {
    asio::co_spawn(executor,
                   [s = std::move(in->stream)]() mutable -> asio::awaitable<void> {
                     std::array<std::uint8_t, 4096> buf{};
                     for (;;) {
                       auto n = co_await s->read_some(buf);
                       if (!n) break;
                       const auto written = co_await s->write_all(ByteView(buf).first(*n));
                       if (!written) break;
                     }
                     (void)co_await s->close();
                   },
                   asio::detached);
  }
}

/// Whether `text` written to `stream` comes back.
asio::awaitable<bool> echoes(yamux::Stream& stream, std::string_view text) {
  if (!co_await stream.write_all(as_bytes(text))) co_return false;
  std::string back(text.size(), '\0');
  if (!co_await stream.read_exact(std::span(reinterpret_cast<std::uint8_t*>(back.data()), back.size()))) co_return false;
  co_return back == text;
}

/// Whether `a` and `b` have one connection each with the other, dialled by one of them; when
/// `direct`, also that both ends see the same TCP connection (no proxy stands between them).
bool one_shared_connection(const TestNode& a, const TestNode& b, bool direct = true) {
  const auto at_a = a.swarm->connections();
  const auto at_b = b.swarm->connections();
  if (at_a.size() != 1 || at_b.size() != 1 || at_a[0].dialer == at_b[0].dialer) return false;
  const auto& dialler = at_a[0].dialer ? at_a[0] : at_b[0];
  const auto& listener = at_a[0].dialer ? at_b[0] : at_a[0];
  return !direct || dialler.local_address == listener.remote_address;
}

class SwarmTest : public ::testing::Test {
 protected:
  Runtime rt;
  asio::any_io_executor strand = asio::make_strand(rt.io());
  std::unique_ptr<TestNode> a, b, c;

  void run(std::function<asio::awaitable<void>()> task) { rt.run_on(strand, std::move(task), std::chrono::seconds(30)); }
  // Nodes belong to the strand: they are torn down there, while the runtime still runs.
  void TearDown() override {
    run([&]() -> asio::awaitable<void> {
      a.reset();
      b.reset();
      c.reset();
      co_return;
    });
  }
};

TEST_F(SwarmTest, a_stream_opened_during_a_dial_waits_for_it_and_identify_reports_both_sides) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    auto incoming = co_await a->streams.control().accept(std::string(kEcho));
    asio::co_spawn(strand, echo_server(std::move(*incoming)), asio::detached);
    const auto a_addr = a->listen();
    EXPECT_TRUE(b->swarm->dial(a_addr).has_value());
    const std::vector<std::string> wanted{std::string(kEcho)};
    auto s = co_await b->swarm->open_stream(a->swarm->local_peer_id(), wanted);
    EXPECT_TRUE(s.has_value()) << (s ? "" : to_string(s.error()));
    if (!s) co_return;
    {
      const bool awaited = static_cast<bool>(co_await (*s)->write_all(as_bytes("ping")));
      EXPECT_TRUE(awaited);
    }
    std::array<std::uint8_t, 4> back{};
    {
      const bool awaited = static_cast<bool>(co_await (*s)->read_exact(back));
      EXPECT_TRUE(awaited);
    }
    EXPECT_EQ(as_text(back), "ping");

    {

      const bool awaited = static_cast<bool>(co_await eventually([&] { return !a->identified.empty() && !b->identified.empty(); }));

      EXPECT_TRUE(awaited);

    }
    const auto* seen = std::get_if<identify_event::Received>(&b->identified.at(0));
    EXPECT_NE(seen, nullptr);
    if (!seen) co_return;
    EXPECT_EQ(seen->peer, a->swarm->local_peer_id());
    EXPECT_EQ(seen->info.agent_version, "pendrel-net/0.1.0");
    EXPECT_EQ(seen->info.protocol_version, "/pendrel-net/0.1.0");
    EXPECT_EQ(seen->info.listen_addrs, (std::vector<Multiaddr>{a_addr.without_peer()}));
    const auto& protocols = seen->info.protocols;
    for (auto p : {kEcho, kIdentifyProtocol, kIdentifyPushProtocol})
      EXPECT_NE(std::find(protocols.begin(), protocols.end(), std::string(p)), protocols.end()) << p;
    // What b saw as its own address from a's side: the address it dialled from.
    EXPECT_TRUE(seen->info.observed_addr.has_value());
    // The addresses a announced let b dial a by peer id alone.
    EXPECT_EQ(b->identify.addresses_of(a->swarm->local_peer_id()), seen->info.listen_addrs);
  });
}

TEST_F(SwarmTest, a_new_protocol_is_pushed_to_connected_peers) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    a->streams.on_protocols_changed([&] { a->identify.push(*a->swarm); });
    EXPECT_TRUE(b->swarm->dial(a->listen()).has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return b->identified.size() == 1; }));
      EXPECT_TRUE(awaited);
    }
    auto incoming = co_await a->streams.control().accept("/nuevo/1.0.0");
    EXPECT_TRUE(incoming.has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return b->identified.size() == 2; }));
      EXPECT_TRUE(awaited);
    }
    const auto* pushed = std::get_if<identify_event::Received>(&b->identified.back());
    EXPECT_NE(pushed, nullptr);
    if (pushed) {
      EXPECT_NE(std::find(pushed->info.protocols.begin(), pushed->info.protocols.end(), "/nuevo/1.0.0"),
                pushed->info.protocols.end());
    }
    auto again = co_await a->streams.control().accept("/nuevo/1.0.0");
    EXPECT_FALSE(again.has_value());
    if (!again) {
      EXPECT_EQ(again.error().detail, kAlreadyRegistered);
    }
  });
}

// A push may leave out the key: the connection already authenticated it. A key of another peer is
// still refused.
TEST_F(SwarmTest, a_push_without_a_key_is_learnt_and_one_with_another_peers_key_refused) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    EXPECT_TRUE(b->swarm->dial(a->listen()).has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return a->identified.size() == 1; }));
      EXPECT_TRUE(awaited);
    }
    const auto b_id = b->swarm->local_peer_id();
    // The refused push must leave what the first one taught.
    const struct { const char* name; std::optional<Bytes> key; const char* protocol; bool learnt; } cases[] = {
        {"no key", std::nullopt, "/empujado/1.0.0", true},
        {"another peer's key", Keypair::generate().public_key().to_protobuf(), "/ajeno/1.0.0", false},
    };
    for (const auto& row : cases) {
      const auto before = a->identified.size();
      IdentifyMessage push;
      push.public_key = row.key;
      push.protocols = {row.protocol};
      const std::vector<std::string> wanted{std::string(kIdentifyPushProtocol)};
      auto s = co_await b->swarm->open_stream(a->swarm->local_peer_id(), wanted);
      EXPECT_TRUE(s.has_value()) << row.name;
      if (!s) co_return;
      {
        const bool written = static_cast<bool>(co_await write_length_prefixed(**s, encode(push)));
        EXPECT_TRUE(written) << row.name;
      }
      (void)co_await (*s)->close_write();
      {
        const bool awaited = static_cast<bool>(co_await eventually([&] { return a->identified.size() > before; }));
        EXPECT_TRUE(awaited) << row.name;
      }
      if (a->identified.size() == before) co_return;
      const auto* got = std::get_if<identify_event::Received>(&a->identified.back());
      EXPECT_EQ(got != nullptr, row.learnt) << row.name;
      if (got) {
        EXPECT_EQ(got->peer, b_id);
        EXPECT_EQ(PeerId::from_public_key(got->info.public_key), b_id);
      } else if (const auto* e = std::get_if<identify_event::Error>(&a->identified.back())) {
        EXPECT_EQ(e->error.kind, ErrorKind::PeerMismatch) << row.name;
      }
      EXPECT_EQ(a->identify.protocols_of(b_id), std::vector<std::string>{"/empujado/1.0.0"}) << row.name;
    }
  });
}

TEST_F(SwarmTest, a_connected_peer_is_not_dialled_again) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();
    b->book.known[a->swarm->local_peer_id()] = {a_addr.without_peer()};
    EXPECT_TRUE(b->swarm->dial(a_addr).has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return b->swarm->is_connected(a->swarm->local_peer_id()); }));
      EXPECT_TRUE(awaited);
    }
    EXPECT_TRUE(b->swarm->dial(a_addr).has_value());
    EXPECT_TRUE(b->swarm->dial_peer(a->swarm->local_peer_id()).has_value());
    // Identify in both directions has gone round once both sides heard the other.
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return !a->identified.empty() && !b->identified.empty(); }));
      EXPECT_TRUE(awaited);
    }
    EXPECT_EQ(b->swarm->connections().size(), 1u);
    EXPECT_EQ(a->swarm->connections().size(), 1u);
  });
}

/// Two loopback ports standing in for two listeners. The first connection to the one and the first
/// to the other are joined to each other, as TCP joins two dials that cross between two listening
/// ports (a simultaneous open): both ends dialled. Every later connection to port i is passed on to
/// `targets[i]`.
class Crossing {
 public:
  Crossing(const asio::any_io_executor& executor, std::array<std::uint16_t, 2> targets)
      : state_(std::make_shared<State>(executor)) {
    for (std::size_t i = 0; i < 2; ++i)
      asio::co_spawn(executor, serve(state_, i, targets[i]), asio::detached);
  }
  ~Crossing() {
    for (auto& acceptor : state_->acceptors) acceptor.close();
  }
  std::uint16_t port(std::size_t i) const { return state_->acceptors[i].local_endpoint().port(); }
  /// Whether two dials were joined to each other.
  bool met() const { return state_->met; }

 private:
  using Socket = std::shared_ptr<asio::ip::tcp::socket>;
  struct State {
    explicit State(const asio::any_io_executor& executor)
        : acceptors{asio::ip::tcp::acceptor(executor, {asio::ip::address_v4::loopback(), 0}),
                    asio::ip::tcp::acceptor(executor, {asio::ip::address_v4::loopback(), 0})} {}
    std::array<asio::ip::tcp::acceptor, 2> acceptors;
    std::array<Socket, 2> first;
    bool met = false;
  };
  static void splice(const asio::any_io_executor& executor, Socket x, Socket y) {
    asio::co_spawn(executor, pass(x, y), asio::detached);
    asio::co_spawn(executor, pass(y, x), asio::detached);
  }
  static asio::awaitable<void> pass(Socket from, Socket to) {
    std::array<std::uint8_t, 16384> chunk{};
    std::error_code ec;
    while (!ec) {
      const auto n = co_await from->async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) co_await asio::async_write(*to, asio::buffer(chunk, n), asio::redirect_error(asio::use_awaitable, ec));
    }
    to->shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  }
  static asio::awaitable<void> serve(std::shared_ptr<State> state, std::size_t i, std::uint16_t target) {
    const auto executor = co_await asio::this_coro::executor;
    for (;;) {
      std::error_code ec;
      auto in = std::make_shared<asio::ip::tcp::socket>(
          co_await state->acceptors[i].async_accept(asio::redirect_error(asio::use_awaitable, ec)));
      if (ec) co_return;
      if (!state->met && !state->first[i]) {
        state->first[i] = in;
        if (state->first[1 - i]) {
          state->met = true;
          splice(executor, state->first[0], state->first[1]);
        }
        continue;
      }
      auto out = std::make_shared<asio::ip::tcp::socket>(executor);
      co_await out->async_connect({asio::ip::address_v4::loopback(), target}, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) splice(executor, in, out);
    }
  }
  std::shared_ptr<State> state_;
};

// Two peers that dial each other from their listening ports at once can meet in one TCP connection
// in which both are dialling; the handshake fails there, and each side connects on its second try.
TEST_F(SwarmTest, peers_whose_dials_meet_in_one_connection_both_connect_on_a_second_try) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();
    const auto b_addr = b->listen();
    Crossing crossing(strand, {port_of(b_addr.components()[1]), port_of(a_addr.components()[1])});
    const auto through = [&](std::size_t i, const PeerId& peer) {
      return Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(crossing.port(i)))->with_peer(peer);
    };
    std::array<std::optional<Result<ConnectionId>>, 2> dialled;
    const auto dial = [&](Swarm& from, Multiaddr to, std::optional<Result<ConnectionId>>& out) {
      asio::co_spawn(
          strand, [&from, to, &out]() -> asio::awaitable<void> { out = co_await from.connect(to, DialOptions{}); },
          asio::detached);
    };
    dial(*a->swarm, through(0, b->swarm->local_peer_id()), dialled[0]);
    dial(*b->swarm, through(1, a->swarm->local_peer_id()), dialled[1]);
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return dialled[0] && dialled[1]; }));
      EXPECT_TRUE(awaited);
    }
    EXPECT_TRUE(crossing.met()) << "the two dials never met";
    for (const auto& result : dialled) {
      if (result) {
        EXPECT_TRUE(result->has_value()) << to_string(result->error());
      }
    }
    EXPECT_TRUE(a->swarm->is_connected(b->swarm->local_peer_id()));
    EXPECT_TRUE(b->swarm->is_connected(a->swarm->local_peer_id()));
    {
      const bool one = co_await eventually([&] { return one_shared_connection(*a, *b, false); });
      EXPECT_TRUE(one) << a->swarm->connections().size() << " and " << b->swarm->connections().size() << " connections";
    }
  });
}

// Two connections between two peers, one dialled by each: both sides keep the same one, whichever
// was made first, and the other closes once the streams it carries are done; those streams work
// to their end and later streams go on the connection kept.
TEST_F(SwarmTest, two_connections_between_two_peers_end_in_the_same_one_on_both_sides) {
  for (const bool a_first : {true, false}) {
    SCOPED_TRACE(a_first ? "a dialled first" : "b dialled first");
    run([&]() -> asio::awaitable<void> {
      a = std::make_unique<TestNode>(strand);
      b = std::make_unique<TestNode>(strand);
      for (auto* node : {a.get(), b.get()}) {
        auto incoming = co_await node->streams.control().accept(std::string(kEcho));
        asio::co_spawn(strand, echo_server(std::move(*incoming)), asio::detached);
      }
      const auto a_addr = a->listen();
      const auto b_addr = b->listen();
      DialOptions own_port;
      own_port.reuse_port = false;
      const std::vector<std::string> wanted{std::string(kEcho)};
      std::vector<std::unique_ptr<yamux::Stream>> streams;
      for (const bool from_a : {a_first, !a_first}) {
        auto& from = from_a ? *a : *b;
        auto connected = co_await from.swarm->connect(from_a ? b_addr : a_addr, own_port);
        EXPECT_TRUE(connected.has_value()) << to_string(connected.error());
        if (!connected) co_return;
        auto stream = co_await from.swarm->open_stream_on(*connected, wanted);
        EXPECT_TRUE(stream.has_value()) << to_string(stream.error());
        if (!stream) co_return;
        streams.push_back(std::move(*stream));
      }
      EXPECT_EQ(a->swarm->connections().size(), 2u);
      // Both connections outlive the choice while their streams are open, and carry bytes.
      co_await pause(100ms);
      for (auto& s : streams) {
        const bool echoed = co_await echoes(*s, "ping");
        EXPECT_TRUE(echoed);
        const bool closed = static_cast<bool>(co_await s->close_write());
        EXPECT_TRUE(closed);
        std::array<std::uint8_t, 1> rest{};
        const auto end = co_await s->read_some(rest);
        EXPECT_FALSE(end.has_value());
      }
      streams.clear();
      {
        const bool one = co_await eventually([&] { return one_shared_connection(*a, *b); });
        EXPECT_TRUE(one) << a->swarm->connections().size() << " and " << b->swarm->connections().size()
                         << " connections";
      }
      const auto kept = a->swarm->connections();
      auto later = co_await a->swarm->open_stream(b->swarm->local_peer_id(), wanted);
      EXPECT_TRUE(later.has_value()) << to_string(later.error());
      if (!later) co_return;
      const bool echoed = co_await echoes(**later, "pong");
      EXPECT_TRUE(echoed);
      EXPECT_EQ(a->swarm->connections(), kept);
      a.reset();
      b.reset();
    });
  }
}

// What a peer saw of a connection we made from a port we do not listen on reaches nobody: it does
// not become one of our observed addresses.
TEST_F(SwarmTest, observed_addresses_come_only_from_connections_made_from_the_listening_port) {
  for (const bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    run([&]() -> asio::awaitable<void> {
      a = std::make_unique<TestNode>(strand);
      b = std::make_unique<TestNode>(strand);
      const auto a_addr = a->listen();
      const auto b_addr = b->listen();
      DialOptions options;
      options.reuse_port = reuse;
      const auto connected = co_await b->swarm->connect(a_addr, options);
      EXPECT_TRUE(connected.has_value());
      {
        const bool awaited = static_cast<bool>(co_await eventually([&] { return !b->identified.empty(); }));
        EXPECT_TRUE(awaited);
      }
      const auto* seen = b->identified.empty() ? nullptr : std::get_if<identify_event::Received>(&b->identified[0]);
      EXPECT_NE(seen, nullptr);
      if (seen) {
        EXPECT_TRUE(seen->info.observed_addr.has_value());
      }
      EXPECT_EQ(b->identify.observed(),
                reuse ? std::vector<Multiaddr>{b_addr.without_peer()} : std::vector<Multiaddr>{})
          << "port reuse: " << reuse;
      a.reset();
      b.reset();
    });
  }
}

TEST_F(SwarmTest, bad_peers_are_cut_off_with_an_error) {
  run([&]() -> asio::awaitable<void> {
    SwarmConfig quick;
    quick.setup_timeout = 300ms;
    a = std::make_unique<TestNode>(strand, quick);
    b = std::make_unique<TestNode>(strand);
    c = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();

    // A handshake that never starts.
    asio::ip::tcp::socket silent(strand);
    co_await silent.async_connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_of(a_addr.components()[1])), asio::use_awaitable);
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return a->find<swarm_event::IncomingConnectionError>() != nullptr; }));
      EXPECT_TRUE(awaited);
    }
    const auto* stalled = a->find<swarm_event::IncomingConnectionError>();
    if (stalled) {
      EXPECT_EQ(stalled->error.kind, ErrorKind::Timeout);
    }
    std::array<std::uint8_t, 64> sink{};
    std::error_code ec;
    for (int i = 0; i < 4 && !ec; ++i)
      co_await silent.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    EXPECT_TRUE(ec) << "the stalled socket should be closed";

    // Someone else answers at the dialled /p2p/ address.
    EXPECT_TRUE(b->swarm->dial(a_addr.without_peer().with_peer(c->swarm->local_peer_id())).has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return b->find<swarm_event::OutgoingConnectionError>() != nullptr; }));
      EXPECT_TRUE(awaited);
    }
    const auto* wrong = b->find<swarm_event::OutgoingConnectionError>();
    if (wrong) {
      EXPECT_EQ(wrong->error.kind, ErrorKind::PeerMismatch);
      EXPECT_EQ(wrong->peer, c->swarm->local_peer_id());
    }
    EXPECT_FALSE(b->swarm->is_connected(a->swarm->local_peer_id()));

    // The node still serves honest peers.
    EXPECT_TRUE(c->swarm->dial(a_addr).has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return a->swarm->is_connected(c->swarm->local_peer_id()); }));
      EXPECT_TRUE(awaited);
    }
  });
}

/// Whether the other side closed `socket` within `limit`.
asio::awaitable<bool> closed_within(asio::ip::tcp::socket& socket, std::chrono::milliseconds limit) {
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, limit);
  timer.async_wait([&socket](const std::error_code& ec) {
    if (!ec) socket.cancel();
  });
  std::array<std::uint8_t, 64> sink{};
  std::error_code ec;
  while (!ec) co_await socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
  timer.cancel();
  co_return ec != asio::error::operation_aborted;
}

// Connections still in set-up are bounded per IP address and in all: past a bound a connection is
// closed at once, and another address is still served.
TEST_F(SwarmTest, connections_in_set_up_past_their_bounds_are_closed_at_once) {
  run([&]() -> asio::awaitable<void> {
    SwarmConfig bounded;
    bounded.max_pending_inbound = 5;
    bounded.max_pending_inbound_per_ip = 3;
    a = std::make_unique<TestNode>(strand, bounded);
    b = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();
    const asio::ip::tcp::endpoint target(asio::ip::make_address("127.0.0.1"), port_of(a_addr.components()[1]));
    const auto silent_from = [&](const char* ip, std::size_t n) -> asio::awaitable<std::vector<asio::ip::tcp::socket>> {
      std::vector<asio::ip::tcp::socket> out;
      for (std::size_t i = 0; i < n; ++i) {
        asio::ip::tcp::socket s(strand);
        s.open(asio::ip::tcp::v4());
        s.bind({asio::ip::make_address(ip), 0});
        co_await s.async_connect(target, asio::use_awaitable);
        out.push_back(std::move(s));
      }
      co_return out;
    };
    // Three from one address are held; the fourth is closed at once.
    auto first = co_await silent_from("127.0.0.2", 4);
    EXPECT_TRUE(co_await closed_within(first[3], 2s)) << "the fourth connection from one address was kept";
    // Two more from another address fill the bound in all.
    auto second = co_await silent_from("127.0.0.3", 3);
    EXPECT_TRUE(co_await closed_within(second[2], 2s)) << "a connection past the bound in all was kept";
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(co_await closed_within(first[i], 50ms)) << i;
    // Once they are closed there is room again: a peer dialling meanwhile is served at one of its tries.
    for (auto& s : first) s.close();
    bool joined = false;
    for (int i = 0; i < 10 && !joined; ++i) {
      EXPECT_TRUE(b->swarm->dial(a_addr).has_value());
      joined = co_await eventually([&] { return a->swarm->is_connected(b->swarm->local_peer_id()); }, 100);
    }
    EXPECT_TRUE(joined);
  });
}

TEST_F(SwarmTest, unknown_protocols_are_refused_and_idle_connections_close) {
  run([&]() -> asio::awaitable<void> {
    SwarmConfig quick;
    quick.idle_timeout = 400ms;
    a = std::make_unique<TestNode>(strand, quick);
    b = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();
    EXPECT_TRUE(b->swarm->dial(a_addr).has_value());
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return a->swarm->is_connected(b->swarm->local_peer_id()); }));
      EXPECT_TRUE(awaited);
    }
    const std::vector<std::string> wanted{"/nadie/1.0.0"};
    auto refused = co_await b->swarm->open_stream(a->swarm->local_peer_id(), wanted);
    EXPECT_FALSE(refused.has_value());
    if (!refused) {
      EXPECT_EQ(refused.error().kind, ErrorKind::Unsupported);
    }
    EXPECT_TRUE(a->swarm->is_connected(b->swarm->local_peer_id()));
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return !a->swarm->is_connected(b->swarm->local_peer_id()); }, 300));
      EXPECT_TRUE(awaited);
    }
    EXPECT_NE(a->find<swarm_event::ConnectionClosed>(), nullptr);
  });
}

TEST_F(SwarmTest, names_are_resolved_in_front_of_tcp) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();
    const auto port = std::to_string(port_of(a_addr.components()[1]));
    const auto by_name = *Multiaddr::parse("/dns4/localhost/tcp/" + port + "/p2p/" + a->swarm->local_peer_id().to_base58());
    EXPECT_TRUE(b->swarm->dial(by_name).has_value());
    EXPECT_TRUE(co_await eventually([&] { return b->swarm->is_connected(a->swarm->local_peer_id()); }));
    EXPECT_FALSE(b->swarm->dial(*Multiaddr::parse("/ip4/127.0.0.1/udp/" + port)).has_value());
  });
}

TEST_F(SwarmTest, dialling_a_peer_id_tries_its_known_addresses_until_one_connects) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    const auto a_id = a->swarm->local_peer_id();
    const std::vector<std::string> wanted{std::string(kEcho)};
    auto none = co_await b->swarm->open_stream(a_id, wanted);
    EXPECT_FALSE(none.has_value()) << "no address is known yet";
    // A port nobody listens on, then the real one.
    std::uint16_t dead = 0;
    {
      asio::ip::tcp::acceptor probe(strand, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      dead = probe.local_endpoint().port();
    }
    b->book.known[a_id] = {*Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(dead)), a->listen().without_peer()};
    auto incoming = co_await a->streams.control().accept(std::string(kEcho));
    asio::co_spawn(strand, echo_server(std::move(*incoming)), asio::detached);
    auto s = co_await b->swarm->open_stream(a_id, wanted);
    EXPECT_TRUE(s.has_value()) << (s ? "" : to_string(s.error()));
    EXPECT_TRUE(b->swarm->is_connected(a_id));
    EXPECT_EQ(b->find<swarm_event::OutgoingConnectionError>(), nullptr) << "one address connected";
  });
}

// An address a peer was dialled at stays known for it although the dial failed: a stream opened
// later dials it again, and until then says why the dial failed.
TEST_F(SwarmTest, an_address_dialled_in_vain_is_dialled_again_when_a_stream_needs_the_peer) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    const auto b_id = b->swarm->local_peer_id();
    std::uint16_t port = 0;
    {
      asio::ip::tcp::acceptor probe(strand, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      port = probe.local_endpoint().port();
    }
    const auto b_addr = *Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(port));
    const std::vector<std::string> wanted{std::string(kEcho)};
    EXPECT_TRUE(a->swarm->dial(b_addr.with_peer(b_id)).has_value());
    {
      const bool awaited =
          static_cast<bool>(co_await eventually([&] { return a->find<swarm_event::OutgoingConnectionError>() != nullptr; }));
      EXPECT_TRUE(awaited);
    }
    const auto refused = co_await a->swarm->open_stream(b_id, wanted);
    EXPECT_FALSE(refused.has_value());
    if (!refused) {
      EXPECT_EQ(refused.error().kind, ErrorKind::Io) << to_string(refused.error());
      EXPECT_NE(refused.error().detail.find("connect"), std::string::npos) << to_string(refused.error());
    }

    EXPECT_TRUE(b->swarm->listen(b_addr).has_value());
    auto incoming = co_await b->streams.control().accept(std::string(kEcho));
    asio::co_spawn(strand, echo_server(std::move(*incoming)), asio::detached);
    const auto s = co_await a->swarm->open_stream(b_id, wanted);
    EXPECT_TRUE(s.has_value()) << (s ? "" : to_string(s.error()));
  });
}

TEST_F(SwarmTest, many_concurrent_streams_each_carry_their_own_bytes) {
  int good = 0;
  std::vector<std::string> failures;
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    auto incoming = co_await a->streams.control().accept(std::string(kEcho));
    asio::co_spawn(strand, echo_server(std::move(*incoming)), asio::detached);
    EXPECT_TRUE(b->swarm->dial(a->listen()).has_value());
    int finished = 0;
    constexpr int kStreams = 64;
    for (int i = 0; i < kStreams; ++i) {
      asio::co_spawn(strand, [&, i]() -> asio::awaitable<void> {
        const std::vector<std::string> wanted{std::string(kEcho)};
        auto s = co_await b->swarm->open_stream(a->swarm->local_peer_id(), wanted);
        if (s) {
          Bytes data(20000 + static_cast<std::size_t>(i) * 97, static_cast<std::uint8_t>(i));
          Bytes back(data.size());
          const auto written = co_await (*s)->write_all(data);
          const auto read = co_await (*s)->read_exact(back);
          if (written && read && back == data) ++good;
          if (!written) failures.push_back("write: " + to_string(written.error()));
          if (!read) failures.push_back("read: " + to_string(read.error()));
        } else {
          failures.push_back("open: " + to_string(s.error()));
        }
        ++finished;
      }, asio::detached);
    }
    {
      const bool awaited = static_cast<bool>(co_await eventually([&] { return finished == kStreams; }, 20000));
      EXPECT_TRUE(awaited);
    }
  });
  EXPECT_EQ(good, 64);
  for (const auto& f : failures) ADD_FAILURE() << f;
}

// The connection both sides keep goes away while the second one waits to close: the second one is
// then the peers' only connection, and stays.
TEST_F(SwarmTest, a_second_connection_left_alone_stays) {
  run([&]() -> asio::awaitable<void> {
    a = std::make_unique<TestNode>(strand);
    b = std::make_unique<TestNode>(strand);
    const auto a_addr = a->listen();
    const auto b_addr = b->listen();
    // The connection the peer with the smaller id dials is the one kept.
    auto& smaller = a->swarm->local_peer_id() < b->swarm->local_peer_id() ? *a : *b;
    auto& larger = &smaller == a.get() ? *b : *a;
    DialOptions own_port;
    own_port.reuse_port = false;
    const auto kept = co_await smaller.swarm->connect(&smaller == a.get() ? b_addr : a_addr, own_port);
    const auto second = co_await larger.swarm->connect(&smaller == a.get() ? a_addr : b_addr, own_port);
    EXPECT_TRUE(kept.has_value() && second.has_value());
    if (!kept || !second) co_return;
    // Once identify is done the second one carries nothing, and its close is due a second later.
    co_await pause(300ms);
    smaller.swarm->close(*kept);
    co_await pause(1500ms);
    EXPECT_TRUE(one_shared_connection(*a, *b)) << a->swarm->connections().size() << " and "
                                                << b->swarm->connections().size() << " connections";
    if (const auto left = larger.swarm->connections(); !left.empty()) {
      EXPECT_EQ(left[0].id, *second);
    }
  });
}

// Inside its own network namespace (see CMakeLists.txt), where 203.0.113.7 is an address of this
// host and 10.77.0.0/24 is delivered here without being a network of any interface: a private
// network elsewhere, as behind a peer's NAT, that answers here by chance.
class SwarmIsolated : public SwarmTest {
 protected:
  void SetUp() override {
    if (!std::getenv("SWARM_ISOLATED")) GTEST_SKIP() << "uses addresses set up only inside its own namespace";
  }
};

// A peer known at a private address of another network and at a public one is dialled at the
// public one alone while that connects, and at the private one once the public one failed.
TEST_F(SwarmIsolated, private_addresses_of_other_networks_are_dialled_only_after_the_rest_failed) {
  run([&]() -> asio::awaitable<void> {
    // Whoever holds the private address here: it only counts who connects.
    asio::ip::tcp::acceptor stranger(strand, {asio::ip::make_address("10.77.0.9"), 0});
    auto reached_stranger = std::make_shared<int>(0);
    asio::co_spawn(
        strand,
        [&stranger, reached_stranger]() -> asio::awaitable<void> {
          for (;;) {
            std::error_code ec;
            auto socket = co_await stranger.async_accept(asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            ++*reached_stranger;
          }
        },
        asio::detached);
    const auto at_stranger = "/ip4/10.77.0.9/tcp/" + std::to_string(stranger.local_endpoint().port());
    asio::ip::tcp::acceptor closed(strand, {asio::ip::make_address("203.0.113.7"), 0});
    const auto at_closed = "/ip4/203.0.113.7/tcp/" + std::to_string(closed.local_endpoint().port());
    closed.close();

    const struct {
      const char* what;
      const char* listen;  ///< where b listens
      std::vector<std::string> known;  ///< where a knows b, in this order (b's own address stands for $)
      const char* reached;  ///< which of the known ones a connects at
    } cases[] = {
        {"public reaches", "/ip4/203.0.113.7/tcp/0", {at_stranger, "$"}, "$"},
        {"public fails", "/ip4/10.77.0.5/tcp/0", {"$", at_closed}, "$"},
    };
    for (const auto& row : cases) {
      a = std::make_unique<TestNode>(strand);
      b = std::make_unique<TestNode>(strand);
      EXPECT_TRUE(b->swarm->listen(*Multiaddr::parse(row.listen)).has_value()) << row.what;
      const auto b_at = b->swarm->listen_addresses().at(0);
      const auto b_id = b->swarm->local_peer_id();
      for (const auto& k : row.known) a->book.known[b_id].push_back(k == "$" ? b_at : *Multiaddr::parse(k));
      EXPECT_TRUE(a->swarm->dial_peer(b_id).has_value()) << row.what;
      const bool connected = co_await eventually([&] { return a->swarm->is_connected(b_id); });
      EXPECT_TRUE(connected) << row.what;
      co_await pause(200ms);
      EXPECT_EQ(*reached_stranger, 0) << row.what;
      const auto made = a->swarm->connections();
      EXPECT_EQ(made.size(), 1u) << row.what;
      if (!made.empty()) {
        EXPECT_EQ(made[0].remote_address,
                  std::string(row.reached) == "$" ? b_at : *Multiaddr::parse(row.reached))
            << row.what;
      }
      a.reset();
      b.reset();
    }
    stranger.close();
  });
}
}  // namespace
