#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/js_peer.hpp"
#include "support/topology.hpp"

namespace {
using namespace std::chrono_literals;
using p2p_test::ChildProcess;
using p2p_test::dump;
using p2p_test::env;
using p2p_test::JsRelease;
using p2p_test::wait_line;

/// A test node in namespace `ns`, with its peer id once it printed it.
struct Node {
  ChildProcess process;
  std::string id;
  Node(const std::string& ns, const std::string& role, std::vector<std::string> args)
      : process(command(ns, role, std::move(args)), ".") {
    if (const auto line = wait_line(process, "id ", 10s)) id = line->substr(3);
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

/// A host of the topology that runs a punching node: its name in failure messages, and the variable
/// that names its namespace.
struct Host {
  const char* name;
  const char* netns;
};
constexpr Host kPub{"pub", "NETNS_PUB"};
constexpr Host kNated{"nated", "NETNS_NATED"};

// Inside the topology of with_topology.sh: hosts "relay" and "pub" on the shared segment, "nated"
// behind a masquerading router. The side a relayed connection arrives at starts the upgrade.
class DcutrNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env("NETNS_RELAY").empty() || env("NETNS_PUB").empty() || env("NETNS_NATED").empty())
      GTEST_SKIP() << "runs only inside its namespace topology";
  }

  /// Starts a relay on `port`, then a punching node on `host` that listens on `port` and on the
  /// relay's circuit, once the relay has granted it that.
  void listen_through_relay(const std::string& port, const Host& host) {
    relay_.emplace(port);
    ASSERT_FALSE(relay_->node.id.empty()) << dump("relay", relay_->node.process);
    listener_.emplace(
        env(host.netns), "punch",
        std::vector<std::string>{"--listen", "/ip4/0.0.0.0/tcp/" + port, "--listen", circuit()});
    ASSERT_FALSE(listener_->id.empty()) << dump(host.name, listener_->process);
    ASSERT_TRUE(wait_line(listener_->process, "listen " + circuit(), 15s).has_value())
        << dump(host.name, listener_->process) << dump("relay", relay_->node.process);
  }
  /// Then a punching node on `host` that listens on the same port and dials the listener through
  /// the relay.
  void dial_through_relay(const std::string& port, const Host& host) {
    dialler_.emplace(env(host.netns), "punch",
                     std::vector<std::string>{"--listen", "/ip4/0.0.0.0/tcp/" + port, "--dial",
                                              circuit() + "/p2p/" + listener_->id});
    ASSERT_FALSE(dialler_->id.empty()) << dump(host.name, dialler_->process);
  }
  /// The address of the relay's circuit, where the listener takes relayed connections.
  std::string circuit() const { return relay_->address + "/p2p-circuit"; }

  std::optional<Relay> relay_;
  std::optional<Node> listener_;
  std::optional<Node> dialler_;
};

// The peer behind the NAT receives the relayed connection; the public dialler announces a public
// address, so the direct connection is dialled there as usual, the one behind the NAT initiating
// the handshake.
TEST_F(DcutrNetns, behind_a_nat_the_receiving_side_dials_a_public_peer_directly) {
  ASSERT_NO_FATAL_FAILURE(listen_through_relay("4001", kNated));
  ASSERT_NO_FATAL_FAILURE(dial_through_relay("4001", kPub));
  Node& nated = *listener_;
  Node& pub = *dialler_;
  const auto outcome = wait_line(nated.process, "dcutr ", 20s);
  EXPECT_EQ(outcome, "dcutr ok " + pub.id + " /ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4001")
      << dump("nated", nated.process) << dump("pub", pub.process);
  const auto direct =
      wait_line(pub.process, "connected " + nated.id + " /ip4/" + env("NETNS_PUBLIC_ADDR_NATED"), 10s);
  ASSERT_TRUE(direct.has_value()) << dump("pub", pub.process);
  EXPECT_TRUE(direct->ends_with(" listener")) << *direct;
}

// The public peer receives the relayed connection from the one behind the NAT, whose announced
// address is no use: the upgrade is punched, and the dialler behind the NAT gets through.
TEST_F(DcutrNetns, a_public_receiving_side_punches_through_to_a_peer_behind_a_nat) {
  ASSERT_NO_FATAL_FAILURE(listen_through_relay("4002", kPub));
  ASSERT_NO_FATAL_FAILURE(dial_through_relay("4002", kNated));
  Node& pub = *listener_;
  Node& nated = *dialler_;
  const auto at_pub = wait_line(pub.process, "dcutr ", 40s);
  EXPECT_EQ(at_pub.value_or("").rfind("dcutr ok " + nated.id + " ", 0), 0u)
      << dump("pub", pub.process) << dump("nated", nated.process);
  const auto at_nated = wait_line(nated.process, "dcutr ", 20s);
  EXPECT_EQ(at_nated, "dcutr ok " + pub.id + " /ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4002")
      << dump("nated", nated.process) << dump("pub", pub.process);
}

// The same with a public peer of a current independent release dialling through the relay: it waits
// as the side that dialled, and the peer behind the NAT connects to its announced address.
TEST_F(DcutrNetns, behind_a_nat_the_receiving_side_dials_a_public_independent_peer_directly) {
  if (const auto missing = p2p_test::js_peer_missing(JsRelease::Current)) GTEST_SKIP() << *missing;
  ASSERT_NO_FATAL_FAILURE(listen_through_relay("4003", kNated));
  Node& nated = *listener_;

  auto argv = p2p_test::js_peer_command(CURRENT_PUNCH_PEER_SCRIPT, {"4003", circuit() + "/p2p/" + nated.id});
  argv.insert(argv.begin(), {"ip", "netns", "exec", env("NETNS_PUB")});
  ChildProcess js(argv, p2p_test::js_peer_dir(JsRelease::Current));
  ASSERT_TRUE(js.started());
  const auto listening = p2p_test::wait_event(js, "listening", 20s);
  ASSERT_TRUE(listening.has_value()) << dump("js", js);
  const auto js_id = p2p_test::json_string(*listening, "peer").value_or("");
  const auto outcome = wait_line(nated.process, "dcutr ", 30s);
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
