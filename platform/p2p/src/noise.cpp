/*
 * Runs a three-message handshake that authenticates both sides by their static keys and ends in
 * two CipherStates, one for each direction. Handshake keeps a running hash h_ and a chaining key
 * ck_: what is sent or received goes into h_, and each Diffie-Hellman result goes into ck_ and
 * yields a new cipher key. Each encrypted part uses h_ as associated data, so both sides must have
 * seen the same bytes in the same order or decryption fails. write_message() and read_message()
 * take turns, counted by step_, and split() comes after the third. CipherState numbers its
 * messages with a counter that is not sent, so messages must be opened in the order they were
 * sealed.
 */
#include "platform/p2p/noise.hpp"

#include <cstring>

#include <sodium.h>

#include "platform/p2p/keys.hpp"

namespace platform::p2p::noise {
namespace {
Error crypto(std::string what) { return make_error(ErrorKind::Crypto, std::move(what)); }

// Lays the counter out as four zero bytes and then eight bytes in little-endian order. For n = 258
// (0x0102), out[4] is 2, out[5] is 1 and the rest stay 0.
ChaChaPoly::Nonce nonce_bytes(std::uint64_t n) {
  ChaChaPoly::Nonce out{};
  for (std::size_t i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return out;
}

// Authenticates a followed by b as one message, which lets hkdf2() append its counter byte without
// building a joined buffer. With b left empty the second update adds nothing.
Key hmac(const Key& key, ByteView a, ByteView b = {}) {
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, a.data(), a.size());
  crypto_auth_hmacsha256_update(&st, b.data(), b.size());
  Key out{};
  crypto_auth_hmacsha256_final(&st, out.data());
  return out;
}
}  // namespace

DhKeypair DhKeypair::generate() {
  Key secret{};
  random_bytes(secret);
  return from_secret(secret);
}

DhKeypair DhKeypair::from_secret(const Key& secret) {
  ensure_sodium();
  DhKeypair pair;
  pair.secret = secret;
  crypto_scalarmult_base(pair.public_key.data(), secret.data());
  return pair;
}

// Appends to out and keeps what is already there. With 32 bytes in out, a 32-byte plaintext and a
// key set, the sealed part starts at offset 32 and out grows by 32 + kTagSize. On failure out gets
// its old length back.
Result<void> CipherState::encrypt(ByteView ad, ByteView plaintext, Bytes& out) {
  const std::size_t at = out.size();
  out.resize(at + plaintext.size() + (has_key_ ? kTagSize : 0));
  auto written = encrypt_into(ad, plaintext, std::span(out).subspan(at));
  if (!written) {
    out.resize(at);
    return std::unexpected(written.error());
  }
  return {};
}

Result<void> CipherState::decrypt(ByteView ad, ByteView ciphertext, Bytes& out) {
  const std::size_t at = out.size();
  // The plaintext is never longer than the ciphertext, so this is room enough. The later resize
  // trims to what was written, or back to the old length after a failure.
  out.resize(at + ciphertext.size());
  auto written = decrypt_into(ad, ciphertext, std::span(out).subspan(at));
  out.resize(at + written.value_or(0));
  if (!written) return std::unexpected(written.error());
  return {};
}

// Builds the AEAD on first use and then wipes the raw key, so key_ must not be read again once
// aead_ is set. If creation fails the key stays, and a later call can try again.
Result<ChaChaPoly*> CipherState::aead() {
  if (!aead_) {
    auto made = ChaChaPoly::create(key_);
    if (!made) return std::unexpected(made.error());
    aead_.emplace(std::move(*made));
    sodium_memzero(key_.data(), key_.size());
  }
  return &*aead_;
}

Result<std::size_t> CipherState::encrypt_into(ByteView ad, ByteView plaintext, std::span<std::uint8_t> out) {
  // Without a key the data passes through unchanged and without a tag, and the nonce does not
  // move. Handshake relies on this for the payload sent before the first dh().
  if (!has_key_) {
    if (!plaintext.empty()) std::memcpy(out.data(), plaintext.data(), plaintext.size());
    return plaintext.size();
  }
  // The highest counter value is refused, not used, so the increment below cannot wrap to 0 and
  // repeat a nonce under the same key.
  if (nonce_ == UINT64_MAX) return std::unexpected(crypto("nonce exhausted"));
  auto aead = this->aead();
  if (!aead) return std::unexpected(aead.error());
  // The nonce is used up even when seal() fails, so one value is never handed to two seal calls.
  return (*aead)->seal(nonce_bytes(nonce_++), ad, plaintext, out);
}

// Same rules as the single-buffer form, but seals several pieces as one message, so the caller
// need not join them first. It draws on the same nonce counter.
Result<std::size_t> CipherState::encrypt_into(ByteView ad, std::span<const ByteView> parts,
                                              std::span<std::uint8_t> out) {
  if (!has_key_) {
    std::size_t at = 0;
    for (const ByteView part : parts) {
      if (!part.empty()) std::memcpy(out.data() + at, part.data(), part.size());
      at += part.size();
    }
    return at;
  }
  if (nonce_ == UINT64_MAX) return std::unexpected(crypto("nonce exhausted"));
  auto aead = this->aead();
  if (!aead) return std::unexpected(aead.error());
  return (*aead)->seal(nonce_bytes(nonce_++), ad, parts, out);
}

Result<std::size_t> CipherState::decrypt_into(ByteView ad, ByteView ciphertext, std::span<std::uint8_t> out) {
  if (!has_key_) {
    // memmove, unlike the memcpy on the encrypt side, also allows out to overlap the ciphertext,
    // as when decrypting in place.
    if (!ciphertext.empty()) std::memmove(out.data(), ciphertext.data(), ciphertext.size());
    return ciphertext.size();
  }
  if (nonce_ == UINT64_MAX) return std::unexpected(crypto("nonce exhausted"));
  auto aead = this->aead();
  if (!aead) return std::unexpected(aead.error());
  auto written = (*aead)->open(nonce_bytes(nonce_), ad, ciphertext, out);
  // Only a message that opens moves the counter. A corrupt one leaves it as it was, so the genuine
  // message with that number can still be opened.
  if (written) ++nonce_;
  return written;
}

// Derives two independent keys: a first HMAC condenses the input under the chaining key, then each
// output is an HMAC under that result. The second also covers out1, and the closing bytes 1 and 2
// keep the two apart.
std::pair<Key, Key> hkdf2(const Key& chaining_key, ByteView input) {
  const Key temp = hmac(chaining_key, input);
  const std::uint8_t one = 1;
  const Key out1 = hmac(temp, ByteView(&one, 1));
  const std::uint8_t two = 2;
  const Key out2 = hmac(temp, out1, ByteView(&two, 1));
  return {out1, out2};
}

// An ephemeral passed in makes the handshake repeatable; left out, a fresh one is generated. The
// protocol name fills h_ exactly, which the assert guards, so it needs no hashing first. Both
// sides must give the same prologue, or the first encrypted part will not open.
Handshake::Handshake(bool initiator, DhKeypair static_key, ByteView prologue, std::optional<DhKeypair> ephemeral)
    : initiator_(initiator), s_(static_key), e_(ephemeral ? *ephemeral : DhKeypair::generate()) {
  static_assert(kProtocolName.size() == 32);
  std::memcpy(h_.data(), kProtocolName.data(), 32);
  ck_ = h_;
  mix_hash(prologue);
}

void Handshake::mix_hash(ByteView data) {
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, h_.data(), h_.size());
  crypto_hash_sha256_update(&st, data.data(), data.size());
  crypto_hash_sha256_final(&st, h_.data());
}

