#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/multiaddr.hpp"

namespace platform::p2p::dnsaddr {
/// Bounds of one expansion: nesting of /dnsaddr names, TXT queries sent, addresses kept.
inline constexpr std::size_t kMaxDepth = 4;
inline constexpr std::size_t kMaxLookups = 32;
inline constexpr std::size_t kMaxAddresses = 32;
/// The whole expansion of one dialled address, all queries included.
inline constexpr std::chrono::seconds kTimeout{8};

/// True for /dnsaddr/<name> with an optional trailing /p2p/<id>.
bool is_dnsaddr(const Multiaddr& address);

/// The multiaddresses of the `dnsaddr=` TXT records of a DNS answer, in answer order. Other records and
/// other TXT texts are skipped, as is a record whose address does not parse; Malformed for a truncated or
/// broken answer, Io for an answer that reports a server failure.
[[nodiscard]] Result<std::vector<Multiaddr>> parse_answer(ByteView answer);

/// Sends one TXT query for a DNS name and gives the raw answer (empty when the name has no records).
using Lookup = std::function<Result<Bytes>(const std::string& name)>;

/// Expands /dnsaddr/<name>[/p2p/<id>] into the non-dnsaddr addresses its records name, querying
/// `_dnsaddr.<name>` and nested /dnsaddr records within the bounds above. With a /p2p/<id> only records
/// ending in that same /p2p/<id> count. Fails with a text naming the cause when nothing is left.
[[nodiscard]] Result<std::vector<Multiaddr>> expand(const Multiaddr& address, const Lookup& lookup);

/// The TXT query through the system resolver (blocks for at most a few seconds).
[[nodiscard]] Result<Bytes> query_txt(const std::string& name);

/// `expand` with `query_txt` on a thread of its own; no lookup starts after kTimeout.
asio::awaitable<Result<std::vector<Multiaddr>>> resolve(Multiaddr address);
}  // namespace platform::p2p::dnsaddr
