#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "lumo_net/pendrel_net.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace lumo_net_test {
/// A node on the test runtime.
inline std::shared_ptr<lumo_net::PendrelNet> make_node(p2p_test::Runtime& rt) {
  auto node = lumo_net::PendrelNet::create(rt.executor());
  EXPECT_TRUE(node.has_value());
  return *node;
}

/// The node's connections, as the `Connections` command answers.
inline asio::awaitable<std::vector<lumo_net::Conexion>> connections(const lumo_net::PendrelNet& node) {
  auto [tx, rx] = platform::async::Oneshot<std::vector<lumo_net::Conexion>>::make();
  node.send(lumo_net::command::Connections{std::move(tx)});
  auto list = co_await rx.receive();
  co_return list.value_or(std::vector<lumo_net::Conexion>{});
}
}  // namespace lumo_net_test
