// One node of the hole-punching test across two NATs, run inside its own network namespace:
//
//   punch_node relay <ip> <port>                        a public node that relays for the others
//   punch_node wait <ip> <port> <relay address>         listens through the relay, so its connection
//                                                       from the dialling node arrives relayed
//   punch_node dial <ip> <port> <relay address> <peer>  dials that peer through the relay
//
// Each prints what it is ("<role>: peer <id>", the relay also "relay: at <address>") and the peers
// "direct <remote address>" once they hold a direct connection with the other one; the node's own
// diagnostic lines go to standard error. Exit 0 on success, 1 without a direct connection in time.
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "lumo_net/pendrel_net.hpp"
#include "support/runtime.hpp"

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
                      (args.size() == 5 && args[0] == "dial");
  if (!usable) {
    std::cerr << "usage: punch_node relay <ip> <port> | wait <ip> <port> <relay> | dial <ip> <port> <relay> "
                 "<peer>\n";
    return 64;
  }
  p2p_test::Runtime rt;
  auto node = PendrelNet::create(rt.executor());
  if (!node) return 3;
  int code = 2;
  rt.run([&]() -> asio::awaitable<void> { code = co_await run(**node, args); }, std::chrono::seconds(60));
  return code;
}
