// One node of the hole-punching test across two NATs, run inside its own network namespace.
//
//   punch_node splice <ip> <port>                      the public meeting point: tells each of the two
//                                                      peers its address as seen from outside, then
//                                                      carries bytes between them (a stand-in relay)
//   punch_node wait <ip> <port> <splice ip> <port>     joins the meeting point and takes the relayed
//                                                      connection as inbound: it starts hole punching
//   punch_node dial <ip> <port> <splice ip> <port>     dials the waiting peer through the meeting point
//
// The peers print the hole-punch outcome line, then "direct <remote address>" of the direct
// connection, and exit 0 on success.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "lumo_net/diagnostics.hpp"
#include "platform/p2p/dcutr.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/stream_behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/tcp.hpp"
#include "support/runtime.hpp"

namespace {
namespace p2p = platform::p2p;
using asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto kLimit = std::chrono::seconds(40);

void say(const std::string& line) {
  std::cout << line << std::endl;
}

// ---- the meeting point ----

asio::awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
  std::array<char, 16384> buf{};
  for (;;) {
    std::error_code ec;
    const auto n = co_await from->async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    co_await asio::async_write(*to, asio::buffer(buf.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  std::error_code ignored;
  to->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<std::shared_ptr<tcp::socket>> greet(tcp::acceptor& acceptor) {
  auto socket = std::make_shared<tcp::socket>(co_await acceptor.async_accept(asio::use_awaitable));
  const auto seen = p2p::tcp::to_multiaddr(socket->remote_endpoint()).to_string() + "\n";
  co_await asio::async_write(*socket, asio::buffer(seen), asio::use_awaitable);
  say("splice: met " + seen.substr(0, seen.size() - 1));
  co_return socket;
}

asio::awaitable<void> splice(std::string ip, std::uint16_t port) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::acceptor acceptor(executor, tcp::endpoint(asio::ip::make_address(ip), port));
  say("splice: listening");
  auto waiting = co_await greet(acceptor);
  auto dialling = co_await greet(acceptor);
  asio::co_spawn(executor, pump(waiting, dialling), asio::detached);
  co_await pump(dialling, waiting);
}

// ---- the peers ----

/// Reaches the meeting point from our listening port, so the NAT maps it as it will map the hole
/// punch; gives the stream and our address as seen from outside.
asio::awaitable<p2p::Result<std::pair<std::unique_ptr<p2p::ByteStream>, p2p::Multiaddr>>> join(
    p2p::Multiaddr meeting, std::uint16_t port) {
  auto stream = co_await p2p::tcp::dial(meeting, port);
  if (!stream) co_return std::unexpected(stream.error());
  std::string line;
  for (;;) {
    std::uint8_t c = 0;
    if (auto ok = co_await (*stream)->read_exact(std::span(&c, 1)); !ok) co_return std::unexpected(ok.error());
    if (c == '\n') break;
    if (line.size() > 200) co_return std::unexpected(p2p::make_error(p2p::ErrorKind::Malformed, "long greeting"));
    line.push_back(static_cast<char>(c));
  }
  auto seen = p2p::Multiaddr::parse(line);
  if (!seen) co_return std::unexpected(seen.error());
  std::unique_ptr<p2p::ByteStream> pipe = std::move(*stream);
  co_return std::pair{std::move(pipe), *seen};
}

/// Serves /p2p-circuit addresses through the meeting point.
struct MeetingTransport final : p2p::NetworkBehaviour {
  p2p::Multiaddr meeting;
  std::uint16_t port = 0;
  bool serves(const p2p::Multiaddr& address) const override { return address.is_circuit(); }
  asio::awaitable<p2p::Result<std::unique_ptr<p2p::ByteStream>>> dial_raw(p2p::Swarm& swarm,
                                                                           p2p::Multiaddr) override {
    auto self = swarm.shared_from_this();
    auto joined = co_await join(meeting, port);
    if (!joined) co_return std::unexpected(joined.error());
    self->add_external_address(joined->second);
    say("dial: seen as " + joined->second.to_string());
    co_return std::move(joined->first);
  }
};

struct Peer {
  p2p::StreamBehaviour streams;
  p2p::Identify identify{p2p::IdentifyConfig{"/pendrel-net/0.1.0", "pendrel-net/0.1.0"}, nullptr};
  std::optional<p2p::DcutrEvent> outcome;
  p2p::Dcutr dcutr{[this] { return identify.observed(); }, [this](p2p::DcutrEvent e) { outcome = std::move(e); }};
  MeetingTransport transport;
  std::shared_ptr<p2p::Swarm> swarm;
};

asio::awaitable<int> run_peer(Peer& peer, bool dials, p2p::Multiaddr own, p2p::Multiaddr meeting) {
  const auto port = static_cast<std::uint16_t>((own.components()[1].value[0] << 8) | own.components()[1].value[1]);
  if (auto listening = peer.swarm->listen(own); !listening) {
    say("listen failed: " + p2p::to_string(listening.error()));
    co_return 3;
  }
  const auto circuit = meeting.with(p2p::Component{p2p::Proto::P2pCircuit, {}});
  if (dials) {
    peer.transport.meeting = meeting;
    peer.transport.port = port;
    p2p::DialOptions options;
    auto relayed = co_await peer.swarm->connect(circuit, options);
    if (!relayed) {
      say("dial: relayed connection failed: " + p2p::to_string(relayed.error()));
      co_return 3;
    }
    say("dial: relayed connection up");
  } else {
    auto joined = co_await join(meeting, port);
    if (!joined) {
      say("wait: cannot join: " + p2p::to_string(joined.error()));
      co_return 3;
    }
    peer.swarm->add_external_address(joined->second);
    say("wait: seen as " + joined->second.to_string());
    say("wait: ready");
    auto relayed = co_await peer.swarm->accept_raw(std::move(joined->first), circuit, own);
    if (!relayed) {
      say("wait: relayed connection failed: " + p2p::to_string(relayed.error()));
      co_return 3;
    }
    say("wait: relayed connection up");
  }
  for (int i = 0; i < 3000 && !peer.outcome; ++i) co_await p2p_test::pause(10ms);
  if (!peer.outcome) co_return 2;
  lumo_net::diagnostics::hole_punch_line(*peer.outcome);
  if (!peer.outcome->result) co_return 1;
  for (const auto& c : peer.swarm->connections())
    if (c.id == *peer.outcome->result) say("direct " + c.remote_address.to_string());
  // Let the other side finish its handshake before this one goes away.
  co_await p2p_test::pause(1000ms);
  co_return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "splice" && argc == 4) {
    p2p_test::Runtime rt(1);
    rt.run([&]() -> asio::awaitable<void> { co_await splice(argv[2], static_cast<std::uint16_t>(std::atoi(argv[3]))); },
           kLimit);
    return 0;
  }
  if ((role == "wait" || role == "dial") && argc == 6) {
    const auto own = p2p::Multiaddr::parse(fmt::format("/ip4/{}/tcp/{}", argv[2], argv[3]));
    const auto meeting = p2p::Multiaddr::parse(fmt::format("/ip4/{}/tcp/{}", argv[4], argv[5]));
    if (!own || !meeting) return 64;
    p2p_test::Runtime rt;
    const auto strand = asio::make_strand(rt.io());
    Peer peer;
    int code = 2;
    rt.run_on(
        strand,
        [&]() -> asio::awaitable<void> {
          peer.swarm = p2p::Swarm::create(strand, p2p::Keypair::generate(), p2p::SwarmConfig{},
                                          {&peer.streams, &peer.identify, &peer.dcutr, &peer.transport}, nullptr);
          peer.streams.attach(peer.swarm);
          say(role + ": peer " + peer.swarm->local_peer_id().to_base58());
          code = co_await run_peer(peer, role == "dial", *own, *meeting);
          peer.swarm->shutdown();
        },
        kLimit);
    rt.stop();
    return code;
  }
  std::fprintf(stderr, "usage: punch_node splice <ip> <port> | wait|dial <ip> <port> <splice ip> <splice port>\n");
  return 64;
}
