#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/p2p/multiaddr.hpp"
#include "platform/p2p/peer_id.hpp"

namespace platform::p2p::kad {
/// Entries per bucket, and the size of a query's result.
inline constexpr std::size_t kBucketSize = 20;

/// A point in the DHT's key space: SHA-256 of a key or of a peer id's bytes.
struct KeyBits {
  std::array<std::uint8_t, 32> bits{};
  static KeyBits of_key(ByteView key);
  static KeyBits of_peer(const PeerId& peer) { return of_key(peer.to_bytes()); }
  friend bool operator==(const KeyBits&, const KeyBits&) = default;
};

/// XOR distance, compared as a big-endian number.
using Distance = std::array<std::uint8_t, 32>;
Distance distance(const KeyBits& a, const KeyBits& b);
/// The bucket a distance falls in (255 for the top bit set), nothing for distance zero.
std::optional<std::size_t> bucket_index(const Distance& d);

struct Entry {
  PeerId peer;
  KeyBits key;
  std::vector<Multiaddr> addrs;
};

enum class Inserted { Added, Updated, Pending, Refused };

/// 256 buckets of `kBucketSize` around the local peer. A peer arriving at a full bucket waits as
/// that bucket's pending entry and takes the place of the first entry that is removed.
class RoutingTable {
 public:
  explicit RoutingTable(const PeerId& local);

  /// Adds `address` for `peer` (appended when the peer is known). The local peer is refused.
  Inserted add_address(const PeerId& peer, const Multiaddr& address);
  /// Removes `peer`; a pending entry of its bucket moves in.
  void remove(const PeerId& peer);
  /// The entry of `peer`, nothing when absent (pending entries are not in the table).
  const Entry* find(const PeerId& peer) const;
  /// Up to `count` entries nearest to `target`, nearest first.
  std::vector<Entry> closest(const KeyBits& target, std::size_t count) const;
  std::size_t size() const;

 private:
  struct Bucket {
    std::vector<Entry> entries;  ///< oldest first
    std::optional<Entry> pending;
  };
  Bucket* bucket_of(const KeyBits& key);
  const Bucket* bucket_of(const KeyBits& key) const;

  KeyBits local_;
  std::array<Bucket, 256> buckets_;
};
}  // namespace platform::p2p::kad
