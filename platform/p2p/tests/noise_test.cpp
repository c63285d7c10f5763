/*
 * Tests the encryption under a peer connection from the inside out. ChaChaPoly is compared with a
 * published vector and with libsodium, CipherState adds the message counter as nonce, Handshake
 * exchanges three messages and splits into two cipher states, and secure() runs that over a pipe,
 * checks the peer's signed identity and yields a channel. SecureChannel is then built directly
 * from known keys, so that frames can be cut or corrupted on the wire. Coroutines on a local
 * io_context do the I/O, and run_until stops once the awaited results are set.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/p2p/chacha_poly.hpp"
#include "platform/p2p/messages.hpp"
#include "platform/p2p/noise.hpp"
#include "platform/p2p/secure_channel.hpp"
#include "test_pipe.hpp"

namespace {
using namespace platform::p2p;
using p2p_test::make_pipe;
using p2p_test::run_until;

Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// The hex must decode to at most 32 bytes, since std::copy does not check the size of the array;
// the public key is derived from the secret.
noise::DhKeypair key_of(std::string_view secret_hex) {
  noise::Key secret{};
  const Bytes bytes = hex(secret_hex);
  std::copy(bytes.begin(), bytes.end(), secret.begin());
  return noise::DhKeypair::from_secret(secret);
}

// The Noise_XX_25519_ChaChaPoly_SHA256 case of the published cacophony test vectors: three
// handshake messages, then transport messages alternating from the responder.
TEST(NoiseHandshake, reproduces_the_published_xx_test_vector) {
  // Both sides get the same prologue. Noise hashes it into the handshake, so a difference would
  // show as the first encrypted part failing to open.
  const Bytes prologue = hex("4a6f686e2047616c74");
  // The last argument fixes the ephemeral key, which is otherwise random; without it the
  // ciphertexts could not be compared with the table.
  noise::Handshake initiator(true, key_of("e61ef9919cde45dd5f82166404bd08e38bceb5dfdfded0a34c8df7ed542214d1"), prologue,
                             key_of("893e28b9dc6ca8d611ab664754b8ceb7bac5117349a4439a6b0569da977c464a"));
  noise::Handshake responder(false, key_of("4a3acbfdb163dec651dfa3194dece676d437029c62a408b4c5ea9114246e4893"), prologue,
                             key_of("bbdb4cdbd309f1a1f2e1456967fe288cadd6f712d65dc7b7793d5e63da6b375b"));
  // The first message is the 32-byte ephemeral key followed by the payload in clear, as no key is
  // shared yet: its last 16 bytes equal the payload. The second has 32 bytes of ephemeral key, 48
  // of encrypted static key with tag, and 15 + 16 of payload with tag, 111 in all.
  const struct { std::string_view payload, ciphertext; } messages[] = {
      {"4c756477696720766f6e204d69736573",
       "ca35def5ae56cec33dc2036731ab14896bc4c75dbb07a61f879f8e3afa4c79444c756477696720766f6e204d69736573"},
      {"4d757272617920526f746862617264",
       "95ebc60d2b1fa672c1f46a8aa265ef51bfe38e7ccb39ec5be34069f14480884381cbad1f276e038c48378ffce2b65285e08d6b68aaa3"
       "629a5a8639392490e5b9bd5269c2f1e4f488ed8831161f19b7815528f8982ffe09be9b5c412f8a0db50f8814c7194e83f23dbd8d162c"
       "9326ad"},
      {"462e20412e20486179656b",
       "c7195ffacac1307ff99046f219750fc47693e23c3cb08b89c2af808b444850a80ae475b9df0f169ae80a89be0865b57f58c9fea0d4ec"
       "82a286427402f113e4b6ae769a1d95941d49b25030"},
      {"4361726c204d656e676572", "96763ed773f8e47bb3712f0e29b3060ffc956ffc146cee53d5e1df"},
      {"4a65616e2d426170746973746520536179", "3e40f15f6f3a46ae446b253bf8b1d9ffb6ed9b174d272328ff91a7e2e5c79c07f5"},
      {"457567656e2042f6686d20766f6e2042617765726b",
       "eb3f3515110702e047a6c9da4478b6ead94873c11c0f2d710ddb3f09fce024b3a58502ae3f"},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Messages 0 and 2 come from the initiator, 1 from the responder. Each must be read before the
    // next is written, since both sides keep a running hash and key.
    auto& writer = i % 2 == 0 ? initiator : responder;
    auto& reader = i % 2 == 0 ? responder : initiator;
    const auto sent = writer.write_message(hex(messages[i].payload));
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(*sent, hex(messages[i].ciphertext));
    const auto got = reader.read_message(*sent);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, hex(messages[i].payload));
  }
  const Bytes hash = hex("c8e5f64e846193be2a834104c2a009868d6c9f3bd3c186299888b488b2f1f58e");
  EXPECT_EQ(Bytes(initiator.handshake_hash().begin(), initiator.handshake_hash().end()), hash);
  EXPECT_EQ(Bytes(responder.handshake_hash().begin(), responder.handshake_hash().end()), hash);
  // Each side gets its sending state first, so i_send pairs with r_recv and r_send with i_recv.
  auto [i_send, i_recv] = initiator.split();
  auto [r_send, r_recv] = responder.split();
  for (int i = 3; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The index goes on from the handshake: 3 and 5 are the responder's, 4 the initiator's. The
    // two directions count separately, so 5 is the second message under r_send.
    auto& send = i % 2 == 0 ? i_send : r_send;
    auto& recv = i % 2 == 0 ? r_recv : i_recv;
    Bytes wire, back;
    ASSERT_TRUE(send.encrypt({}, hex(messages[i].payload), wire).has_value());
    EXPECT_EQ(wire, hex(messages[i].ciphertext));
    ASSERT_TRUE(recv.decrypt({}, wire, back).has_value());
    EXPECT_EQ(back, hex(messages[i].payload));
  }
}

TEST(NoiseHandshake, both_sides_agree_on_keys_and_learn_each_others_static_key) {
  const auto si = noise::DhKeypair::generate(), sr = noise::DhKeypair::generate();
  noise::Handshake i(true, si), r(false, sr);
  auto m1 = i.write_message(as_bytes("one"));
  ASSERT_TRUE(m1.has_value());
  EXPECT_EQ(as_text(*r.read_message(*m1)), "one");
  auto m2 = r.write_message(as_bytes("two"));
  EXPECT_EQ(as_text(*i.read_message(*m2)), "two");
  auto m3 = i.write_message(as_bytes("three"));
  EXPECT_EQ(as_text(*r.read_message(*m3)), "three");
  ASSERT_TRUE(i.finished() && r.finished());
  // The initiator learned the other static key from the second message and the responder from the
  // third; neither was given it beforehand.
  EXPECT_EQ(i.remote_static(), sr.public_key);
  EXPECT_EQ(r.remote_static(), si.public_key);
  EXPECT_EQ(i.handshake_hash(), r.handshake_hash());
  auto [i_send, i_recv] = i.split();
  auto [r_send, r_recv] = r.split();
  Bytes c, p;
  ASSERT_TRUE(i_send.encrypt({}, as_bytes("hola"), c).has_value());
  ASSERT_TRUE(r_recv.decrypt({}, c, p).has_value());
  EXPECT_EQ(as_text(p), "hola");
  // Out of order: the second frame does not decrypt under the first nonce.
  Bytes c1, c2, out;
  ASSERT_TRUE(r_send.encrypt({}, as_bytes("a"), c1).has_value());
  ASSERT_TRUE(r_send.encrypt({}, as_bytes("b"), c2).has_value());
  EXPECT_FALSE(i_recv.decrypt({}, c2, out).has_value());
}

TEST(NoiseHandshake, tampered_messages_and_low_order_points_fail) {
  const auto si = noise::DhKeypair::generate(), sr = noise::DhKeypair::generate();
  noise::Handshake i(true, si), r(false, sr);
  auto m1 = *i.write_message({});
  ASSERT_TRUE(r.read_message(m1).has_value());
  auto m2 = *r.write_message(as_bytes("payload"));
  m2[40] ^= 0x01;  // inside the encrypted static key
  auto bad = i.read_message(m2);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ErrorKind::Crypto);

  noise::Handshake r2(false, sr);
  Bytes zero_point(32, 0);
  // Reading the first message involves no Diffie-Hellman with the point, so it succeeds; that
  // takes place when the second message is written, and there the failure shows.
  ASSERT_TRUE(r2.read_message(zero_point).has_value());
  auto dh = r2.write_message({});
  ASSERT_FALSE(dh.has_value());
  EXPECT_EQ(dh.error().kind, ErrorKind::Crypto);

  noise::Handshake r3(false, sr);
  // Ten bytes are fewer than the 32 of the ephemeral key, so this is an error of form and not of
  // cryptography.
  EXPECT_EQ(r3.read_message(Bytes(10, 1)).error().kind, ErrorKind::Malformed);
}

// Decodes to a fixed size: fewer bytes leave zeros at the end, more than N would be written past
// the array, so the hex must fit.
template <std::size_t N>
std::array<std::uint8_t, N> array_of(std::string_view h) {
  std::array<std::uint8_t, N> out{};
  const Bytes bytes = hex(h);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// The AEAD example of RFC 8439, section 2.8.2.
struct AeadVector {
  ChaChaPoly::Key key = array_of<32>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  ChaChaPoly::Nonce nonce = array_of<12>("070000004041424344454647");
  Bytes ad = hex("50515253c0c1c2c3c4c5c6c7");
  static constexpr std::string_view kText =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
      "be it.";
  Bytes plaintext{kText.begin(), kText.end()};
  Bytes sealed = hex(
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e06"
      "0b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d2"
      "6586cec64b6116"
      "1ae10b594f09e26a7e902ecbd0600691");
};

TEST(ChaChaPoly, seals_and_opens_the_published_vector_in_place) {
  const AeadVector v;
  auto aead = ChaChaPoly::create(v.key);
  ASSERT_TRUE(aead.has_value());
  // seal reads from the front of the buffer it writes to, and the tag needs 16 bytes more than the
  // text. open then leaves the plaintext in front with the tag's room behind, so only the opened
  // length is compared.
  Bytes buffer = v.plaintext;
  buffer.resize(v.plaintext.size() + ChaChaPoly::kTagSize);
  auto sealed = aead->seal(v.nonce, v.ad, ByteView(buffer).first(v.plaintext.size()), buffer);
  ASSERT_EQ(sealed, v.sealed.size());
  EXPECT_EQ(buffer, v.sealed);
  auto opened = aead->open(v.nonce, v.ad, buffer, buffer);
  ASSERT_EQ(opened, v.plaintext.size());
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*opened)), v.plaintext);
}

TEST(ChaChaPoly, a_flipped_bit_anywhere_fails_and_leaves_no_plaintext) {
  const AeadVector v;
  auto aead = ChaChaPoly::create(v.key);
  ASSERT_TRUE(aead.has_value());
  const struct {
    const char* name;
    bool in_ad;
    std::size_t at;
  } cases[] = {
      {"first ciphertext byte", false, 0},
      {"last ciphertext byte", false, v.plaintext.size() - 1},
      {"tag", false, v.sealed.size() - 1},
      {"associated data", true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes sealed = v.sealed, ad = v.ad;
    (c.in_ad ? ad : sealed)[c.at] ^= 0x10;
    // Filled with 0xee, so that zeros afterwards can only have been written by open: a failed call
    // must wipe its output, not just report the error.
    Bytes out(sealed.size(), 0xee);
    auto opened = aead->open(v.nonce, ad, sealed, out);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, ErrorKind::Crypto);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(v.plaintext.size())),
              Bytes(v.plaintext.size(), 0));
    // The context is ready for the next message after a failure.
    Bytes good = v.sealed;
    EXPECT_EQ(aead->open(v.nonce, v.ad, good, good), v.plaintext.size());
  }
  // Fifteen bytes cannot even hold the 16-byte tag.
  Bytes out(15);
  EXPECT_EQ(aead->open(v.nonce, v.ad, ByteView(v.sealed).first(15), out).error().kind, ErrorKind::Crypto);
}

// An independent result to compare with: the ciphertext with the tag behind it. sodium_init() has
// to run first, as the calling tests do. The null argument is a secret nonce, which this cipher
// does not use.
Bytes libsodium_seal(const ChaChaPoly::Key& key, const ChaChaPoly::Nonce& nonce, ByteView ad, ByteView plaintext) {
  Bytes out(plaintext.size() + crypto_aead_chacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(), ad.data(),
                                            ad.size(), nullptr, nonce.data(), key.data());
  out.resize(written);
  return out;
}

// Wraps modulo 256: with seed 7, index 9 gives 279 + 7 = 286, stored as 30. Different seeds give
// different bytes at every index.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return out;
}

TEST(ChaChaPoly, agrees_with_libsodium_for_every_size_and_nonce) {
  ASSERT_GE(sodium_init(), 0);
  const auto key = array_of<32>("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
  const ChaChaPoly::Nonce nonces[] = {
      array_of<12>("000000000000000000000000"), array_of<12>("000000000100000000000000"),
      array_of<12>("00000000ffffffff01000000"), array_of<12>("ffffffffffffffffffffffff"),
      array_of<12>("000000000102030405060708")};
  auto aead = ChaChaPoly::create(key);
  ASSERT_TRUE(aead.has_value());
  // Nothing at all, sizes around the 16-byte tag block, one whole 64-byte cipher block, and a
  // large one that is a multiple of neither.
  for (const std::size_t size : {0uz, 1uz, 15uz, 16uz, 17uz, 64uz, 65535uz}) {
    for (std::size_t i = 0; i < std::size(nonces); ++i) {
      const auto& nonce = nonces[i];
      for (const std::size_t ad_size : {0uz, 32uz}) {
        SCOPED_TRACE(::testing::Message() << size << " bytes, nonce " << i << ", " << ad_size << " bytes of ad");
        const Bytes plaintext = pattern(size, nonce[11]), ad = pattern(ad_size, 7);
        const Bytes expected = libsodium_seal(key, nonce, ad, plaintext);
        Bytes ours(size + ChaChaPoly::kTagSize);
        ASSERT_EQ(aead->seal(nonce, ad, plaintext, ours), expected.size());
        EXPECT_EQ(ours, expected);
        // In parts cut off the cipher's block and tag boundaries, one of them empty: the same message.
        const ByteView whole(plaintext);
        // For 17 bytes the cuts are 5 and 14, giving parts of 5, 9, 0 and 3. size / 3 + size / 5
        // never exceeds size, so cut1 <= cut2 and the middle length cannot wrap; for size 0 all
        // four are empty.
        const std::size_t cut1 = size / 3, cut2 = size - size / 5;
        const ByteView parts[] = {whole.first(cut1), whole.subspan(cut1, cut2 - cut1), {}, whole.subspan(cut2)};
        Bytes joined(size + ChaChaPoly::kTagSize);
        ASSERT_EQ(aead->seal(nonce, ad, parts, joined), expected.size());
        EXPECT_EQ(joined, expected);
        Bytes back(expected.size());
        ASSERT_EQ(aead->open(nonce, ad, expected, back), size);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(size)), plaintext);
      }
    }
  }
}

TEST(NoiseCipher, nonces_are_four_zero_bytes_then_the_little_endian_counter) {
  // Past 256 messages the counter's second byte is in use too; the handshake's hash as associated data.
  ASSERT_GE(sodium_init(), 0);
  const auto key = array_of<32>("4a3acbfdb163dec651dfa3194dece676d437029c62a408b4c5ea9114246e4893");
  const Bytes ad = pattern(32, 3);
  noise::CipherState seal(key), open(key);
  // Both states count for themselves, from 0 and one per call, so the loop index is the nonce. For
  // n = 256 byte 4 is 0 and byte 5 is 1. Lengths run from 0 to 69, across the 64-byte block.
  for (std::uint64_t n = 0; n < 300; ++n) {
    const Bytes plaintext = pattern(n % 70, static_cast<std::uint8_t>(n));
    ChaChaPoly::Nonce nonce{};
    for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    Bytes sealed, opened;
    ASSERT_TRUE(seal.encrypt(ad, plaintext, sealed).has_value());
    ASSERT_EQ(sealed, libsodium_seal(key, nonce, ad, plaintext)) << "message " << n;
    ASSERT_TRUE(open.decrypt(ad, sealed, opened).has_value());
    ASSERT_EQ(opened, plaintext);
  }
}

// An optional still empty means that this side had not finished when the run stopped.
struct SecureOutcome {
  std::optional<Result<Secured>> dialer, listener;
};

// Runs one handshake with a as initiator and b as responder, each told which peer to expect, or
// nullopt for no expectation.
SecureOutcome run_secure(const Keypair& a, const Keypair& b, std::optional<PeerId> expected,
                         std::optional<PeerId> listener_expects = std::nullopt) {
  asio::io_context io;
  auto [x, y] = make_pipe();
  SecureOutcome out;
  asio::co_spawn(io, [&, x = std::move(x)]() mutable -> asio::awaitable<void> { out.dialer = co_await secure(std::move(x), a, true, expected); }, asio::detached);
  asio::co_spawn(io, [&, y = std::move(y)]() mutable -> asio::awaitable<void> { out.listener = co_await secure(std::move(y), b, false, listener_expects); }, asio::detached);
  // A dialer that fails may leave the listener waiting for a third message, so its failure ends
  // the run too. The result of run_until is dropped; callers assert on the optional they need.
  run_until(io, [&] { return out.listener.has_value() || (out.dialer.has_value() && !out.dialer->has_value()); });
  return out;
}

TEST(SecureChannel, authenticates_both_identities_and_carries_large_writes) {
  const auto a = Keypair::generate(), b = Keypair::generate();
  asio::io_context io;
  auto [x, y] = make_pipe();
  std::optional<Result<Secured>> sa, sb;
  // A Noise message holds at most 65535 bytes with its tag, so this takes at least four frames,
  // and the channel has to split and rejoin it.
  Bytes big(200000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  Bytes got(big.size());
  bool read_done = false;
  asio::co_spawn(io, [&, x = std::move(x)]() mutable -> asio::awaitable<void> {
    sa = co_await secure(std::move(x), a, true, PeerId::from_public_key(b.public_key()));
    if (*sa) (void)co_await (*sa)->channel->write_all(big);
  }, asio::detached);
  asio::co_spawn(io, [&, y = std::move(y)]() mutable -> asio::awaitable<void> {
    sb = co_await secure(std::move(y), b, false, std::nullopt);
    if (*sb) read_done = (co_await (*sb)->channel->read_exact(got)).has_value();
  }, asio::detached);
  // read_done implies that sa is set as well, since the bytes read were written after the dialer's
  // handshake; that allows the dereferences below.
  ASSERT_TRUE(run_until(io, [&] { return read_done; }));
  EXPECT_EQ((*sa)->remote, PeerId::from_public_key(b.public_key()));
  EXPECT_EQ((*sb)->remote, PeerId::from_public_key(a.public_key()));
  EXPECT_EQ(got, big);
}

TEST(SecureChannel, a_different_peer_than_dialled_is_refused) {
  const auto a = Keypair::generate(), b = Keypair::generate(), c = Keypair::generate();
  auto out = run_secure(a, b, PeerId::from_public_key(c.public_key()));
  ASSERT_TRUE(out.dialer.has_value());
  ASSERT_FALSE(out.dialer->has_value());
  EXPECT_EQ(out.dialer->error().kind, ErrorKind::PeerMismatch);

  // The responding side of a dial it made itself checks the peer too.
  auto answered = run_secure(a, b, std::nullopt, PeerId::from_public_key(c.public_key()));
  ASSERT_TRUE(answered.listener.has_value());
  ASSERT_FALSE(answered.listener->has_value());
  EXPECT_EQ(answered.listener->error().kind, ErrorKind::PeerMismatch);
}

TEST(SecureChannel, a_payload_signed_over_another_static_key_is_refused) {
  // The responder signs a different static key than the one it uses.
  const auto b = Keypair::generate();
  asio::io_context io;
  auto [x, y] = make_pipe();
  std::optional<Result<Secured>> sa;
  asio::co_spawn(io, [&, x = std::move(x)]() mutable -> asio::awaitable<void> { sa = co_await secure(std::move(x), Keypair::generate(), true, std::nullopt); }, asio::detached);
  asio::co_spawn(io, [&, y = std::move(y)]() mutable -> asio::awaitable<void> {
    // Plays the responder by hand up to the second message, to choose which static key gets
    // signed.
    noise::Handshake hs(false, noise::DhKeypair::generate());
    auto m1 = co_await read_noise_frame(*y);
    (void)hs.read_message(*m1);
    const auto other = noise::DhKeypair::generate();
    Bytes to_sign(kNoiseSignaturePrefix.begin(), kNoiseSignaturePrefix.end());
    append(to_sign, other.public_key);
    const auto sig = b.sign(to_sign);
    // The signature is b's own and holds for what it signed; it fails because the dialer checks it
    // against the static key used in this handshake.
    auto m2 = *hs.write_message(encode(NoisePayload{b.public_key().to_protobuf(), Bytes(sig.begin(), sig.end()), {}}));
    Bytes frame{static_cast<std::uint8_t>(m2.size() >> 8), static_cast<std::uint8_t>(m2.size())};
    append(frame, m2);
    (void)co_await y->write_all(frame);
    (void)co_await read_noise_frame(*y);
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return sa.has_value(); }));
  ASSERT_FALSE(sa->has_value());
  EXPECT_EQ(sa->error().kind, ErrorKind::Crypto);
}

// Transport frames sealed with `key`, each with its 2-byte length, as a peer puts them on the wire.
Bytes sealed_frames(const noise::Key& key, const std::vector<Bytes>& plaintexts) {
  // Counts from nonce 0, so the reader needs a fresh state with the same key, and the frames open
  // only in this order.
  noise::CipherState seal(key);
  Bytes wire;
  for (const auto& p : plaintexts) {
    Bytes sealed;
    EXPECT_TRUE(seal.encrypt({}, p, sealed).has_value());
    // The length counts the tag: 1000 bytes of plaintext give 1016 = 0x03f8, sent as 03 f8.
    wire.push_back(static_cast<std::uint8_t>(sealed.size() >> 8));
    wire.push_back(static_cast<std::uint8_t>(sealed.size()));
    append(wire, sealed);
  }
  return wire;
}

TEST(SecureChannel, frames_cut_anywhere_by_the_connection_are_read_whole_and_in_order) {
  // Frames of many sizes, more than one read holds, arriving in pieces that cut length prefixes and
  // bodies anywhere; the reader takes small reads.
  noise::Key key{};
  key.fill(3);
  std::vector<Bytes> plaintexts;
  Bytes expected;
  for (std::size_t i = 0; i < 40; ++i) {
    Bytes p((i * 7919) % noise::kMaxPlaintext + 1);
    for (std::size_t j = 0; j < p.size(); ++j) p[j] = static_cast<std::uint8_t>(i * 31 + j);
    append(expected, p);
    plaintexts.push_back(std::move(p));
  }
  const Bytes wire = sealed_frames(key, plaintexts);
  asio::io_context io;
  auto [x, y] = make_pipe();
  SecureChannel reader(std::move(y), noise::CipherState(key), noise::CipherState(key));
  Bytes got;
  bool done = false;
  asio::co_spawn(io, [&, x = x.get()]() -> asio::awaitable<void> {
    // The first two pieces carry the first frame's length prefix one byte at a time; the large
    // ones can span several frames or end inside one.
    const std::size_t pieces[] = {1, 1, 3, 65536, 7, 200003, 2, 65539, 999};
    std::size_t at = 0;
    for (std::size_t i = 0; at < wire.size(); ++i) {
      const std::size_t n = std::min(pieces[i % std::size(pieces)], wire.size() - at);
      (void)co_await x->write_all(ByteView(wire).subspan(at, n));
      at += n;
      // Yields so that the reader can run between pieces; otherwise they could pile up in the pipe
      // and be read together.
      co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
  }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    std::array<std::uint8_t, 999> buf{};
    while (got.size() < expected.size()) {
      auto n = co_await reader.read_some(buf);
      // done is set after a failed read as well, and the comparison at the end then finds got too
      // short.
      if (!n) break;
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    done = true;
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return done; }));
  EXPECT_TRUE(got == expected);
}

TEST(SecureChannel, parts_written_together_arrive_as_one_stream_whatever_their_sizes) {
  // Empty parts, parts smaller than a frame's length prefix, and parts on both sides of a frame's
  // end and of a write's end.
  const std::size_t sizes[] = {0, 1, 12, 65524, 12, 3, noise::kMaxPlaintext - 16, 0, 300000, 7, 0};
  std::vector<Bytes> parts;
  Bytes expected;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    parts.push_back(pattern(sizes[i], static_cast<std::uint8_t>(i)));
    append(expected, parts.back());
  }
  // Views into parts, made once the vector is complete and used until the write ends, so parts
  // must not change from here on.
  const std::vector<ByteView> views(parts.begin(), parts.end());
  noise::Key key{};
  key.fill(5);
  asio::io_context io;
  auto [x, y] = make_pipe();
  SecureChannel writer(std::move(x), noise::CipherState(key), noise::CipherState(key));
  SecureChannel reader(std::move(y), noise::CipherState(key), noise::CipherState(key));
  Bytes got(expected.size());
  std::optional<Result<void>> wrote, read;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { wrote = co_await writer.write_parts(views); }, asio::detached);
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { read = co_await reader.read_exact(got); }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return wrote && read; }));
  EXPECT_TRUE(wrote->has_value());
  EXPECT_TRUE(read->has_value());
  EXPECT_TRUE(got == expected);
}

TEST(SecureChannel, a_frame_that_does_not_open_fails_that_read_and_every_later_one) {
  noise::Key key{};
  key.fill(7);
  std::vector<Bytes> plaintexts;
  for (int f = 0; f < 5; ++f) plaintexts.emplace_back(1000, static_cast<std::uint8_t>(f));
  Bytes wire = sealed_frames(key, plaintexts);
  // Frames take 2 + 1000 + 16 = 1018 bytes, so the fourth starts at 3054 and this hits offset
  // 3064, eight bytes into its ciphertext.
  wire[3 * (2 + 1000 + noise::kTagSize) + 10] ^= 1;  // inside the fourth frame
  asio::io_context io;
  auto [x, y] = make_pipe();
  SecureChannel reader(std::move(y), noise::CipherState(key), noise::CipherState(key));
  Bytes first(3000);
  std::optional<Result<void>> before;
  std::optional<Result<std::size_t>> forged, after;
  asio::co_spawn(io, [&, x = x.get()]() -> asio::awaitable<void> {
    (void)co_await x->write_all(wire);
    before = co_await reader.read_exact(first);
    Bytes rest(5000);
    forged = co_await reader.read_some(rest);
    // The fifth frame is intact, yet this read must fail too: after one bad frame the channel
    // gives out nothing more.
    after = co_await reader.read_some(rest);
  }, asio::detached);
  ASSERT_TRUE(run_until(io, [&] { return after.has_value(); }));
  ASSERT_TRUE(before->has_value());
  EXPECT_EQ(first, [] {
    Bytes b;
    for (int f = 0; f < 3; ++f) append(b, Bytes(1000, static_cast<std::uint8_t>(f)));
    return b;
  }());
  for (const auto* r : {&*forged, &*after}) {
    ASSERT_FALSE(r->has_value());
    EXPECT_EQ(r->error().kind, ErrorKind::Crypto);
  }
}
}  // namespace
