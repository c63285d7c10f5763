#include "platform/p2p/chacha_poly.hpp"

#include <climits>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

// libcrypto's ChaCha20-Poly1305 is about twice as fast as libsodium's here, and the transport's
// throughput rests on it; every other primitive of the stack stays with libsodium.
namespace platform::p2p {
namespace {
// The first queued libcrypto reason; the thread's queue is emptied for the next call.
Error failure(std::string_view what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return make_error(ErrorKind::Crypto, std::string(what));
  char reason[256];
  ERR_error_string_n(code, reason, sizeof reason);
  return make_error(ErrorKind::Crypto, fmt::format("{}: {}", what, reason));
}

// libcrypto takes int lengths.
bool fits(ByteView ad, std::size_t text) { return ad.size() <= INT_MAX && text <= INT_MAX - ChaChaPoly::kTagSize; }

bool add_ad(EVP_CIPHER_CTX* ctx, ByteView ad) {
  int len = 0;
  return ad.empty() || EVP_CipherUpdate(ctx, nullptr, &len, ad.data(), static_cast<int>(ad.size())) == 1;
}

bool add_text(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
  int len = 0;
  return in.empty() || EVP_CipherUpdate(ctx, out, &len, in.data(), static_cast<int>(in.size())) == 1;
}
}  // namespace

void ChaChaPoly::ContextFree::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

std::expected<ChaChaPoly, Error> ChaChaPoly::create(const Key& key) {
  Context ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::unexpected(failure("no cipher context"));
  if (EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nullptr, 1) != 1)
    return std::unexpected(failure("cipher key not set"));
  return ChaChaPoly(std::move(ctx));
}

std::expected<std::size_t, Error> ChaChaPoly::seal(const Nonce& nonce, ByteView ad, ByteView plaintext,
                                                   std::span<std::uint8_t> out) {
  return seal(nonce, ad, std::span(&plaintext, 1), out);
}

std::expected<std::size_t, Error> ChaChaPoly::seal(const Nonce& nonce, ByteView ad, std::span<const ByteView> parts,
                                                   std::span<std::uint8_t> out) {
  std::size_t size = 0;
  for (const ByteView part : parts) size += part.size();
  if (!fits(ad, size)) return std::unexpected(make_error(ErrorKind::Crypto, "message too long to seal"));
  std::uint8_t* const tag = out.data() + size;
  if (EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr, nonce.data(), 1) != 1 || !add_ad(ctx_.get(), ad))
    return std::unexpected(failure("sealing failed"));
  // The cipher keeps its place between updates: each part follows the one before.
  std::size_t at = 0;
  for (const ByteView part : parts) {
    if (!add_text(ctx_.get(), part, out.data() + at)) return std::unexpected(failure("sealing failed"));
    at += part.size();
  }
  int len = 0;
  if (EVP_CipherFinal_ex(ctx_.get(), tag, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return std::unexpected(failure("sealing failed"));
  }
  return size + kTagSize;
}

std::expected<std::size_t, Error> ChaChaPoly::open(const Nonce& nonce, ByteView ad, ByteView ciphertext,
                                                   std::span<std::uint8_t> out) {
  if (ciphertext.size() < kTagSize)
    return std::unexpected(make_error(ErrorKind::Crypto, "ciphertext shorter than its tag"));
  const ByteView body = ciphertext.first(ciphertext.size() - kTagSize);
  if (!fits(ad, body.size())) return std::unexpected(make_error(ErrorKind::Crypto, "message too long to open"));
  // libcrypto takes the tag through a mutable pointer.
  std::uint8_t tag[kTagSize];
  std::memcpy(tag, ciphertext.data() + body.size(), kTagSize);
  if (EVP_CipherInit_ex(ctx_.get(), nullptr, nullptr, nullptr, nonce.data(), 0) != 1 || !add_ad(ctx_.get(), ad) ||
      !add_text(ctx_.get(), body, out.data()) ||
      EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag) != 1) {
    return std::unexpected(failure("opening failed"));
  }
  int len = 0;
  if (EVP_CipherFinal_ex(ctx_.get(), out.data() + body.size(), &len) != 1) {
    // The plaintext is written before the tag is checked: none of a forgery is kept.
    OPENSSL_cleanse(out.data(), body.size());
    ERR_clear_error();
    return std::unexpected(make_error(ErrorKind::Crypto, "authentication tag mismatch"));
  }
  return body.size();
}
}  // namespace platform::p2p
