#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"
#include "platform/p2p/keys.hpp"

namespace platform::p2p {
/// A peer's identity: the multihash of its public key message (identity hash for Ed25519 keys,
/// sha2-256 accepted when read from the wire).
class PeerId {
 public:
  static PeerId from_public_key(const PublicKey& key);
  /// Reads a multihash: identity (≤ 64 bytes) or sha2-256 (32 bytes); Malformed otherwise.
  [[nodiscard]] static std::expected<PeerId, Error> from_bytes(ByteView multihash);
  /// Reads the base58btc text form ("12D3KooW…", "Qm…").
  [[nodiscard]] static std::expected<PeerId, Error> parse(std::string_view text);

  const Bytes& to_bytes() const { return multihash_; }
  std::string to_base58() const;
  /// The embedded key, for identity multihashes of an Ed25519 key.
  std::optional<PublicKey> public_key() const;

  friend bool operator==(const PeerId&, const PeerId&) = default;
  friend auto operator<=>(const PeerId& a, const PeerId& b) { return a.multihash_ <=> b.multihash_; }

 private:
  Bytes multihash_;
};

std::string to_string(const PeerId& peer);
}  // namespace platform::p2p

template <>
struct std::hash<platform::p2p::PeerId> {
  std::size_t operator()(const platform::p2p::PeerId& p) const noexcept {
    return std::hash<std::string_view>{}(platform::p2p::as_text(p.to_bytes()));
  }
};

template <>
struct fmt::formatter<platform::p2p::PeerId> : fmt::formatter<std::string_view> {
  auto format(const platform::p2p::PeerId& p, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(p.to_base58(), ctx);
  }
};
