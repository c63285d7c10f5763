#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/child_process.hpp"
#include "support/topology.hpp"

namespace {
using namespace std::chrono_literals;
using p2p_test::ChildProcess;
using p2p_test::dump;
using p2p_test::env;
using p2p_test::wait_line;

std::vector<std::string> node_command(const std::string& ns, std::vector<std::string> extra) {
  std::vector<std::string> argv{"ip", "netns", "exec", ns, P2P_TEST_NODE, "--role", "autonat",
                                "--listen", "/ip4/0.0.0.0/tcp/4001", "--run-ms", "30000",
                                "--autonat-first-ms", "300", "--autonat-retry-ms", "500"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// Runs inside the namespace topology of with_topology.sh: host "public" on the shared segment and
// host "nated" behind a masquerading router.
TEST(AutonatNetns, the_public_node_is_public_and_the_one_behind_nat_private) {
  if (env("NETNS_PUBLIC").empty() || env("NETNS_NATED").empty())
    GTEST_SKIP() << "runs only inside its namespace topology";
  const std::string public_ip = env("NETNS_ADDR_PUBLIC");
  ChildProcess pub(node_command(env("NETNS_PUBLIC"), {}), ".");
  ASSERT_TRUE(pub.started());
  const auto id = wait_line(pub, "id ", 10s);
  ASSERT_TRUE(id.has_value()) << dump("public", pub);
  const std::string listen = "/ip4/" + public_ip + "/tcp/4001";
  ASSERT_TRUE(wait_line(pub, "listen " + listen, 10s).has_value()) << dump("public", pub);

  ChildProcess nated(node_command(env("NETNS_NATED"), {"--dial", listen + "/p2p/" + id->substr(3)}), ".");
  ASSERT_TRUE(nated.started());

  // The NATed node dials out, so it can serve the public node's probe; the public node's dial-back
  // into the NAT fails at the router.
  const auto pub_status = wait_line(pub, "autonat status", 20s);
  EXPECT_EQ(pub_status, std::optional<std::string>("autonat status Unknown -> Public(" + listen + ")"))
      << dump("public", pub);
  const auto nated_status = wait_line(nated, "autonat status", 20s);
  EXPECT_EQ(nated_status, std::optional<std::string>("autonat status Unknown -> Private"))
      << dump("nated", nated);
  // The public node saw the NATed one at its router's address, port kept by the masquerade.
  const auto connected = std::string("connected ");
  bool from_router = false;
  for (const auto& l : pub.lines())
    from_router = from_router || (l.starts_with(connected) && l.find("/ip4/" + env("NETNS_PUBLIC_ADDR_NATED") + "/") != std::string::npos);
  EXPECT_TRUE(from_router) << dump("public", pub);
}
}  // namespace
