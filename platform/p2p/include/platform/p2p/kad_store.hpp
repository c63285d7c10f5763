#pragma once

#include <chrono>
#include <functional>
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
  /// How long other peers' records and provider records are kept without a refresh.
  std::chrono::seconds record_ttl{std::chrono::hours(48)};
  std::chrono::seconds provider_ttl{std::chrono::hours(48)};
};

/// Records and provider records kept in memory. Other peers' entries expire unless refreshed; this
/// node's own provider records stay until removed.
class MemoryStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit MemoryStore(PeerId local, StoreLimits limits = {}, Clock clock = &std::chrono::steady_clock::now)
      : local_(std::move(local)), limits_(limits), clock_(std::move(clock)) {}

  /// Denied when the store (after dropping expired entries) or the value is too large.
  [[nodiscard]] Result<void> put(Record record);
  const Record* get(ByteView key) const;

  /// Adds or refreshes a provider of `key`; this node's own record counts against the provided-key
  /// limit, other peers' records against the per-key limit.
  [[nodiscard]] Result<void> add_provider(ByteView key, KadPeer provider);
  /// Unexpired providers of `key`, this node's own first when present.
  std::vector<KadPeer> providers(ByteView key) const;
  void remove_provider(ByteView key, const PeerId& provider);
  /// Keys this node provides.
  std::vector<Bytes> provided() const;

 private:
  using Time = std::chrono::steady_clock::time_point;
  struct HeldRecord {
    Record record;
    Time expires;
  };
  struct HeldProvider {
    KadPeer peer;
    Time expires;
  };
  void drop_expired();

  PeerId local_;
  StoreLimits limits_;
  Clock clock_;
  // Keys held as text: the same bytes, with an ordering g++ checks without false alarms.
  std::map<std::string, HeldRecord> records_;
  std::map<std::string, std::vector<HeldProvider>> providers_;
  std::map<std::string, KadPeer> provided_;
};
}  // namespace platform::p2p::kad
