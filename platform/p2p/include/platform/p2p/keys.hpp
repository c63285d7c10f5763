#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"

namespace platform::p2p {
/// Initialises libsodium once; aborts the process when it cannot.
void ensure_sodium();

/// Fills `out` from the operating system's random source; aborts on failure.
void random_bytes(std::span<std::uint8_t> out);

/// An Ed25519 public key, the only key type this stack accepts.
struct PublicKey {
  std::array<std::uint8_t, 32> bytes{};
  friend bool operator==(const PublicKey&, const PublicKey&) = default;

  /// The deterministic `PublicKey` message {1: Ed25519, 2: key}: 08 01 12 20 ‖ key.
  Bytes to_protobuf() const;
  /// Decodes a `PublicKey` message; Unsupported for any type but Ed25519, Malformed for a bad length.
  [[nodiscard]] static std::expected<PublicKey, Error> from_protobuf(ByteView message);
  /// Strict verification: rejects small-order keys and R values and non-canonical encodings.
  bool verify(ByteView message, ByteView signature) const;
};

/// An Ed25519 identity: the 32-byte seed and the derived key pair.
class Keypair {
 public:
  static Keypair generate();
  static Keypair from_seed(const std::array<std::uint8_t, 32>& seed);

  const PublicKey& public_key() const { return public_; }
  std::array<std::uint8_t, 64> sign(ByteView message) const;

 private:
  Keypair() = default;
  std::array<std::uint8_t, 64> secret_{};
  PublicKey public_;
};
}  // namespace platform::p2p
