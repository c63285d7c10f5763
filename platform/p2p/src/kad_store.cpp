/*
 * Holds DHT records and provider entries in memory with limits and expiry times. Entries from
 * other peers carry a deadline, while keys this node provides itself sit in a separate map with no
 * expiry and stay until removed. Reads are const and merely hide expired entries; the deletion
 * happens on writes, when the record store is full or a provider list is touched.
 */
#include "platform/p2p/kad_store.hpp"

#include <algorithm>

namespace platform::p2p::kad {
namespace {
std::string text_key(ByteView key) { return std::string(as_text(key)); }
}  // namespace

void MemoryStore::drop_expired() {
  const auto now = clock_();
  std::erase_if(records_, [&](const auto& kv) { return kv.second.expires <= now; });
  // erase returns the following iterator, so the loop must not advance on its own after removing a
  // key whose list became empty.
  for (auto it = providers_.begin(); it != providers_.end();) {
    std::erase_if(it->second, [&](const HeldProvider& p) { return p.expires <= now; });
    it = it->second.empty() ? providers_.erase(it) : std::next(it);
  }
}

Result<void> MemoryStore::put(Record record) {
  if (record.value.size() > limits_.max_value_bytes)
    return std::unexpected(make_error(ErrorKind::TooLarge, "DHT record value too large"));
  // The text key is copied out before the record is moved into its holder below.
  std::string key = text_key(record.key);
  // Overwriting a known key doesn't grow the map, so it is allowed even at the limit. For a new
  // key the expired entries are swept first, and the second check refuses it if that freed
  // nothing.
  if (!records_.contains(key) && records_.size() >= limits_.max_records) drop_expired();
  if (!records_.contains(key) && records_.size() >= limits_.max_records)
    return std::unexpected(make_error(ErrorKind::Denied, "DHT record store full"));
  records_.insert_or_assign(std::move(key), HeldRecord{std::move(record), clock_() + limits_.record_ttl});
  return {};
}

// An entry expiring exactly now already counts as gone. The pointer refers into the map and stays
// valid until that record is erased; a later put for the key changes what it points at.
const Record* MemoryStore::get(ByteView key) const {
  const auto it = records_.find(text_key(key));
  if (it == records_.end() || it->second.expires <= clock_()) return nullptr;
  return &it->second.record;
}

Result<void> MemoryStore::add_provider(ByteView key, KadPeer provider) {
  std::string k = text_key(key);
  // The local node's own entry bypasses the expiry and the per-key limit, and is bounded by the
  // number of provided keys instead. Providing a key again replaces the entry even at that limit.
  if (provider.id == local_) {
    if (!provided_.contains(k) && provided_.size() >= limits_.max_provided_keys)
      return std::unexpected(make_error(ErrorKind::Denied, "too many provided keys"));
    provided_.insert_or_assign(std::move(k), std::move(provider));
    return {};
  }
  const auto now = clock_();
  auto& list = providers_[k];
  // Expired providers are dropped before the limit is checked, so they can't keep a live one out.
  std::erase_if(list, [&](const HeldProvider& p) { return p.expires <= now; });
  for (auto& p : list)
    if (p.peer.id == provider.id) {
      // A repeat announcement replaces the stored addresses and restarts the expiry instead of
      // adding a duplicate.
      p = HeldProvider{std::move(provider), now + limits_.provider_ttl};
      return {};
    }
  if (list.size() >= limits_.max_providers_per_key) {
    // The list can be empty here just when the limit is zero; the key that operator[] created must
    // then go, or refused calls would leave empty lists behind.
    if (list.empty()) providers_.erase(k);
    return std::unexpected(make_error(ErrorKind::Denied, "too many providers for the key"));
  }
  list.push_back(HeldProvider{std::move(provider), now + limits_.provider_ttl});
  return {};
}

std::vector<KadPeer> MemoryStore::providers(ByteView key) const {
  const std::string k = text_key(key);
  std::vector<KadPeer> out;
  // The local entry comes first, ahead of the other peers that haven't expired.
  if (const auto own = provided_.find(k); own != provided_.end()) out.push_back(own->second);
  if (const auto it = providers_.find(k); it != providers_.end()) {
    const auto now = clock_();
    for (const auto& p : it->second)
      if (p.expires > now) out.push_back(p.peer);
  }
  return out;
}

void MemoryStore::remove_provider(ByteView key, const PeerId& provider) {
  const std::string k = text_key(key);
  if (provider == local_) {
    provided_.erase(k);
    return;
  }
  if (auto it = providers_.find(k); it != providers_.end()) {
    std::erase_if(it->second, [&](const HeldProvider& p) { return p.peer.id == provider; });
    // Keys without providers are erased so that the map doesn't collect empty lists.
    if (it->second.empty()) providers_.erase(it);
  }
}

std::vector<Bytes> MemoryStore::provided() const {
  std::vector<Bytes> out;
  for (const auto& [k, p] : provided_) out.emplace_back(k.begin(), k.end());
  return out;
}
}  // namespace platform::p2p::kad
