/*
 * Pins down how Ed25519 keys and peer ids are encoded, used for signing and read back. Fixed seeds
 * give repeatable keys; a public key goes to its protobuf form, which a peer id wraps and prints
 * as base58, and the results are decoded again and compared. Altered inputs then have to be
 * refused, some with a given error kind.
 */
#include <gtest/gtest.h>

#include "platform/p2p/keys.hpp"
#include "platform/p2p/peer_id.hpp"

namespace {
using namespace platform::p2p;

std::array<std::uint8_t, 32> seed_of(std::uint8_t b) {
  std::array<std::uint8_t, 32> s{};
  s.fill(b);
  return s;
}

TEST(PublicKey, encodes_deterministically_and_decodes_only_ed25519) {
  const auto key = Keypair::from_seed(seed_of(7)).public_key();
  const Bytes pb = key.to_protobuf();
  ASSERT_EQ(pb.size(), 36u);
  // Field 1 (0x08) holds key type 1 and field 2 (0x12) announces 0x20 = 32 key bytes, so 4 + 32
  // gives the 36 above.
  EXPECT_EQ(Bytes(pb.begin(), pb.begin() + 4), (Bytes{0x08, 0x01, 0x12, 0x20}));
  EXPECT_EQ(PublicKey::from_protobuf(pb)->bytes, key.bytes);

  Bytes rsa = pb;
  rsa[1] = 0x00;
  EXPECT_EQ(PublicKey::from_protobuf(rsa).error().kind, ErrorKind::Unsupported);
  // Valid protobuf, but the key field carries one byte instead of 32.
  Bytes shortened{0x08, 0x01, 0x12, 0x01, 0xaa};
  EXPECT_EQ(PublicKey::from_protobuf(shortened).error().kind, ErrorKind::Malformed);
}

TEST(PublicKey, verification_is_strict_about_small_order_keys) {
  const auto pair = Keypair::from_seed(seed_of(1));
  const Bytes msg{1, 2, 3};
  const auto sig = pair.sign(msg);
  EXPECT_TRUE(pair.public_key().verify(msg, sig));
  EXPECT_FALSE(pair.public_key().verify(Bytes{1, 2, 4}, sig));
  // The identity point as key with R = identity and S = 0 would pass a cofactorless check for
  // every message.
  PublicKey weak;
  weak.bytes[0] = 1;
  std::array<std::uint8_t, 64> forged{};
  forged[0] = 1;
  EXPECT_FALSE(weak.verify(msg, forged));
  EXPECT_FALSE(weak.verify(Bytes{9}, forged));
}

TEST(PeerId, ed25519_ids_use_the_identity_hash_and_read_back_from_text) {
  const auto key = Keypair::from_seed(seed_of(3)).public_key();
  const auto peer = PeerId::from_public_key(key);
  // Two bytes of multihash header, code 0x00 and length 0x24 = 36, precede the 36-byte protobuf
  // key.
  ASSERT_EQ(peer.to_bytes().size(), 38u);
  EXPECT_EQ(peer.to_bytes()[0], 0x00);
  EXPECT_EQ(peer.to_bytes()[1], 0x24);
  const auto text = peer.to_base58();
  EXPECT_EQ(text.substr(0, 8), "12D3KooW");
  const auto back = PeerId::parse(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, peer);
  EXPECT_EQ(back->public_key()->bytes, key.bytes);
}

TEST(PeerId, parses_sha256_ids_and_rejects_bad_multihashes) {
  const auto legacy = PeerId::parse("QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N");
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->to_bytes()[0], 0x12);
  // This id holds only a SHA-256 digest, from which no key can be recovered.
  EXPECT_FALSE(legacy->public_key().has_value());
  const struct { std::string_view name; Bytes bytes; } cases[] = {
      {"empty", {}},
      {"length mismatch", {0x00, 0x05, 1, 2}},
      {"sha256 short", {0x12, 0x02, 1, 2}},
      {"unknown hash", {0x13, 0x01, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(PeerId::from_bytes(c.bytes).has_value());
  }
  // The digit 0 is not in the base58 alphabet.
  EXPECT_FALSE(PeerId::parse("12D3KooW0000").has_value());
}

TEST(Keypair, seeds_give_stable_keys_and_random_keys_differ) {
  EXPECT_EQ(Keypair::from_seed(seed_of(5)).public_key(), Keypair::from_seed(seed_of(5)).public_key());
  EXPECT_NE(Keypair::generate().public_key(), Keypair::generate().public_key());
}
}  // namespace
