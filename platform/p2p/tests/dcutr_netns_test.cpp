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
  /// Starts the independent peer of a current release on `host`, listening on `port`, then in `mode`
  /// "dial" dialling `address` or in "listen" listening on the relay's circuit; a public host
  /// announces its address. Gives the peer's id.
  std::string start_independent(const Host& host, const std::string& port, const std::string& mode,
                                const std::string& address) {
    std::vector<std::string> args{port, mode, address};
    if (std::string(host.netns) == kPub.netns) args.push_back("/ip4/" + env("NETNS_ADDR_PUB") + "/tcp/" + port);
    auto argv = p2p_test::js_peer_command(CURRENT_PUNCH_PEER_SCRIPT, args);
    argv.insert(argv.begin(), {"ip", "netns", "exec", env(host.netns)});
    js_.emplace(argv, p2p_test::js_peer_dir(JsRelease::Current));
    EXPECT_TRUE(js_->started());
    const auto listening = p2p_test::wait_event(*js_, "listening", 20s);
    EXPECT_TRUE(listening.has_value()) << dump("js", *js_);
    return listening ? p2p_test::json_string(*listening, "peer").value_or("") : "";
  }
  /// Whether the independent peer reports a connection in `direction` whose address holds `where`,
  /// within a few seconds.
  bool independent_connected(const std::string& direction, const std::string& where) {
    for (int i = 0; i < 100; ++i) {
      for (const auto& l : js_->lines())
        if (p2p_test::json_string(l, "event") == "connection" && p2p_test::json_string(l, "direction") == direction &&
            l.find(where) != std::string::npos)
          return true;
      (void)js_->next_line(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::optional<Relay> relay_;
  std::optional<Node> listener_;
  std::optional<Node> dialler_;
  std::optional<ChildProcess> js_;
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
  const auto js_id = start_independent(kPub, "4003", "dial", circuit() + "/p2p/" + nated.id);
  ASSERT_FALSE(js_id.empty());
  const auto outcome = wait_line(nated.process, "dcutr ", 30s);
  EXPECT_EQ(outcome, "dcutr ok " + js_id + " /ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4003")
      << dump("nated", nated.process) << dump("js", *js_);
  EXPECT_TRUE(independent_connected("inbound", "/ip4/" + env("NETNS_PUBLIC_ADDR_NATED") + "/")) << dump("js", *js_);
  js_->close_stdin();
}

// The independent peer behind the NAT receives the relayed connection from our public peer: it is
// the side that starts the upgrade, and dials our announced public address.
TEST_F(DcutrNetns, an_independent_peer_behind_a_nat_receiving_the_relayed_connection_dials_a_public_peer) {
  if (const auto missing = p2p_test::js_peer_missing(JsRelease::Current)) GTEST_SKIP() << *missing;
  relay_.emplace("4004");
  ASSERT_FALSE(relay_->node.id.empty()) << dump("relay", relay_->node.process);
  const auto js_id = start_independent(kNated, "4004", "listen", circuit());
  ASSERT_FALSE(js_id.empty());
  ASSERT_TRUE(p2p_test::wait_event(*js_, "reserved", 20s).has_value()) << dump("js", *js_) << dump("relay", relay_->node.process);
  dialler_.emplace(env(kPub.netns), "punch",
                   std::vector<std::string>{"--listen", "/ip4/0.0.0.0/tcp/4004", "--dial", circuit() + "/p2p/" + js_id});
  Node& pub = *dialler_;
  ASSERT_FALSE(pub.id.empty()) << dump("pub", pub.process);
  const auto direct = wait_line(pub.process, "connected " + js_id + " /ip4/" + env("NETNS_PUBLIC_ADDR_NATED"), 30s);
  ASSERT_TRUE(direct.has_value()) << dump("pub", pub.process) << dump("js", *js_);
  EXPECT_TRUE(direct->ends_with(" listener")) << *direct;
  EXPECT_TRUE(independent_connected("outbound", "/ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4004")) << dump("js", *js_);
  js_->close_stdin();
}

// Our public peer receives the relayed connection from the independent peer behind the NAT, whose
// announced address is no use: our side starts the upgrade, the hole punch is made, and the peer
// behind the NAT gets through to us.
TEST_F(DcutrNetns, a_public_receiving_side_punches_through_to_an_independent_peer_behind_a_nat) {
  if (const auto missing = p2p_test::js_peer_missing(JsRelease::Current)) GTEST_SKIP() << *missing;
  ASSERT_NO_FATAL_FAILURE(listen_through_relay("4005", kPub));
  Node& pub = *listener_;
  const auto js_id = start_independent(kNated, "4005", "dial", circuit() + "/p2p/" + pub.id);
  ASSERT_FALSE(js_id.empty());
  const auto outcome = wait_line(pub.process, "dcutr ", 40s);
  EXPECT_EQ(outcome.value_or("").rfind("dcutr ok " + js_id + " /ip4/" + env("NETNS_PUBLIC_ADDR_NATED") + "/tcp/", 0), 0u)
      << dump("pub", pub.process) << dump("js", *js_);
  EXPECT_TRUE(independent_connected("outbound", "/ip4/" + env("NETNS_ADDR_PUB") + "/tcp/4005")) << dump("js", *js_);
  js_->close_stdin();
}
}  // namespace
