#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/p2p/bytes.hpp"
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

/// An IP network this host has an address on: that address and its mask, 4 or 16 bytes each.
struct LocalNetwork {
  Bytes address;
  Bytes mask;
};
/// The networks of this host's interfaces that are up.
std::vector<LocalNetwork> local_networks();
/// Whether `address` is a private one on none of `networks`: a local network elsewhere, such as the
/// one behind a peer's NAT, which a connection from here reaches only by chance.
bool on_other_local_network(const Multiaddr& address, const std::vector<LocalNetwork>& networks);
}  // namespace platform::p2p
