#pragma once

#include <unordered_set>

#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
/// Refuses every connection with a blocked peer; blocking also closes the peer's connections.
class BlockList final : public NetworkBehaviour {
 public:
  void block(Swarm& swarm, const PeerId& peer);
  void unblock(const PeerId& peer);
  bool is_blocked(const PeerId& peer) const { return blocked_.contains(peer); }
  std::optional<Error> deny(const PeerId& peer) const override;

 private:
  std::unordered_set<PeerId> blocked_;
};
}  // namespace platform::p2p
