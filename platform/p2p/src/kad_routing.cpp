/*
 * Keeps known peers in buckets chosen by the XOR distance between their hashed key and the local
 * one. An address goes through of_peer, distance and bucket_index to find its bucket, and then
 * updates an entry, adds one, or waits in the bucket's single pending slot when the bucket is
 * full. Removing an entry promotes the pending peer, while find, closest and size look at full
 * entries alone.
 */
#include "platform/p2p/kad_routing.hpp"

#include <algorithm>
#include <bit>

#include <sodium.h>

namespace platform::p2p::kad {
namespace {
constexpr std::size_t kMaxAddresses = 16;
}

KeyBits KeyBits::of_key(ByteView key) {
  KeyBits out;
  crypto_hash_sha256(out.bits.data(), key.data(), key.size());
  return out;
}

// XOR is symmetric and gives zero just for equal keys. Bytes are stored most significant first, so
// comparing two distances lexicographically orders them as big numbers.
Distance distance(const KeyBits& a, const KeyBits& b) {
  Distance d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = a.bits[i] ^ b.bits[i];
  return d;
}

// Returns the position of the highest set bit, or nothing for a zero distance. If the first byte
// is 0x00 and the second 0x10, there are 8 + 3 leading zeros and the index is 255 - 11 = 244; a
// distance of 1 gives 255 - 255 = 0.
std::optional<std::size_t> bucket_index(const Distance& d) {
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (d[i] == 0) continue;
    const auto leading = static_cast<std::size_t>(std::countl_zero(d[i]));
    return 255 - (i * 8 + leading);
  }
  return std::nullopt;
}

RoutingTable::RoutingTable(const PeerId& local) : local_(KeyBits::of_peer(local)) {}

RoutingTable::Bucket* RoutingTable::bucket_of(const KeyBits& key) {
  const auto index = bucket_index(distance(local_, key));
  return index ? &buckets_[*index] : nullptr;
}

const RoutingTable::Bucket* RoutingTable::bucket_of(const KeyBits& key) const {
  const auto index = bucket_index(distance(local_, key));
  return index ? &buckets_[*index] : nullptr;
}

Inserted RoutingTable::add_address(const PeerId& peer, const Multiaddr& address) {
  const auto key = KeyBits::of_peer(peer);
  Bucket* bucket = bucket_of(key);
  // No bucket means distance zero, which is the local node itself, so it never enters its own
  // table.
  if (bucket == nullptr) return Inserted::Refused;
  auto add_to = [&](Entry& e) {
    if (std::find(e.addrs.begin(), e.addrs.end(), address) != e.addrs.end()) return;
    // At the cap the address at the front, the one added earliest, makes room. A repeated address
    // returns before this and keeps its place.
    if (e.addrs.size() >= kMaxAddresses) e.addrs.erase(e.addrs.begin());
    e.addrs.push_back(address);
  };
  for (auto& e : bucket->entries)
    if (e.peer == peer) {
      add_to(e);
      return Inserted::Updated;
    }
  if (bucket->entries.size() < kBucketSize) {
    bucket->entries.push_back(Entry{peer, key, {address}});
    return Inserted::Added;
  }
  // The bucket is full. A peer already waiting gains the address; a different newcomer takes over
  // the slot, so the latest one waits. Existing entries aren't displaced here.
  if (bucket->pending && bucket->pending->peer == peer) {
    add_to(*bucket->pending);
  } else {
    bucket->pending = Entry{peer, key, {address}};
  }
  return Inserted::Pending;
}

void RoutingTable::remove(const PeerId& peer) {
  Bucket* bucket = bucket_of(KeyBits::of_peer(peer));
  if (bucket == nullptr) return;
  const auto removed = std::erase_if(bucket->entries, [&](const Entry& e) { return e.peer == peer; });
  // The pending slot is cleared first if it holds the removed peer, otherwise the promotion below
  // could bring that same peer back.
  if (bucket->pending && bucket->pending->peer == peer) bucket->pending.reset();
  // Promotion needs a freed place: when nothing was erased the bucket may still be full, and
  // adding would push it past kBucketSize.
  if (removed > 0 && bucket->pending) {
    bucket->entries.push_back(std::move(*bucket->pending));
    bucket->pending.reset();
  }
}

// The returned pointer refers into the bucket's vector, so adding to or removing from the table
// can invalidate it.
const Entry* RoutingTable::find(const PeerId& peer) const {
  const Bucket* bucket = bucket_of(KeyBits::of_peer(peer));
  if (bucket == nullptr) return nullptr;
  for (const auto& e : bucket->entries)
    if (e.peer == peer) return &e;
  return nullptr;
}

std::vector<Entry> RoutingTable::closest(const KeyBits& target, std::size_t count) const {
  std::vector<Entry> all;
  for (const auto& b : buckets_) all.insert(all.end(), b.entries.begin(), b.entries.end());
  auto nearer = [&](const Entry& a, const Entry& b) { return distance(a.key, target) < distance(b.key, target); };
  // Only the first count places need ordering when there are more entries than asked for, so a
  // partial sort is enough. With fewer entries the result is simply shorter than count.
  if (all.size() > count) {
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(), nearer);
    all.resize(count);
  } else {
    std::sort(all.begin(), all.end(), nearer);
  }
  return all;
}

std::size_t RoutingTable::size() const {
  std::size_t n = 0;
  for (const auto& b : buckets_) n += b.entries.size();
  return n;
}
}  // namespace platform::p2p::kad
