/*
 * Wraps libsodium's Ed25519 keys: creating them, signing, verifying, and the protobuf form of a
 * public key. generate draws a random seed and passes it to from_seed, so both ways of making a
 * key share one derivation. Functions that may be the first to use the library call ensure_sodium
 * beforehand.
 */
#include "platform/p2p/keys.hpp"

#include <mutex>

#include <sodium.h>

#include "platform/diag/fatal.hpp"
#include "platform/p2p/protobuf.hpp"

namespace platform::p2p {
void ensure_sodium() {
  // call_once makes concurrent first callers wait until initialisation is done. sodium_init
  // returns 1 when the library was already set up, so just a negative result is fatal.
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) platform::diag::fatal("libsodium init");
  });
}

void random_bytes(std::span<std::uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

Bytes PublicKey::to_protobuf() const {
  protobuf::Writer w;
  w.varint(1, 1);
  w.bytes(2, bytes);
  return w.take();
}

std::expected<PublicKey, Error> PublicKey::from_protobuf(ByteView message) {
  protobuf::Reader reader(message);
  std::optional<std::uint64_t> type;
  // A view into the input message, which is why the bytes are copied into the key before
  // returning.
  std::optional<ByteView> data;
  for (;;) {
    auto field = reader.next();
    if (!field) return std::unexpected(field.error());
    // An empty field without an error marks the end of the message. If a field repeats, its last
    // value counts.
    if (!*field) break;
    const auto& f = **field;
    if (f.number == 1) {
      if (auto ok = protobuf::expect(f, protobuf::WireType::Varint); !ok) return std::unexpected(ok.error());
      type = f.value;
    } else if (f.number == 2) {
      if (auto ok = protobuf::expect(f, protobuf::WireType::Length); !ok) return std::unexpected(ok.error());
      data = f.bytes;
    }
  }
  if (!type || !data) return std::unexpected(make_error(ErrorKind::Malformed, "public key without type or data"));
  if (*type != 1) return std::unexpected(make_error(ErrorKind::Unsupported, "key type " + std::to_string(*type)));
  // The length is checked before the copy because the destination is a fixed array; 31 or 33 bytes
  // are refused.
  if (data->size() != 32) return std::unexpected(make_error(ErrorKind::Malformed, "Ed25519 key of wrong length"));
  PublicKey key;
  std::copy(data->begin(), data->end(), key.bytes.begin());
  return key;
}

bool PublicKey::verify(ByteView message, ByteView signature) const {
  ensure_sodium();
  // libsodium takes no signature length and reads crypto_sign_BYTES bytes, so a shorter view would
  // be read past its end.
  if (signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), bytes.data()) == 0;
}

Keypair Keypair::generate() {
  std::array<std::uint8_t, 32> seed{};
  random_bytes(seed);
  auto pair = from_seed(seed);
  // Wipes the seed, from which the secret key can be rebuilt. Unlike a plain memset, the call
  // isn't optimised away.
  sodium_memzero(seed.data(), seed.size());
  return pair;
}

// Deterministic: the same seed gives the same key pair.
Keypair Keypair::from_seed(const std::array<std::uint8_t, 32>& seed) {
  ensure_sodium();
  Keypair pair;
  crypto_sign_seed_keypair(pair.public_.bytes.data(), pair.secret_.data(), seed.data());
  return pair;
}

std::array<std::uint8_t, 64> Keypair::sign(ByteView message) const {
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_.data());
  return sig;
}
}  // namespace platform::p2p
