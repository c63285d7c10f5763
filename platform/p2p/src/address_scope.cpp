/*
 * Sorts addresses into loopback, private and public by the IP they start with, and filters address
 * lists on that basis. Both filters build on scope_of; on_other_local_network also needs the
 * interface list from local_networks, which its caller passes in. No state is kept between calls.
 */
#include "platform/p2p/address_scope.hpp"

#include <algorithm>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::p2p {
AddressScope scope_of(const Multiaddr& address) {
  const auto parts = address.components();
  if (parts.empty()) return AddressScope::Public;
  const auto& ip = parts[0].value;
  if (parts[0].proto == Proto::Ip4 && ip.size() == 4) {
    if (ip[0] == 127) return AddressScope::Loopback;
    // Besides 10.x this takes 172.16 to 172.31 (31 & 0xf0 is 16, 32 & 0xf0 is 32), 192.168, 100.64
    // to 100.127 and 169.254.
    const bool local = ip[0] == 10 || (ip[0] == 172 && (ip[1] & 0xf0) == 16) || (ip[0] == 192 && ip[1] == 168) ||
                       (ip[0] == 100 && (ip[1] & 0xc0) == 64) || (ip[0] == 169 && ip[1] == 254);
    return local ? AddressScope::Private : AddressScope::Public;
  }
  if (parts[0].proto == Proto::Ip6 && ip.size() == 16) {
    if (std::all_of(ip.begin(), ip.end() - 1, [](std::uint8_t b) { return b == 0; }) && ip[15] == 1)
      return AddressScope::Loopback;
    // First bytes fc and fd both mask to fc; fe80 to febf pass the second test, since 0xbf & 0xc0
    // is 0x80.
    const bool local = (ip[0] & 0xfe) == 0xfc || (ip[0] == 0xfe && (ip[1] & 0xc0) == 0x80);
    return local ? AddressScope::Private : AddressScope::Public;
  }
  // An address starting with a DNS name has no IP to judge and counts as public.
  return AddressScope::Public;
}

std::optional<std::uint16_t> tcp_port(const Multiaddr& address) {
  // The port is stored high byte first: 0x0f 0xa1 gives 15 * 256 + 161 = 4001.
  for (const auto& c : address.components())
    if (c.proto == Proto::Tcp && c.value.size() == 2) return static_cast<std::uint16_t>(c.value[0] << 8 | c.value[1]);
  return std::nullopt;
}

std::vector<Multiaddr> shareable_with(const Multiaddr& remote, std::vector<Multiaddr> addresses) {
  // Private addresses stay in the list even for a public remote.
  if (scope_of(remote) != AddressScope::Loopback)
    std::erase_if(addresses, [](const Multiaddr& a) { return scope_of(a) == AddressScope::Loopback; });
  return addresses;
}

std::vector<LocalNetwork> local_networks() {
  std::vector<LocalNetwork> out;
  ifaddrs* list = nullptr;
  // Given this empty list, on_other_local_network answers true for every private address.
  if (getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address or netmask cannot be matched against.
    if (!i->ifa_addr || !i->ifa_netmask || !(i->ifa_flags & IFF_UP)) continue;
    const auto bytes = [](const void* p, std::size_t n) {
      const auto* b = static_cast<const std::uint8_t*>(p);
      return Bytes(b, b + n);
    };
    if (i->ifa_addr->sa_family == AF_INET) {
      out.push_back({bytes(&reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4),
                     bytes(&reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, 4)});
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      out.push_back({bytes(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16),
                     bytes(&reinterpret_cast<const sockaddr_in6*>(i->ifa_netmask)->sin6_addr, 16)});
    }
  }
  freeifaddrs(list);
  return out;
}

bool on_other_local_network(const Multiaddr& address, const std::vector<LocalNetwork>& networks) {
  if (scope_of(address) != AddressScope::Private) return false;
  const auto& ip = address.components()[0].value;
  return std::none_of(networks.begin(), networks.end(), [&](const LocalNetwork& n) {
    if (n.address.size() != ip.size() || n.mask.size() != ip.size()) return false;
    for (std::size_t k = 0; k < ip.size(); ++k)
      if ((ip[k] & n.mask[k]) != (n.address[k] & n.mask[k])) return false;
    return true;
  });
}
}  // namespace platform::p2p
