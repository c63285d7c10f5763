#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/p2p/byte_stream.hpp"

namespace platform::p2p::mdns {
inline constexpr std::string_view kServiceName = "_p2p._udp.local";
/// Largest packet sent or read.
inline constexpr std::size_t kMaxPacket = 9000;

/// What a received packet says, as far as peer discovery cares.
struct Packet {
  bool response = false;
  bool asks_for_peers = false;          ///< a query with a PTR (or ANY) question for the service
  std::vector<std::string> dnsaddrs;    ///< TXT strings "dnsaddr=…", the prefix removed
  std::uint32_t ttl = 0;                ///< the smallest TTL of those TXT records
};

/// A query for the PTR records of the service.
Bytes build_query();
/// An answer: PTR service → `<label>.<service>`, and one TXT record with one "dnsaddr=" string per
/// address (each string at most 255 bytes; longer ones are left out).
Bytes build_response(std::string_view label, const std::vector<std::string>& addresses, std::uint32_t ttl);
/// Malformed for truncated records, bad labels and compression loops.
[[nodiscard]] Result<Packet> parse(ByteView packet);
}  // namespace platform::p2p::mdns
