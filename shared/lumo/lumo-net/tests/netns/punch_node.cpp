// One node of the namespace tests (hole punching across two NATs, reachability behind a port
// forward), run inside its own network namespace:
//
//   punch_node relay <ip> <port>                        a public node that relays for the others
//   punch_node wait <ip> <port> <relay address>         listens through the relay, so its connection
//                                                       from the dialling node arrives relayed
//   punch_node dial <ip> <port> <relay address> <peer>  dials that peer through the relay
//   punch_node forward <ip> <port> <peer address>       dials that peer and waits for it to dial back
//   punch_node learn <peer address> <address>           asks that peer who it is until it announces
//                                                       <address>, each time from a fresh node
//
// Each prints what it is ("<role>: peer <id>", the relay also "relay: at <address>") and the peers
// "direct <remote address>" once they hold a direct connection with the other one; the node's own
// diagnostic lines go to standard error. Exit 0 on success, 1 without a direct connection in time.
// forward prints "forward: dialled back from <remote address>" once the peer has dialled back on a
// connection of its own (exit 1 without); learn prints "learn: announced <addresses>" for each answer
// and exits 0 once <address> is among them, 1 if it never is.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumo_net/pendrel_net.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace lumo_net;
using p2p_test::pause;
using namespace std::chrono_literals;

void say(const std::string& line) { std::cout << line << std::endl; }

asio::awaitable<std::vector<Conexion>> connections(const PendrelNet& node) {
  auto [tx, rx] = platform::async::Oneshot<std::vector<Conexion>>::make();
  node.send(command::Connections{std::move(tx)});
  auto list = co_await rx.receive();
  co_return list.value_or(std::vector<Conexion>{});
}

/// Waits up to `limit` for a connection that `wanted` accepts.
template <typename Pred>
asio::awaitable<std::optional<Conexion>> wait_for(const PendrelNet& node, Pred wanted,
                                                  std::chrono::milliseconds limit) {
  for (auto left = limit; left > 0ms; left -= 20ms) {
    const auto list = co_await connections(node);
    for (const auto& c : list)
      if (wanted(c)) co_return c;
    co_await pause(20ms);
  }
  co_return std::nullopt;
}

asio::awaitable<std::vector<Multiaddr>> peer_addresses(const PendrelNet& node, const PeerId& peer) {
  auto [tx, rx] = platform::async::Oneshot<std::vector<Multiaddr>>::make();
  node.send(command::PeerAddresses{peer, std::move(tx)});
  auto list = co_await rx.receive();
  co_return list.value_or(std::vector<Multiaddr>{});
}

/// The peer's announced addresses (identify feeds them to the routing table), once there are any.
asio::awaitable<std::vector<Multiaddr>> announced(const PendrelNet& node, const PeerId& peer,
                                                  std::chrono::milliseconds limit) {
  for (auto left = limit; left > 0ms; left -= 20ms) {
    auto list = co_await peer_addresses(node, peer);
    if (!list.empty()) co_return list;
    co_await pause(20ms);
  }
  co_return std::vector<Multiaddr>{};
}

/// Each round is a fresh node, so a fresh connection and a fresh identify exchange.
asio::awaitable<int> learn(asio::any_io_executor runtime, const std::vector<std::string>& args) {
  const auto target = *Multiaddr::parse(args.at(1));
  const auto peer = *target.last_peer_id();
  const auto wanted = *Multiaddr::parse(args.at(2));
  const auto deadline = std::chrono::steady_clock::now() + 8s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto node = PendrelNet::create(runtime);
    if (!node) co_return 3;
    (*node)->dial(target);
    const auto list = co_await announced(**node, peer, 5s);
    std::string line = "learn: announced";
    for (const auto& a : list) line += " " + a.to_string();
    say(line);
    if (std::find(list.begin(), list.end(), wanted) != list.end()) co_return 0;
    co_await pause(250ms);
  }
  co_return 1;
}

asio::awaitable<int> run(PendrelNet& node, const std::vector<std::string>& args) {
  const auto& role = args.at(0);
  say(role + ": peer " + node.peer_id.to_base58());
  const auto own_address = *Multiaddr::parse(fmt::format("/ip4/{}/tcp/{}", args.at(1), args.at(2)));
  auto own = co_await node.try_listen(own_address);
  if (!own) {
    say(role + ": cannot listen: " + to_string(own.error()));
    co_return 3;
  }
  if (role == "relay") {
    say("relay: at " + own->with_peer(node.peer_id).to_string());
    for (int i = 0; i < 2500; ++i) co_await pause(20ms);
    co_return 0;
  }
  if (role == "forward") {
    const auto peer_address = *Multiaddr::parse(args.at(3));
    const auto peer = *peer_address.last_peer_id();
    node.dial(peer_address);
    // The peer's own dial-back comes from another port than the one it listens on.
    const auto back = co_await wait_for(
        node, [&](const Conexion& c) { return c.peer == peer && c.addr != peer_address.without_peer(); }, 10s);
    if (!back) {
      say("forward: not dialled back");
      co_return 1;
    }
    say("forward: dialled back from " + back->addr.to_string());
    for (int i = 0; i < 750; ++i) co_await pause(20ms);
    co_return 0;
  }
  const auto relay = *Multiaddr::parse(args.at(3));
  const auto relay_id = *relay.last_peer_id();
  node.dial(relay);
  const auto joined = co_await wait_for(
      node, [&](const Conexion& c) { return c.peer == relay_id; }, 10s);
  if (!joined) {
    say(role + ": no connection with the relay");
    co_return 3;
  }
  const auto through = relay.with(platform::p2p::Component{platform::p2p::Proto::P2pCircuit, {}});
  std::optional<PeerId> other;
  if (role == "wait") {
    auto listening = co_await node.try_listen(through);
    if (!listening) {
      say("wait: cannot listen through the relay: " + to_string(listening.error()));
      co_return 3;
    }
    say("wait: ready");
  } else {
    other = *PeerId::parse(args.at(4));
    node.dial(through.with_peer(*other));
  }
  auto direct = co_await wait_for(
      node,
      [&](const Conexion& c) {
        return c.peer != relay_id && (!other || c.peer == *other) && c.camino == Camino::directo();
      },
      30s);
  if (!direct) {
    say(role + ": no direct connection");
    co_return 1;
  }
  say("direct " + direct->addr.to_string());
  // Long enough for both sides to finish and print their hole-punch lines.
  co_await pause(1s);
  co_return 0;
}
}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool usable = (args.size() == 3 && args[0] == "relay") || (args.size() == 4 && args[0] == "wait") ||
                      (args.size() == 5 && args[0] == "dial") || (args.size() == 4 && args[0] == "forward") ||
                      (args.size() == 3 && args[0] == "learn");
  if (!usable) {
    std::cerr << "usage: punch_node relay <ip> <port> | wait <ip> <port> <relay> | dial <ip> <port> <relay> "
                 "<peer> | forward <ip> <port> <peer> | learn <peer> <address>\n";
    return 64;
  }
  p2p_test::Runtime rt;
  if (args[0] == "learn") {
    int code = 2;
    rt.run([&]() -> asio::awaitable<void> { code = co_await learn(rt.executor(), args); }, std::chrono::seconds(60));
    return code;
  }
  auto node = PendrelNet::create(rt.executor());
  if (!node) return 3;
  int code = 2;
  rt.run([&]() -> asio::awaitable<void> { code = co_await run(**node, args); }, std::chrono::seconds(60));
  return code;
}
