#include <gtest/gtest.h>

#include <cstdlib>

#include "lumo_net/behaviour.hpp"
#include "lumo_net/diagnostics.hpp"
#include "stderr_capture.hpp"

namespace {
using namespace lumo_net;
using platform::p2p::DcutrEvent;
using platform::p2p::ErrorKind;
using platform::p2p::Keypair;
using platform::p2p::make_error;
using platform::p2p::PeerId;

PeerId random_peer() { return PeerId::from_public_key(Keypair::generate().public_key()); }

TEST(HolePunchLines, both_outcomes_print_with_debug_unset) {
  const auto peer = random_peer();
  const DcutrEvent promoted{peer, 7};
  const DcutrEvent failed{peer, std::unexpected(make_error(ErrorKind::Timeout, "no direct connection after 3 attempts"))};
  ::unsetenv("PENDREL_DEBUG");
  std::string text;
  {
    lumo_net_test::StderrCapture capture;
    diagnostics::hole_punch_line(promoted);
    diagnostics::hole_punch_line(failed);
    text = capture.text();
  }
  EXPECT_EQ(text, "pendrel: dcutr promovió a directa con " + peer.to_base58() + "\n" +
                      "pendrel: dcutr NO pudo con " + peer.to_base58() + ": " + platform::p2p::to_string(failed.result.error()) +
                      "\n");
}

TEST(HolePunchLines, the_event_variant_has_its_debug_form) {
  const auto peer = random_peer();
  EXPECT_EQ(debug_string(behaviour_event::Dcutr{DcutrEvent{peer, 3}}),
            "PendrelBehaviourEvent: Dcutr(Event { remote_peer_id: " + peer.to_base58() + ", result: Ok(ConnectionId(3)) })");
  const auto error = make_error(ErrorKind::Io, "connect refused");
  EXPECT_EQ(debug_string(behaviour_event::Dcutr{DcutrEvent{peer, std::unexpected(error)}}),
            "PendrelBehaviourEvent: Dcutr(Event { remote_peer_id: " + peer.to_base58() + ", result: Err(" +
                platform::p2p::to_string(error) + ") })");
}
}  // namespace
