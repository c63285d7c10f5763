/*
 * Keeps a set of blocked peers; block records the peer before disconnecting it, so deny already
 * refuses it if it comes straight back.
 */
#include "platform/p2p/block_list.hpp"

#include "platform/p2p/swarm.hpp"

namespace platform::p2p {
void BlockList::block(Swarm& swarm, const PeerId& peer) {
  blocked_.insert(peer);
  swarm.disconnect(peer);
}

void BlockList::unblock(const PeerId& peer) { blocked_.erase(peer); }

std::optional<Error> BlockList::deny(const PeerId& peer) const {
  if (!blocked_.contains(peer)) return std::nullopt;
  return make_error(ErrorKind::Denied, "peer " + peer.to_base58() + " is blocked");
}
}  // namespace platform::p2p
