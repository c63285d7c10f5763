#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/async/oneshot.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "tolvane_net/tolvane_node.hpp"

namespace tolvane_net::testing {
/// Dials `addr` and waits, bounded, for the connection, so raw streams can follow.
inline asio::awaitable<bool> unir(TolvaneNode& node, const std::string& addr) {
  const auto peer = peer_de_addr(addr);
  if (!peer || !node.dial_str(addr)) co_return false;
  for (int i = 0; i < 500; ++i) {
    auto [tx, rx] = platform::async::Oneshot<std::vector<lumo_net::Conexion>>::make();
    node.net()->send(lumo_net::command::Connections{std::move(tx)});
    const auto lista = co_await rx.receive();
    if (lista && std::any_of(lista->begin(), lista->end(), [&](const auto& c) { return c.peer == *peer; })) co_return true;
    co_await p2p_test::pause(std::chrono::milliseconds(10));
  }
  co_return false;
}
}  // namespace tolvane_net::testing
