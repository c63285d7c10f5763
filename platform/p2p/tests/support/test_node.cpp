// One node for tests that run nodes as separate processes (one per network namespace). It prints
// what happens as lines on stdout and ends when stdin closes or its run time is over.
//
//   p2p_test_node --role autonat|relay|punch [--listen ADDR]... [--dial ADDR]... [--run-ms N]
//                 [--autonat-first-ms N] [--autonat-retry-ms N] [--autonat-refresh-ms N]
//                 [--autonat-reuse-ms N]
//
// Roles: autonat (identify and reachability probing, client and server); relay (identify and the
// relay server); punch (identify, the relay transport, which listens on /p2p-circuit addresses,
// and hole punching).
// Lines: "id <peer>", "listen <addr>", "connected <peer> <remote addr> dialer|listener",
// "closed <peer>", "dial-error <text>", "autonat status <old> -> <new>",
// "autonat probe <server|none> ok <addr>" or "autonat probe <server|none> error <text>",
// "autonat served <peer> <status> [<addr>]", "dcutr ok <peer> <remote addr>",
// "dcutr error <peer> <text>".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "platform/p2p/autonat.hpp"
#include "platform/p2p/dcutr.hpp"
#include "platform/p2p/identify.hpp"
#include "platform/p2p/relay_client.hpp"
#include "platform/p2p/relay_server.hpp"
#include "platform/p2p/swarm.hpp"

namespace {
using namespace platform::p2p;

std::mutex out_mutex;
void say(const std::string& line) {
  const std::lock_guard lock(out_mutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

struct Options {
  std::string role;
  std::vector<Multiaddr> listen;
  std::vector<Multiaddr> dial;
  std::chrono::milliseconds run{30'000};
  autonat::Config autonat;
};

[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "p2p_test_node: %s\n", why.c_str());
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) usage("missing value for " + flag);
    const std::string value = argv[++i];
    auto address = [&] {
      auto a = Multiaddr::parse(value);
      if (!a) usage("bad address " + value);
      return *a;
    };
    auto ms = [&] { return std::chrono::milliseconds(std::stoll(value)); };
    if (flag == "--role") o.role = value;
    else if (flag == "--listen") o.listen.push_back(address());
    else if (flag == "--dial") o.dial.push_back(address());
    else if (flag == "--run-ms") o.run = ms();
    else if (flag == "--autonat-first-ms") o.autonat.first_probe_delay = ms();
    else if (flag == "--autonat-retry-ms") o.autonat.retry_interval = ms();
    else if (flag == "--autonat-refresh-ms") o.autonat.refresh_interval = ms();
    else if (flag == "--autonat-reuse-ms") o.autonat.server_reuse_delay = ms();
    else usage("unknown option " + flag);
  }
  if (o.role != "autonat" && o.role != "relay" && o.role != "punch")
    usage("--role must be one of: autonat, relay, punch");
  return o;
}

std::string describe(const SwarmEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, swarm_event::NewListenAddr>) return fmt::format("listen {}", e.address);
        if constexpr (std::is_same_v<E, swarm_event::ConnectionEstablished>)
          return fmt::format("connected {} {} {}", e.connection.peer, e.connection.remote_address,
                             e.connection.dialer ? "dialer" : "listener");
        if constexpr (std::is_same_v<E, swarm_event::ConnectionClosed>) return fmt::format("closed {}", e.connection.peer);
        if constexpr (std::is_same_v<E, swarm_event::OutgoingConnectionError>) return fmt::format("dial-error {}", e.error);
        return {};
      },
      event);
}

std::string describe(const AutonatEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, autonat_event::StatusChanged>) {
          return fmt::format("autonat status {} -> {}", autonat::to_string(e.old_status), autonat::to_string(e.new_status));
        } else if constexpr (std::is_same_v<E, autonat_event::OutboundProbe>) {
          const auto server = e.server ? e.server->to_base58() : std::string("none");
          if (e.result) return fmt::format("autonat probe {} ok {}", server, *e.result);
          return fmt::format("autonat probe {} error {}", server, e.result.error());
        } else {
          return fmt::format("autonat served {} {}{}", e.client, autonat::to_string(e.status),
                             e.address ? " " + e.address->to_string() : std::string());
        }
      },
      event);
}

/// The members of every role; each role uses some of them.
struct TestNode {
  std::string role;
  Identify identify{IdentifyConfig{"/p2p-test-node/0.1.0", "p2p-test-node/0.1.0"}, [](IdentifyEvent) {}};
  Autonat autonat;
  RelayServer relay{relay::ServerConfig{}, [](relay::ServerEvent) {}};
  RelayClient relay_client{relay::ClientConfig{}, [](relay::ClientEvent) {}};
  std::shared_ptr<Swarm>* swarm = nullptr;
  Dcutr dcutr{[this] { return identify.observed(); }, [this](DcutrEvent e) { say(outcome(e)); }};
  TestNode(std::string role_name, autonat::Config config)
      : role(std::move(role_name)), autonat(identify, config, [](AutonatEvent e) { say(describe(e)); }) {}
  std::vector<NetworkBehaviour*> members() {
    if (role == "relay") return {&identify, &relay};
    if (role == "punch") return {&identify, &relay_client, &dcutr};
    return {&identify, &autonat};
  }
  std::string outcome(const DcutrEvent& e) const {
    if (!e.result) return fmt::format("dcutr error {} {}", e.remote, e.result.error());
    std::string remote = "?";
    if (swarm && *swarm)
      for (const auto& c : (*swarm)->connections())
        if (c.id == *e.result) remote = c.remote_address.to_string();
    return fmt::format("dcutr ok {} {}", e.remote, remote);
  }
};
}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  asio::io_context io;
  auto strand = asio::make_strand(io);
  TestNode node(options.role, options.autonat);
  std::shared_ptr<Swarm> swarm;
  node.swarm = &swarm;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

  auto started = asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        swarm = Swarm::create(strand, Keypair::generate(), SwarmConfig{}, node.members(), [](SwarmEvent e) {
          if (auto line = describe(e); !line.empty()) say(line);
        });
        say(fmt::format("id {}", swarm->local_peer_id()));
        for (const auto& a : options.listen)
          if (auto ok = swarm->listen(a); !ok) say(fmt::format("listen-error {} {}", a, ok.error()));
        for (const auto& a : options.dial)
          if (auto ok = swarm->dial(a); !ok) say(fmt::format("dial-error {}", ok.error()));
        if (options.role == "autonat") node.autonat.start(swarm);
        co_return;
      },
      asio::use_future);
  started.get();

  // Ends at stdin's end (the test closed it or went away) or when the run time is over.
  auto stdin_closed = std::async(std::launch::async, [] {
    char buf[256];
    while (::read(0, buf, sizeof buf) > 0) {
    }
  });
  (void)stdin_closed.wait_for(options.run);

  auto stopped = asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        swarm->shutdown();
        swarm.reset();
        co_return;
      },
      asio::use_future);
  stopped.get();
  work.reset();
  io.stop();
  for (auto& t : threads) t.join();
  say("stopped");
  std::_Exit(0);  // the stdin reader may still block when the run time ended first
}
