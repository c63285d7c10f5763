#pragma once

#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

namespace lumo_net {
using platform::p2p::Multiaddr;
using platform::p2p::PeerId;

/// How a connection reaches its peer.
struct Camino {
  enum class Kind { Directo, Relevo };
  Kind kind = Kind::Directo;
  static Camino directo() { return {Kind::Directo}; }
  static Camino relevo() { return {Kind::Relevo}; }
  /// Relevo when any component is /p2p-circuit.
  static Camino de_addr(const Multiaddr& address);
  friend bool operator==(const Camino&, const Camino&) = default;
};

/// One open connection as the driver keeps it.
struct Conexion {
  PeerId peer;
  Multiaddr addr;
  Camino camino;
  friend bool operator==(const Conexion&, const Conexion&) = default;
};

/// A peer and the addresses known for it.
struct DiscoveredPeer {
  PeerId peer;
  std::vector<Multiaddr> addrs;
  friend bool operator==(const DiscoveredPeer&, const DiscoveredPeer&) = default;
};

namespace node_error {
struct Transport {
  std::string text;
  friend bool operator==(const Transport&, const Transport&) = default;
};
struct Listen {
  std::string addr;
  std::string err;
  friend bool operator==(const Listen&, const Listen&) = default;
};
}  // namespace node_error

/// Why a node could not be built or could not listen.
using NodeError = std::variant<node_error::Transport, node_error::Listen>;

/// "transport build failed: {}" or "no se pudo escuchar en {}: {}".
std::string to_string(const NodeError& error);
}  // namespace lumo_net

template <>
struct fmt::formatter<lumo_net::NodeError> : fmt::formatter<std::string_view> {
  auto format(const lumo_net::NodeError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(lumo_net::to_string(e), ctx);
  }
};
