#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/js_peer.hpp"

namespace {
using namespace std::chrono_literals;
using p2p_test::ChildProcess;
using p2p_test::JsRelease;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

/// Reads `node`'s lines until one starts with `prefix`, within `limit`.
std::optional<std::string> wait_for(ChildProcess& node, const std::string& prefix, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (const auto& l : node.lines())
    if (l.starts_with(prefix)) return l;
  while (std::chrono::steady_clock::now() < until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    auto line = node.next_line(left);
    if (!line) break;
    if (line->starts_with(prefix)) return line;
  }
  return std::nullopt;
}

std::string dump(const std::string& name, const ChildProcess& node) {
  std::string out = name + ":\n";
  for (const auto& l : node.lines()) out += "  " + l + "\n";
  return out;
}

/// A test node in namespace `ns`, with its peer id once it printed it.
struct Node {
  ChildProcess process;
  std::string id;
  Node(const std::string& ns, const std::string& role, std::vector<std::string> args)
      : process(command(ns, role, std::move(args)), ".") {
    if (const auto line = wait_for(process, "id ", 10s)) id = line->substr(3);
  }
  static std::vector<std::string> command(const std::string& ns, const std::string& role, std::vector<std::string> args) {
    std::vector<std::string> argv{"ip", "netns", "exec", ns, P2P_TEST_NODE, "--role", role, "--run-ms", "40000"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

/// The relay on host "relay" and its address, listening on `port`.
struct Relay {
  Node node;
  std::string address;
  explicit Relay(const std::string& port)
      : node(env("NETNS_RELAY"), "relay", {"--listen", "/ip4/0.0.0.0/tcp/" + port}),
        address("/ip4/" + env("NETNS_ADDR_RELAY") + "/tcp/" + port + "/p2p/" + node.id) {}
};

bool topology() { return !env("NETNS_RELAY").empty() && !env("NETNS_PUB").empty() && !env("NETNS_NATED").empty(); }

// Inside the topology of with_topology.sh: hosts "relay" and "pub" on the shared segment, "nated"
// behind a masquerading router. The side a relayed connection arrives at starts the upgrade.

// The peer behind the NAT receives the relayed connection; the public dialler announces a public
// address, so the direct connection is dialled there as usual, the one behind the NAT initiating
// the handshake.
TEST(DcutrNetns, behind_a_nat_the_receiving_side_dials_a_public_peer_directly) {
  if (!topology()) GTEST_SKIP() << "runs only inside its namespace topology";
  Relay relay("4001");
  ASSERT_FALSE(relay.node.id.empty()) << dump("relay", relay.node.process);
  const std::string listen = "/ip4/0.0.0.0/tcp/4001";
  Node nated(env("NETNS_NATED"), "punch", {"--listen", listen, "--listen", relay.address + "/p2p-circuit"});
  ASSERT_FALSE(nated.id.empty()) << dump("nated", nated.process);
  ASSERT_TRUE(wait_for(nated.process, "listen " + relay.address + "/p2p-circuit", 15s).has_value())
      << dump("nated", nated.process) << dump("relay", relay.node.process);

  Node pub(env("NETNS_PUB"), "punch", {"--listen", listen, "--dial", relay.address + "/p2p-circuit/p2p/" + nated.id});
  ASSERT_FALSE(pub.id.empty()) << dump("pub", pub.process);
  const auto outcome = wait_for(nated.process, "dcutr ", 20s);
  EXPECT_EQ(outcome, "dcutr ok " + pub.id + " /ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4001")
      << dump("nated", nated.process) << dump("pub", pub.process);
  const auto direct = wait_for(pub.process, "connected " + nated.id + " /ip4/" + env("NETNS_PUBLIC_ADDR_NATED"), 10s);
  ASSERT_TRUE(direct.has_value()) << dump("pub", pub.process);
  EXPECT_TRUE(direct->ends_with(" listener")) << *direct;
}

// The public peer receives the relayed connection from the one behind the NAT, whose announced
// address is no use: the upgrade is punched, and the dialler behind the NAT gets through.
TEST(DcutrNetns, a_public_receiving_side_punches_through_to_a_peer_behind_a_nat) {
  if (!topology()) GTEST_SKIP() << "runs only inside its namespace topology";
  Relay relay("4002");
  ASSERT_FALSE(relay.node.id.empty()) << dump("relay", relay.node.process);
  const std::string listen = "/ip4/0.0.0.0/tcp/4002";
  Node pub(env("NETNS_PUB"), "punch", {"--listen", listen, "--listen", relay.address + "/p2p-circuit"});
  ASSERT_FALSE(pub.id.empty()) << dump("pub", pub.process);
  ASSERT_TRUE(wait_for(pub.process, "listen " + relay.address + "/p2p-circuit", 15s).has_value())
      << dump("pub", pub.process) << dump("relay", relay.node.process);

  Node nated(env("NETNS_NATED"), "punch", {"--listen", listen, "--dial", relay.address + "/p2p-circuit/p2p/" + pub.id});
  ASSERT_FALSE(nated.id.empty()) << dump("nated", nated.process);
  const auto at_pub = wait_for(pub.process, "dcutr ", 40s);
  EXPECT_EQ(at_pub.value_or("").rfind("dcutr ok " + nated.id + " ", 0), 0u)
      << dump("pub", pub.process) << dump("nated", nated.process);
  const auto at_nated = wait_for(nated.process, "dcutr ", 20s);
  EXPECT_EQ(at_nated, "dcutr ok " + pub.id + " /ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4002")
      << dump("nated", nated.process) << dump("pub", pub.process);
}

// The same with a public peer of a current independent release dialling through the relay: it waits
// as the side that dialled, and the peer behind the NAT connects to its announced address.
TEST(DcutrNetns, behind_a_nat_the_receiving_side_dials_a_public_independent_peer_directly) {
  if (!topology()) GTEST_SKIP() << "runs only inside its namespace topology";
  if (const auto missing = p2p_test::js_peer_missing(JsRelease::Current)) GTEST_SKIP() << *missing;
  Relay relay("4003");
  ASSERT_FALSE(relay.node.id.empty()) << dump("relay", relay.node.process);
  Node nated(env("NETNS_NATED"), "punch", {"--listen", "/ip4/0.0.0.0/tcp/4003", "--listen", relay.address + "/p2p-circuit"});
  ASSERT_FALSE(nated.id.empty()) << dump("nated", nated.process);
  ASSERT_TRUE(wait_for(nated.process, "listen " + relay.address + "/p2p-circuit", 15s).has_value())
      << dump("nated", nated.process) << dump("relay", relay.node.process);

  auto argv = p2p_test::js_peer_command(CURRENT_PUNCH_PEER_SCRIPT, {"4003", relay.address + "/p2p-circuit/p2p/" + nated.id});
  argv.insert(argv.begin(), {"ip", "netns", "exec", env("NETNS_PUB")});
  ChildProcess js(argv, p2p_test::js_peer_dir(JsRelease::Current));
  ASSERT_TRUE(js.started());
  const auto listening = p2p_test::wait_event(js, "listening", 20s);
  ASSERT_TRUE(listening.has_value()) << dump("js", js);
  const auto js_id = p2p_test::json_string(*listening, "peer").value_or("");
  const auto outcome = wait_for(nated.process, "dcutr ", 30s);
  EXPECT_EQ(outcome, "dcutr ok " + js_id + " /ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4003")
      << dump("nated", nated.process) << dump("js", js);
  bool inbound_direct = false;
  for (int i = 0; i < 100 && !inbound_direct; ++i) {
    for (const auto& l : js.lines())
      inbound_direct = inbound_direct || (p2p_test::json_string(l, "event") == "connection" &&
                                          p2p_test::json_string(l, "direction") == "inbound" &&
                                          l.find("/ip4/" + env("NETNS_PUBLIC_ADDR_NATED") + "/") != std::string::npos);
    if (!inbound_direct) (void)js.next_line(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(inbound_direct) << dump("js", js);
  js.close_stdin();
}
}  // namespace
