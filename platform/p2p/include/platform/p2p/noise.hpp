#pragma once

#include <array>
#include <span>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/p2p/byte_stream.hpp"
#include "platform/p2p/chacha_poly.hpp"

namespace platform::p2p::noise {
inline constexpr std::string_view kProtocolName = "Noise_XX_25519_ChaChaPoly_SHA256";
inline constexpr std::size_t kMaxMessage = 65535;
inline constexpr std::size_t kTagSize = ChaChaPoly::kTagSize;
inline constexpr std::size_t kMaxPlaintext = kMaxMessage - kTagSize;

using Key = std::array<std::uint8_t, 32>;

struct DhKeypair {
  Key secret{};
  Key public_key{};
  static DhKeypair generate();
  static DhKeypair from_secret(const Key& secret);
};

/// ChaCha20-Poly1305 with the 64-bit little-endian counter nonce, keyed on its first message.
class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(const Key& key) : key_(key), has_key_(true) {}
  bool has_key() const { return has_key_; }
  /// Appends ciphertext and tag (or the plaintext while no key is set) to `out`.
  [[nodiscard]] Result<void> encrypt(ByteView ad, ByteView plaintext, Bytes& out);
  [[nodiscard]] Result<void> decrypt(ByteView ad, ByteView ciphertext, Bytes& out);
  /// The same into the front of `out`, which has room for the result; gives the bytes written.
  [[nodiscard]] Result<std::size_t> encrypt_into(ByteView ad, ByteView plaintext, std::span<std::uint8_t> out);
  /// Seals the plaintext that `parts` make up one after the other, into `out`, which overlaps none.
  [[nodiscard]] Result<std::size_t> encrypt_into(ByteView ad, std::span<const ByteView> parts,
                                                 std::span<std::uint8_t> out);
  [[nodiscard]] Result<std::size_t> decrypt_into(ByteView ad, ByteView ciphertext, std::span<std::uint8_t> out);

 private:
  [[nodiscard]] Result<ChaChaPoly*> aead();

  Key key_{};
  std::optional<ChaChaPoly> aead_;
  std::uint64_t nonce_ = 0;
  bool has_key_ = false;
};

/// The XX handshake of the Noise framework, without transport: three messages, then `split`.
class Handshake {
 public:
  /// `ephemeral` fixes the ephemeral key (test vectors); a random one is made otherwise.
  Handshake(bool initiator, DhKeypair static_key, ByteView prologue = {},
            std::optional<DhKeypair> ephemeral = std::nullopt);

  /// The next message of our turn, carrying `payload`.
  [[nodiscard]] Result<Bytes> write_message(ByteView payload);
  /// Reads the peer's message of its turn; gives its payload.
  [[nodiscard]] Result<Bytes> read_message(ByteView message);

  bool finished() const { return step_ == 3; }
  const Key& remote_static() const { return rs_; }
  const Key& handshake_hash() const { return h_; }
  /// The two transport ciphers: (ours for sending, ours for receiving).
  std::pair<CipherState, CipherState> split() const;

 private:
  void mix_hash(ByteView data);
  void mix_key(ByteView input);
  [[nodiscard]] Result<void> dh(const Key& secret, const Key& pub);
  [[nodiscard]] Result<void> encrypt_and_hash(ByteView plaintext, Bytes& out);
  [[nodiscard]] Result<Bytes> decrypt_and_hash(ByteView ciphertext);

  bool initiator_;
  int step_ = 0;
  DhKeypair s_;
  DhKeypair e_;
  Key re_{};
  Key rs_{};
  Key ck_{};
  Key h_{};
  CipherState cipher_;
};

/// HKDF over HMAC-SHA256 with two outputs.
std::pair<Key, Key> hkdf2(const Key& chaining_key, ByteView input);
}  // namespace platform::p2p::noise
