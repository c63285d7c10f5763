/*
 * Checks how the AutoNAT member of the node's behaviour prints its events and where and when it
 * runs. The first test compares debug text with fixed strings. The second builds a behaviour on a
 * strand, looks up the member's position, then starts it against a real swarm to read the delay of
 * its first probe.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>

#include "lumo_net/behaviour.hpp"
#include "platform/p2p/swarm.hpp"
#include "platform/p2p/testing/runtime.hpp"

namespace {
using namespace lumo_net;
namespace p2p = platform::p2p;
using namespace std::chrono_literals;

// Takes only well-formed addresses, because the parse result is dereferenced unchecked.
p2p::Multiaddr addr(std::string_view text) { return *p2p::Multiaddr::parse(text); }

TEST(AutonatEvent, debug_forms) {
  const auto peer = p2p::PeerId::from_public_key(p2p::Keypair::generate().public_key());
  const auto at = addr("/ip4/203.0.113.10/tcp/4001");
  const struct {
    p2p::AutonatEvent event;
    std::string text;
  } cases[] = {
      {p2p::autonat_event::StatusChanged{p2p::autonat::status::Unknown{}, p2p::autonat::status::Public{at}},
       "StatusChanged { old: Unknown, new: Public(/ip4/203.0.113.10/tcp/4001) }"},
      {p2p::autonat_event::OutboundProbe{3, peer, p2p::autonat::ResponseStatus::Ok, at},
       fmt::format("OutboundProbe {{ probe: 3, server: Some({}), result: Ok(/ip4/203.0.113.10/tcp/4001) }}", peer)},
      {p2p::autonat_event::OutboundProbe{4, std::nullopt, std::nullopt,
                                         std::unexpected(p2p::make_error(p2p::ErrorKind::Unsupported, "no server"))},
       "OutboundProbe { probe: 4, server: None, result: Err(unsupported: no server) }"},
      {p2p::autonat_event::InboundProbe{5, peer, p2p::autonat::ResponseStatus::DialError, std::nullopt},
       fmt::format("InboundProbe {{ probe: 5, peer: {}, status: E_DIAL_ERROR }}", peer)},
  };
  // The expected texts hold just the inner part; the wrapper is added here, giving for example
  // "PendrelBehaviourEvent: Autonat(StatusChanged { ... })".
  for (const auto& c : cases)
    EXPECT_EQ(debug_string(behaviour_event::Autonat{c.event}), "PendrelBehaviourEvent: Autonat(" + c.text + ")");
}

// The member sits after identify and before LAN discovery, with the node settings: once the swarm
// exists its first probe waits 2 s.
TEST(AutonatMember, follows_identify_and_first_probes_two_seconds_after_start) {
  p2p_test::Runtime rt;
  auto strand = asio::make_strand(rt.io());
  rt.run_on(strand, [&]() -> asio::awaitable<void> {
    const auto keypair = p2p::Keypair::generate();
    PendrelBehaviour b(strand, p2p::PeerId::from_public_key(keypair.public_key()), {});
    const auto members = b.members();
    const auto at = std::find(members.begin(), members.end(), &b.autonat);
    EXPECT_NE(at, members.end());
    // A difference of 1 puts autonat directly after dcutr. Were dcutr not in the list, find would
    // return end and the difference would not be positive.
    EXPECT_EQ(at - std::find(members.begin(), members.end(), &b.dcutr), 1);
    // The count includes autonat itself, hence 2 with LAN discovery and 1 without.
    EXPECT_EQ(members.end() - at, b.mdns ? 2 : 1);  // only LAN discovery comes later
    // The member list holds pointers into b, so b has to outlive the swarm; declaring b first
    // ensures that for this local handle.
    auto swarm = p2p::Swarm::create(strand, keypair, p2p::SwarmConfig{}, members, {});
    b.autonat.start(swarm);
    EXPECT_EQ(b.autonat.scheduled_delay(), std::optional<std::chrono::milliseconds>(2s));
    swarm->shutdown();
    co_return;
  });
}
}  // namespace
