#include "platform/p2p/address_scope.hpp"

#include <algorithm>

namespace platform::p2p {
AddressScope scope_of(const Multiaddr& address) {
  const auto parts = address.components();
  if (parts.empty()) return AddressScope::Public;
  const auto& ip = parts[0].value;
  if (parts[0].proto == Proto::Ip4 && ip.size() == 4) {
    if (ip[0] == 127) return AddressScope::Loopback;
    const bool local = ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xf0) == 16) || (ip[0] == 192 && ip[1] == 168) ||
                       (ip[0] == 100 && (ip[1] & 0xc0) == 64) || (ip[0] == 169 && ip[1] == 254);
    return local ? AddressScope::Private : AddressScope::Public;
  }
  if (parts[0].proto == Proto::Ip6 && ip.size() == 16) {
    if (std::all_of(ip.begin(), ip.end() - 1, [](std::uint8_t b) { return b == 0; }) && ip[15] == 1)
      return AddressScope::Loopback;
    const bool local = (ip[0] & 0xfe) == 0xfc || (ip[0] == 0xfe && (ip[1] & 0xc0) == 0x80);
    return local ? AddressScope::Private : AddressScope::Public;
  }
  return AddressScope::Public;
}

std::optional<std::uint16_t> tcp_port(const Multiaddr& address) {
  for (const auto& c : address.components())
    if (c.proto == Proto::Tcp && c.value.size() == 2) return static_cast<std::uint16_t>(c.value[0] << 8 | c.value[1]);
  return std::nullopt;
}

std::vector<Multiaddr> shareable_with(const Multiaddr& remote, std::vector<Multiaddr> addresses) {
  if (scope_of(remote) != AddressScope::Loopback)
    std::erase_if(addresses, [](const Multiaddr& a) { return scope_of(a) == AddressScope::Loopback; });
  return addresses;
}
}  // namespace platform::p2p
