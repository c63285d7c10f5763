#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "lumo_net/types.hpp"
#include "platform/async/oneshot.hpp"
#include "platform/p2p/swarm_types.hpp"

namespace lumo_net {
using platform::p2p::ListenerId;

namespace command {
struct Dial {
  Multiaddr addr;
};
struct Listen {
  Multiaddr addr;
  /// The new listener's id, or the reason the stack refused.
  platform::async::Oneshot<std::expected<ListenerId, std::string>>::Sender reply;
};
struct AddDhtPeer {
  PeerId peer;
  Multiaddr addr;
};
struct ClosestPeers {
  PeerId peer;
  platform::async::Oneshot<std::vector<DiscoveredPeer>>::Sender reply;
};
struct StartProviding {
  std::vector<std::uint8_t> key;
};
struct StopProviding {
  std::vector<std::uint8_t> key;
};
struct GetProviders {
  std::vector<std::uint8_t> key;
  platform::async::Oneshot<std::vector<PeerId>>::Sender reply;
};
struct PeerAddresses {
  PeerId peer;
  platform::async::Oneshot<std::vector<Multiaddr>>::Sender reply;
};
struct Connections {
  platform::async::Oneshot<std::vector<Conexion>>::Sender reply;
};
struct BlockPeer {
  PeerId peer;
};
struct UnblockPeer {
  PeerId peer;
};
/// Closes every connection with the peer; a later stream to it dials again.
struct Disconnect {
  PeerId peer;
};
}  // namespace command

/// What the handle asks of the driver, in tag order.
using Command = std::variant<command::Dial, command::Listen, command::AddDhtPeer, command::ClosestPeers,
                             command::StartProviding, command::StopProviding, command::GetProviders,
                             command::PeerAddresses, command::Connections, command::BlockPeer,
                             command::UnblockPeer, command::Disconnect>;

/// One listener's news: an address it accepts on, or the text of the error that closed it.
struct ListenEvent {
  ListenerId listener = 0;
  std::variant<Multiaddr, std::string> result;
};
}  // namespace lumo_net
