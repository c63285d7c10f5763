#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "lumo_net/behaviour.hpp"
#include "lumo_net/pendrel_net.hpp"
#include "platform/p2p/testing/runtime.hpp"
#include "stderr_capture.hpp"

namespace {
using lumo_net_test::StderrCapture;
using namespace lumo_net;
using p2p_test::pause;
using p2p_test::Runtime;

// However this binary is started, its nodes stay off the LAN unless it runs in a private namespace
// made for the LAN test. Set before main, while there is still only one thread.
const bool kLanOffOutsideNamespaces = [] {
  if (!std::getenv("LAN_ISOLATED")) ::setenv("PENDREL_NO_MDNS", "1", 1);
  return true;
}();

/// Sets or clears one variable for the scope, restoring the old value.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};


TEST(LanSwitch, only_unset_zero_and_lowercase_false_leave_discovery_on) {
  const struct {
    const char* value;
    bool off;
  } cases[] = {{nullptr, false}, {"0", false}, {"false", false}, {"", true},
               {"1", true},      {"FALSE", true}, {"False", true}, {"yes", true}, {"\xff", false}};
  for (const auto& c : cases) {
    ScopedEnv env("PENDREL_NO_MDNS", c.value);
    EXPECT_EQ(mdns_switched_off(), c.off) << (c.value ? c.value : "(unset)");
  }
}

PeerId some_peer() { return PeerId::from_public_key(platform::p2p::Keypair::generate().public_key()); }

// Outside a private namespace discovery must stay off: these builds run with PENDREL_NO_MDNS set.
TEST(LanSwitch, a_switched_off_member_is_dropped_and_said_so_only_with_debug_on) {
  asio::io_context io;
  ScopedEnv off("PENDREL_NO_MDNS", "1");
  {
    ScopedEnv debug("PENDREL_DEBUG", nullptr);
    StderrCapture err;
    PendrelBehaviour b(io.get_executor(), some_peer(), {});
    EXPECT_EQ(b.mdns, nullptr);
    const auto members = b.members();
    EXPECT_TRUE(std::none_of(members.begin(), members.end(),
                             [](auto* m) { return dynamic_cast<platform::p2p::Mdns*>(m) != nullptr; }));
    EXPECT_EQ(err.text(), "");
  }
  ScopedEnv debug("PENDREL_DEBUG", "");
  StderrCapture err;
  PendrelBehaviour b(io.get_executor(), some_peer(), {});
  const auto text = err.text();
  EXPECT_EQ(b.mdns, nullptr);
  // Where the socket cannot be made the creation failure is what gets printed instead.
  EXPECT_TRUE(text == "pendrel: mDNS APAGADO por PENDREL_NO_MDNS\n" || text.starts_with("pendrel: mDNS DESACTIVADO ("))
      << text;
}

// Inside a namespace whose loopback has no multicast, the member cannot be created: that reason is
// printed even though the switch is also off.
TEST(NodeIsolated, a_member_that_cannot_be_created_is_reported_before_the_switch) {
  if (!std::getenv("LUMO_NET_ISOLATED")) GTEST_SKIP() << "runs in its own network namespace";
  asio::io_context io;
  ScopedEnv off("PENDREL_NO_MDNS", "1");
  ScopedEnv debug("PENDREL_DEBUG", "");
  StderrCapture err;
  PendrelBehaviour b(io.get_executor(), some_peer(), {});
  const auto text = err.text();
  EXPECT_EQ(b.mdns, nullptr);
  EXPECT_TRUE(text.starts_with("pendrel: mDNS DESACTIVADO (")) << text;
  EXPECT_EQ(text.find("APAGADO"), std::string::npos);
}

// Two nodes on a multicast-capable loopback in a private namespace (LAN_ISOLATED).
TEST(LanIsolated, discovered_peers_are_printed_and_enter_the_routing_table) {
  if (!std::getenv("LAN_ISOLATED")) GTEST_SKIP() << "multicasts only inside its own network namespace";
  ScopedEnv on("PENDREL_NO_MDNS", nullptr);
  ScopedEnv debug("PENDREL_DEBUG", "");
  std::string text;
  std::string b_text = "(never reached)";
  {
    StderrCapture err;
    Runtime rt;
    auto a = *PendrelNet::create(rt.executor());
    auto b = *PendrelNet::create(rt.executor());
    rt.run(
        [&]() -> asio::awaitable<void> {
          auto incoming = co_await b->stream.accept("/tolvane/sesion/2.0.0");
          EXPECT_TRUE(incoming.has_value());
          auto b_addr = co_await b->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
          auto a_addr = co_await a->try_listen(*Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
          EXPECT_TRUE(a_addr && b_addr);
          if (!a_addr || !b_addr) co_return;
          std::vector<Multiaddr> known;
          for (int i = 0; i < 300 && known.empty(); ++i) {
            auto [tx, rx] = platform::async::Oneshot<std::vector<Multiaddr>>::make();
            a->send(command::PeerAddresses{b->peer_id, std::move(tx)});
            auto reply = co_await rx.receive();
            known = reply.value_or(std::vector<Multiaddr>{});
            if (known.empty()) co_await pause(std::chrono::milliseconds(20));
          }
          EXPECT_EQ(known, std::vector<Multiaddr>{*b_addr});
          if (known.empty()) co_return;
          // The discovered address alone is enough to open a stream by peer id.
          auto stream = co_await a->stream.open_stream(b->peer_id, "/tolvane/sesion/2.0.0");
          EXPECT_TRUE(stream.has_value());
          b_text = fmt::format("pendrel: mDNS descubrió {} en {}", b->peer_id, *b_addr);
        },
        std::chrono::seconds(30));
    text = err.text();
  }
  EXPECT_NE(text.find("pendrel: mDNS ACTIVO (descubrimiento LAN)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(b_text), std::string::npos) << text;
}
}  // namespace
