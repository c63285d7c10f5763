#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/p2p/multiaddr.hpp"

namespace platform::p2p {
/// How far an address reaches, by its leading IP component.
enum class AddressScope {
  Loopback,  ///< this machine only: 127.0.0.0/8, ::1
  Private,   ///< a local network: 10/8, 172.16/12, 192.168/16, 100.64/10, link-local, fc00::/7
  Public,    ///< anything else, names and relayed addresses included
};
AddressScope scope_of(const Multiaddr& address);

/// The TCP port of an address, when it has one.
std::optional<std::uint16_t> tcp_port(const Multiaddr& address);

/// `addresses` less the loopback ones when told to a peer at `remote`, which is not on this machine.
std::vector<Multiaddr> shareable_with(const Multiaddr& remote, std::vector<Multiaddr> addresses);
}  // namespace platform::p2p
