#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>

#include "platform/p2p/bytes.hpp"
#include "platform/p2p/error.hpp"

struct evp_cipher_ctx_st;

namespace platform::p2p {
/// ChaCha20-Poly1305 with the 96-bit nonce, under one key set once: each message sets only its nonce.
class ChaChaPoly {
 public:
  static constexpr std::size_t kTagSize = 16;
  using Key = std::array<std::uint8_t, 32>;
  using Nonce = std::array<std::uint8_t, 12>;

  [[nodiscard]] static std::expected<ChaChaPoly, Error> create(const Key& key);

  /// Writes the ciphertext and its tag to the front of `out`, which has room for both and may start
  /// at `plaintext` itself; gives the bytes written.
  [[nodiscard]] std::expected<std::size_t, Error> seal(const Nonce& nonce, ByteView ad, ByteView plaintext,
                                                       std::span<std::uint8_t> out);
  /// The same for the plaintext that `parts` make up one after the other; `out` overlaps none of them.
  [[nodiscard]] std::expected<std::size_t, Error> seal(const Nonce& nonce, ByteView ad,
                                                       std::span<const ByteView> parts, std::span<std::uint8_t> out);
  /// Writes the plaintext to the front of `out`, which may start at `ciphertext` itself; a wrong tag
  /// is a Crypto error and leaves none of the plaintext in `out`.
  [[nodiscard]] std::expected<std::size_t, Error> open(const Nonce& nonce, ByteView ad, ByteView ciphertext,
                                                       std::span<std::uint8_t> out);

 private:
  struct ContextFree {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };
  using Context = std::unique_ptr<evp_cipher_ctx_st, ContextFree>;
  explicit ChaChaPoly(Context ctx) : ctx_(std::move(ctx)) {}

  Context ctx_;
};
}  // namespace platform::p2p