// Replaces the chaining key and the whole cipher together, so what follows depends on every secret
// mixed in so far.
void Handshake::mix_key(ByteView input) {
  const auto [ck, k] = hkdf2(ck_, input);
  ck_ = ck;
  cipher_ = CipherState(k);
}

// A peer key of low order would force a shared value known beforehand. libsodium reports that with
// a nonzero result, and the handshake stops before ck_ changes.
Result<void> Handshake::dh(const Key& secret, const Key& pub) {
  Key shared{};
  if (crypto_scalarmult(shared.data(), secret.data(), pub.data()) != 0)
    return std::unexpected(crypto("Diffie-Hellman gave the all-zero value"));
  mix_key(shared);
  sodium_memzero(shared.data(), shared.size());
  return {};
}

Result<void> Handshake::encrypt_and_hash(ByteView plaintext, Bytes& out) {
  const std::size_t at = out.size();
  if (auto ok = cipher_.encrypt(h_, plaintext, out); !ok) return ok;
  // Hashes only the bytes just appended, as sent and not as plaintext, because those are what the
  // reader can hash in decrypt_and_hash(). It must follow the encryption, which uses the earlier
  // h_ as associated data.
  mix_hash(ByteView(out).subspan(at));
  return {};
}

Result<Bytes> Handshake::decrypt_and_hash(ByteView ciphertext) {
  Bytes plain;
  if (auto ok = cipher_.decrypt(h_, ciphertext, plain); !ok) return std::unexpected(ok.error());
  mix_hash(ciphertext);
  return plain;
}

