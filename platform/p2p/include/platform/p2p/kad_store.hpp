#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/p2p/kad_message.hpp"

namespace platform::p2p::kad {
struct StoreLimits {
  std::size_t max_records = 1024;
  std::size_t max_value_bytes = 64 * 1024;
  std::size_t max_providers_per_key = 20;
  std::size_t max_provided_keys = 1024;
};

/// Records and provider records kept in memory.
class MemoryStore {
 public:
  explicit MemoryStore(PeerId local, StoreLimits limits = {}) : local_(std::move(local)), limits_(limits) {}

  /// Denied when the store or the value is too large.
  [[nodiscard]] Result<void> put(Record record);
  const Record* get(ByteView key) const;

  /// Adds or refreshes a provider of `key`; this node's own record counts against the provided-key
  /// limit, other peers' records against the per-key limit.
  [[nodiscard]] Result<void> add_provider(ByteView key, KadPeer provider);
  /// Providers of `key`, this node's own first when present.
  std::vector<KadPeer> providers(ByteView key) const;
  void remove_provider(ByteView key, const PeerId& provider);
  /// Keys this node provides.
  std::vector<Bytes> provided() const;

 private:
  PeerId local_;
  StoreLimits limits_;
  // Keys held as text: the same bytes, with an ordering g++ checks without false alarms.
  std::map<std::string, Record> records_;
  std::map<std::string, std::vector<KadPeer>> providers_;
  std::map<std::string, KadPeer> provided_;
};
}  // namespace platform::p2p::kad
