/*
 * Runs whole nodes on loopback and checks them through the public handle: sessions, listening,
 * blocking, survival after bad peers, diagnostics, and the lifetimes of handle and runtime. The
 * tests share a pattern, in which one node listens on port 0, another dials the returned address
 * with the peer id added, and wait_connected polls until the expected state shows. Dial and block
 * commands return nothing, so polling or a later query is what shows their effect. Checks inside
 * coroutines use EXPECT with an early co_return, because ASSERT needs a plain return.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "lumo_net/pendrel_net.hpp"
#include "node_support.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "stderr_capture.hpp"

namespace {
using lumo_net_test::StderrCapture;
using namespace lumo_net;
using lumo_net_test::connections;
using lumo_net_test::make_node;
using p2p_test::pause;
using p2p_test::Runtime;
using platform::p2p::Bytes;
using platform::p2p::ErrorKind;

constexpr std::string_view kSesion = "/tolvane/sesion/2.0.0";

Multiaddr addr(std::string_view text) { return *Multiaddr::parse(text); }

// Polls until the peer's presence equals want, so passing false waits for a disconnection. It
// returns false after 500 rounds, about 5 s of pauses. With want false it succeeds at the first
// list without the peer, even if that peer was never connected.
asio::awaitable<bool> wait_connected(const PendrelNet& node, const PeerId& peer, bool want = true) {
  for (int i = 0; i < 500; ++i) {
    const auto list = co_await connections(node);
    const bool found = std::any_of(list.begin(), list.end(), [&](const Conexion& c) { return c.peer == peer; });
    if (found == want) co_return true;
    co_await pause(std::chrono::milliseconds(10));
  }
  co_return false;
}

TEST(PendrelNet, two_nodes_carry_a_session_frame_that_ends_with_fin) {
  Runtime rt;
  auto a = make_node(rt);
  auto b = make_node(rt);
  rt.run([&]() -> asio::awaitable<void> {
    auto listen = co_await a->try_listen(addr("/ip4/127.0.0.1/tcp/0"));
    EXPECT_TRUE(listen.has_value());
    if (!listen) co_return;
    // Registered before b dials, so the protocol already has a receiver when the stream arrives.
    auto incoming = co_await a->stream.accept(std::string(kSesion));
    EXPECT_TRUE(incoming.has_value());
    b->dial(listen->with_peer(a->peer_id));
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*b, a->peer_id));
      EXPECT_TRUE(awaited);
    }

    // Four length bytes holding 5, then the five bytes of the payload: nine in all.
    const Bytes frame = {0, 0, 0, 5, 'h', 'o', 'l', 'a', '!'};
    {
      auto out = co_await b->stream.open_stream(a->peer_id, std::string(kSesion));
      EXPECT_TRUE(out.has_value());
      if (!out) co_return;
      {
        const auto awaited = co_await (*out)->write_all(frame);
        EXPECT_TRUE(awaited.has_value());
      }
      {
        // The stream goes out of scope just below, so the bytes are flushed while it still exists.
        const auto awaited = co_await (*out)->flush();
        EXPECT_TRUE(awaited.has_value());
      }
    }  // dropped after the flush: half-close

    auto in = co_await incoming->receive();
    EXPECT_TRUE(in.has_value());
    if (!in) co_return;
    EXPECT_EQ(in->peer, b->peer_id);
    // read_exact fills the buffer it is given, so the buffer needs its nine bytes up front.
    Bytes got(frame.size());
    {
      const auto awaited = co_await in->stream->read_exact(got);
      EXPECT_TRUE(awaited.has_value());
    }
    EXPECT_EQ(got, frame);
    std::array<std::uint8_t, 1> more{};
    // With the whole frame consumed, the only thing left to read is the end of the stream, which
    // appears as a Closed error and not as a read of zero bytes.
    auto end = co_await in->stream->read_some(more);
    EXPECT_FALSE(end.has_value());
    if (!end) {
      EXPECT_EQ(end.error().kind, ErrorKind::Closed);
    }

    const auto seen_by_a = co_await connections(*a);
    // One dial must give exactly one connection on each side.
    EXPECT_EQ(seen_by_a.size(), 1u);
    if (!seen_by_a.empty()) {
      EXPECT_EQ(seen_by_a[0].peer, b->peer_id);
      EXPECT_EQ(seen_by_a[0].camino, Camino::directo());
    }
    const auto seen_by_b = co_await connections(*b);
    EXPECT_EQ(seen_by_b.size(), 1u);
    if (!seen_by_b.empty()) {
      // The connection list shows the address without the peer id that was appended for the dial.
      EXPECT_EQ(seen_by_b[0].addr, *listen);
    }
  });
}

TEST(PendrelNet, listening_on_an_address_no_transport_serves_fails_with_the_drivers_reason) {
  Runtime rt;
  auto a = make_node(rt);
  rt.run([&]() -> asio::awaitable<void> {
    // The failure comes back through the oneshot reply, so try_listen returns without waiting for
    // a listener event and releases its lock for the next call.
    auto udp = co_await a->try_listen(addr("/ip4/127.0.0.1/udp/0"));
    EXPECT_FALSE(udp.has_value());
    if (!udp) {
      EXPECT_EQ(to_string(udp.error()),
                "no se pudo escuchar en /ip4/127.0.0.1/udp/0: el transporte no atiende /ip4/127.0.0.1/udp/0");
    }
    // The node keeps running.
    auto tcp = co_await a->try_listen(addr("/ip4/127.0.0.1/tcp/0"));
    EXPECT_TRUE(tcp.has_value());
  });
}

TEST(PendrelNet, concurrent_listens_each_get_their_own_address) {
  Runtime rt;
  auto a = make_node(rt);
  // Kept outside the coroutine so that the checks can run after it, where ASSERT is allowed.
  std::optional<std::expected<Multiaddr, NodeError>> first, second;
  rt.run([&]() -> asio::awaitable<void> {
    auto one = asio::co_spawn(rt.io(), a->try_listen(addr("/ip4/127.0.0.1/tcp/0")), asio::use_awaitable);
    second = co_await a->try_listen(addr("/ip4/127.0.0.1/tcp/0"));
    first = co_await std::move(one);
  });
  ASSERT_TRUE(first->has_value());
  ASSERT_TRUE(second->has_value());
  // Port 0 was requested twice, so each listener has its own port and the addresses differ.
  EXPECT_NE(**first, **second);
}

TEST(PendrelNet, every_node_gets_a_new_peer_id) {
  Runtime rt;
  // create generates a fresh keypair for each node, and the peer id is derived from its public
  // key.
  EXPECT_NE(make_node(rt)->peer_id, make_node(rt)->peer_id);
}

TEST(PendrelNet, commands_after_the_runtime_ended_are_dropped_silently) {
  // Declared outside the inner scope so that the handle outlives the runtime and its driver.
  std::shared_ptr<PendrelNet> node;
  {
    Runtime rt;
    node = make_node(rt);
  }
  // send ignores the failure of the closed channel; the test passes if these calls neither throw
  // nor crash.
  node->dial(addr("/ip4/127.0.0.1/tcp/1"));
  node->block_peer(node->peer_id);
  SUCCEED();
}

TEST(PendrelNet, a_blocked_peer_is_cut_off_and_refused_while_others_are_served) {
  Runtime rt;
  auto a = make_node(rt);
  auto b = make_node(rt);
  auto c = make_node(rt);
  rt.run([&]() -> asio::awaitable<void> {
    auto listen = co_await a->try_listen(addr("/ip4/127.0.0.1/tcp/0"));
    if (!listen) co_return;
    const auto a_addr = listen->with_peer(a->peer_id);
    b->dial(a_addr);
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*a, b->peer_id));
      EXPECT_TRUE(awaited);
    }
    // Blocking has to close the connection that is already open, not just refuse later ones.
    a->block_peer(b->peer_id);
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*a, b->peer_id, false));
      EXPECT_TRUE(awaited);
    }
    b->dial(a_addr);
    // c dials the same address as a control: its success shows that a still accepts connections
    // while b is refused.
    c->dial(a_addr);
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*a, c->peer_id));
      EXPECT_TRUE(awaited);
    }
    // Gives b's second dial time to get through if the block did not hold. Without the pause the
    // next check could pass simply because the dial had not arrived yet.
    co_await pause(std::chrono::milliseconds(200));
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*a, b->peer_id, false));
      EXPECT_TRUE(awaited);
    }
    a->unblock_peer(b->peer_id);
    // A new dial is made because unblocking only lifts the refusal; the test does not count on the
    // earlier dials being retried.
    b->dial(a_addr);
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*a, b->peer_id));
      EXPECT_TRUE(awaited);
    }
  });
}

TEST(PendrelNet, garbage_and_silent_peers_do_not_stop_the_node) {
  Runtime rt;
  auto a = make_node(rt);
  auto b = make_node(rt);
  rt.run([&]() -> asio::awaitable<void> {
    auto listen = co_await a->try_listen(addr("/ip4/127.0.0.1/tcp/0"));
    if (!listen) co_return;
    const auto port = platform::p2p::port_of(listen->components()[1]);
    // The silent socket sends nothing and stays open to the end of the coroutine, so b's later
    // connection is made while it is still pending.
    asio::ip::tcp::socket silent(rt.io()), noisy(rt.io());
    const asio::ip::tcp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
    co_await silent.async_connect(target, asio::use_awaitable);
    co_await noisy.async_connect(target, asio::use_awaitable);
    const std::string junk(4096, '\xff');
    co_await asio::async_write(noisy, asio::buffer(junk), asio::use_awaitable);
    std::array<char, 256> sink{};
    std::error_code ec;
    // The node may send bytes of its own before it hangs up, so data is read and thrown away until
    // an error appears, for at most ten reads.
    for (int i = 0; i < 10 && !ec; ++i)
      co_await noisy.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    EXPECT_TRUE(ec) << "the node should hang up on garbage";
    // A normal peer has to get in after both bad ones.
    b->dial(listen->with_peer(a->peer_id));
    {
      const bool awaited = static_cast<bool>(co_await wait_connected(*a, b->peer_id));
      EXPECT_TRUE(awaited);
    }
  });
}

TEST(PendrelNet, a_refused_dial_prints_only_with_debug_on_read_at_every_line) {
  Runtime rt;
  auto a = make_node(rt);
  ::unsetenv("PENDREL_DEBUG");
  std::string quiet, loud;
  {
    StderrCapture capture;
    rt.run([&]() -> asio::awaitable<void> {
      // TCP is the transport that listens in these tests; a udp address makes the dial fail at
      // once, with no network traffic to wait for.
      a->dial(addr("/ip4/127.0.0.1/udp/9"));
      co_await connections(*a);  // the dial was handled before this reply
    });
    quiet = capture.text();
  }
  ::setenv("PENDREL_DEBUG", "", 1);
  {
    StderrCapture capture;
    rt.run([&]() -> asio::awaitable<void> {
      // The same node is used again, so a change in output shows that the variable is read when
      // the line is printed and not just at start-up.
      a->dial(addr("/ip4/127.0.0.1/udp/9"));
      co_await connections(*a);
    });
    loud = capture.text();
  }
  ::unsetenv("PENDREL_DEBUG");
  EXPECT_EQ(quiet, "");
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this prefix.
  EXPECT_EQ(loud.rfind("pendrel: no pude dializar /ip4/127.0.0.1/udp/9: ", 0), 0u) << loud;
  // One newline means that the dial printed a single line.
  EXPECT_EQ(std::count(loud.begin(), loud.end(), '\n'), 1);
}

TEST(PendrelNet, a_failed_connection_prints_the_optional_peer_with_debug_on) {
  Runtime rt;
  auto a = make_node(rt);
  // An id that belongs to no running node, used only to have a peer to name in the message.
  const auto ghost = PeerId::from_public_key(platform::p2p::Keypair::generate().public_key());
  // A port that nobody listens on: take one and close it again.
  std::uint16_t port = 0;
  {
    // Binding to port 0 obtains a free port, and the end of the scope closes the acceptor, so a
    // connection to it should be refused.
    asio::ip::tcp::acceptor probe(rt.io(), asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port = probe.local_endpoint().port();
  }
  ::setenv("PENDREL_DEBUG", "1", 1);
  std::string text;
  {
    StderrCapture capture;
    rt.run([&]() -> asio::awaitable<void> {
      const auto target = addr("/ip4/127.0.0.1/tcp/" + std::to_string(port));
      // The two dials differ only in the peer id: with it the line says Some(<id>), without it
      // None.
      a->dial(target.with_peer(ghost));
      a->dial(target);
      // No reply reports a failed connection, so the test waits a fixed time of about 2 s for both
      // lines.
      for (int i = 0; i < 200; ++i) co_await pause(std::chrono::milliseconds(10));
    });
    text = capture.text();
  }
  ::unsetenv("PENDREL_DEBUG");
  EXPECT_NE(text.find("pendrel: conexión saliente falló (Some(" + ghost.to_base58() + ")): "), std::string::npos) << text;
  EXPECT_NE(text.find("pendrel: conexión saliente falló (None): "), std::string::npos) << text;
}

// The driver belongs to its spawned coroutine and not to the handle, so destroying the last handle
// must leave the listener working.
TEST(PendrelNet, a_node_without_handles_keeps_serving) {
  Runtime rt;
  auto b = make_node(rt);
  // Outlives the handle, and carries the peer id that b needs once a is gone.
  std::optional<Multiaddr> a_addr;
  {
    auto a = make_node(rt);
    rt.run([&]() -> asio::awaitable<void> {
      auto listen = co_await a->try_listen(addr("/ip4/127.0.0.1/tcp/0"));
      if (listen) a_addr = listen->with_peer(a->peer_id);
    });
  }
  ASSERT_TRUE(a_addr.has_value());
  rt.run([&]() -> asio::awaitable<void> {
    b->dial(*a_addr);
    {
      // The id is read back from the address because there is no handle left to ask.
      const bool awaited = static_cast<bool>(co_await wait_connected(*b, *a_addr->last_peer_id()));
      EXPECT_TRUE(awaited);
    }
  });
}

// Listening on all interfaces is only done inside a private network namespace with loopback only
// (the ctest wrapper sets LUMO_NET_ISOLATED).
TEST(NodeIsolated, listening_on_all_interfaces_gives_a_concrete_address_each_time) {
  if (!std::getenv("LUMO_NET_ISOLATED")) GTEST_SKIP() << "runs in its own network namespace";
  Runtime rt;
  auto a = make_node(rt);
  rt.run([&]() -> asio::awaitable<void> {
    auto first = co_await a->try_listen(addr("/ip4/0.0.0.0/tcp/0"));
    EXPECT_TRUE(first.has_value());
    if (!first) co_return;
    // Loopback is the only interface in the namespace, so the wildcard has to resolve to
    // 127.0.0.1.
    EXPECT_EQ(first->to_string().rfind("/ip4/127.0.0.1/tcp/", 0), 0u);
    // The reported port must be the one really bound, not the 0 that was asked for.
    EXPECT_NE(platform::p2p::port_of(first->components()[1]), 0);
    // An event still queued for the first listener must not be taken as the answer here;
    // try_listen skips it by comparing listener ids.
    auto second = co_await a->try_listen(addr("/ip4/0.0.0.0/tcp/0"));
    EXPECT_TRUE(second.has_value());
    if (second) {
      EXPECT_NE(*second, *first);
    }
  });
}
}  // namespace