Result<Bytes> Handshake::write_message(ByteView payload) {
  // The initiator writes steps 0 and 2, the responder step 1. For the initiator at step 1 this is
  // true != true, so it must read instead.
  const bool my_turn = (step_ == 1) != initiator_;
  if (step_ >= 3 || !my_turn) return std::unexpected(make_error(ErrorKind::Protocol, "not our handshake turn"));
  Bytes out;
  if (step_ == 0) {  // -> e
    append(out, e_.public_key);
    mix_hash(e_.public_key);
  } else if (step_ == 1) {  // <- e, ee, s, es
    append(out, e_.public_key);
    mix_hash(e_.public_key);
    // From here on a cipher key exists, so the static key that follows goes out encrypted.
    if (auto ok = dh(e_.secret, re_); !ok) return std::unexpected(ok.error());
    if (auto ok = encrypt_and_hash(s_.public_key, out); !ok) return std::unexpected(ok.error());
    // Our static secret with their ephemeral key; the reader reaches the same value from its
    // ephemeral secret and our static key. Both must mix it at this same point.
    if (auto ok = dh(s_.secret, re_); !ok) return std::unexpected(ok.error());
  } else {  // -> s, se
    if (auto ok = encrypt_and_hash(s_.public_key, out); !ok) return std::unexpected(ok.error());
    if (auto ok = dh(s_.secret, re_); !ok) return std::unexpected(ok.error());
  }
  if (auto ok = encrypt_and_hash(payload, out); !ok) return std::unexpected(ok.error());
  if (out.size() > kMaxMessage) return std::unexpected(make_error(ErrorKind::TooLarge, "handshake message too long"));
  // Counts only completed messages. A failure above may already have changed h_ or ck_, so a
  // failed handshake cannot be resumed by calling again; start a new one.
  ++step_;
  return out;
}

Result<Bytes> Handshake::read_message(ByteView message) {
  const bool their_turn = (step_ == 1) == initiator_;
  if (step_ >= 3 || !their_turn) return std::unexpected(make_error(ErrorKind::Protocol, "not the peer's handshake turn"));
  // Takes a plain key off the front and shrinks message, so what remains at the end is the
  // payload.
  auto take_key = [&](Key& key) -> bool {
    if (message.size() < key.size()) return false;
    std::memcpy(key.data(), message.data(), key.size());
    message = message.subspan(key.size());
    return true;
  };
  const auto short_msg = std::unexpected(make_error(ErrorKind::Malformed, "handshake message too short"));
  if (step_ == 0) {  // -> e
    if (!take_key(re_)) return short_msg;
    mix_hash(re_);
  } else if (step_ == 1) {  // <- e, ee, s, es
    if (!take_key(re_)) return short_msg;
    mix_hash(re_);
    if (auto ok = dh(e_.secret, re_); !ok) return std::unexpected(ok.error());
    // The encrypted static key is 32 bytes plus its tag. Checking first keeps first() and
    // subspan() within the message.
    if (message.size() < 32 + kTagSize) return short_msg;
    auto rs = decrypt_and_hash(message.first(32 + kTagSize));
    if (!rs) return std::unexpected(rs.error());
    std::memcpy(rs_.data(), rs->data(), 32);
    message = message.subspan(32 + kTagSize);
    if (auto ok = dh(e_.secret, rs_); !ok) return std::unexpected(ok.error());
  } else {  // -> s, se
    if (message.size() < 32 + kTagSize) return short_msg;
    auto rs = decrypt_and_hash(message.first(32 + kTagSize));
    if (!rs) return std::unexpected(rs.error());
    std::memcpy(rs_.data(), rs->data(), 32);
    message = message.subspan(32 + kTagSize);
    if (auto ok = dh(e_.secret, rs_); !ok) return std::unexpected(ok.error());
  }
  auto payload = decrypt_and_hash(message);
  if (!payload) return std::unexpected(payload.error());
  ++step_;
  return payload;
}

// Both sides derive the same two keys and swap their order, so the first state of one side matches
// the second of the other. Call it after the third message, when both hold the same final ck_.
std::pair<CipherState, CipherState> Handshake::split() const {
  const auto [k1, k2] = hkdf2(ck_, {});
  if (initiator_) return {CipherState(k1), CipherState(k2)};
  return {CipherState(k2), CipherState(k1)};
}
}  // namespace platform::p2p::noise
