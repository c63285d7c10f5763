/*
 * Gives behaviours without a transport of their own a default dial that refuses the address as
 * Unsupported.
 */
#include "platform/p2p/network_behaviour.hpp"

namespace platform::p2p {
asio::awaitable<Result<std::unique_ptr<ByteStream>>> NetworkBehaviour::dial_raw(Swarm& swarm, Multiaddr address) {
  (void)swarm;
  co_return std::unexpected(make_error(ErrorKind::Unsupported, "no transport for " + address.to_string()));
}
}  // namespace platform::p2p
