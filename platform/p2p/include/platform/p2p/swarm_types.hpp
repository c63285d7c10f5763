#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "platform/p2p/error.hpp"
#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p {
using ConnectionId = std::uint64_t;
using ListenerId = std::uint64_t;

/// What the swarm knows about one established connection.
struct ConnectionInfo {
  ConnectionId id = 0;
  PeerId peer;
  /// The dialled address when we dialled, the remote's sending address when we accepted.
  Multiaddr remote_address;
  Multiaddr local_address;
  bool dialer = false;
  /// True for a connection carried through a relay.
  bool relayed() const { return remote_address.is_circuit(); }
  friend bool operator==(const ConnectionInfo&, const ConnectionInfo&) = default;
};

/// How one dial is made.
struct DialOptions {
  /// The peer the connection must reach (checked during the handshake).
  std::optional<PeerId> peer;
  /// Bind the listening port for the outgoing socket (observed addresses stay stable).
  bool reuse_port = true;
  /// Take the responding role in the handshake although this side dialled (hole punching).
  bool as_listener = false;
};

namespace swarm_event {
struct ConnectionEstablished {
  ConnectionInfo connection;
};
struct ConnectionClosed {
  ConnectionInfo connection;
  std::optional<Error> cause;
};
struct OutgoingConnectionError {
  std::optional<PeerId> peer;
  Error error;
};
struct IncomingConnectionError {
  Multiaddr remote_address;
  Error error;
};
struct NewListenAddr {
  ListenerId listener = 0;
  Multiaddr address;
};
struct ListenerClosed {
  ListenerId listener = 0;
  std::optional<Error> error;  ///< nothing when closed on purpose
};
}  // namespace swarm_event

using SwarmEvent = std::variant<swarm_event::ConnectionEstablished, swarm_event::ConnectionClosed,
                                swarm_event::OutgoingConnectionError, swarm_event::IncomingConnectionError,
                                swarm_event::NewListenAddr, swarm_event::ListenerClosed>;
}  // namespace platform::p2p
