/*
 * Checks the varint, protobuf and base58 codecs against fixed bytes written in hex, so a format
 * change shows up even when encoder and decoder still agree with each other. The identify message
 * and the signed envelope build on such encodings and are sent through their own encoder and
 * decoder instead, with the envelope's signing bytes also pinned. The tests share no state, only
 * the hex helper, and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/p2p/base58.hpp"
#include "platform/p2p/messages.hpp"
#include "platform/p2p/protobuf.hpp"
#include "platform/p2p/signed_envelope.hpp"
#include "platform/p2p/varint.hpp"

namespace {
using namespace platform::p2p;

// Takes two digits per byte; the bound i + 1 drops an odd last digit, and an empty string gives no
// bytes. std::stoi throws if a pair does not start with a hex digit.
Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(Varint, encodes_the_multiformats_examples) {
  // Seven bits per byte, lowest group first, high bit set while more follow: 300 is 2 * 128 + 44,
  // so 0x2c | 0x80 gives ac, then 02. The last case is the largest value that fits in nine bytes.
  const struct { std::uint64_t value; std::string_view bytes; } cases[] = {
      {1, "01"}, {127, "7f"}, {128, "8001"}, {255, "ff01"}, {300, "ac02"}, {16384, "808001"},
      {(1ull << 63) - 1, "ffffffffffffffff7f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(varint::encoded(c.value), hex(c.bytes));
    const auto back = varint::decode(hex(c.bytes));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->value, c.value);
    EXPECT_EQ(back->length, c.bytes.size() / 2);
  }
}

TEST(Varint, rejects_truncated_overlong_and_non_minimal_input) {
  // 8100 would decode to 1, but 01 already says that in one byte; accepting both would give one
  // value two encodings.
  const struct { std::string_view name, bytes; } cases[] = {
      {"empty", ""},
      {"truncated", "80"},
      {"ten bytes", "ffffffffffffffffff01"},
      {"non minimal zero", "8000"},
      {"non minimal one", "8100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = varint::decode(hex(c.bytes));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ErrorKind::Malformed);
  }
}

TEST(Protobuf, reads_known_fields_and_skips_unknown_ones) {
  protobuf::Writer w;
  w.varint(1, 150);
  w.bytes(9, as_bytes("ignored"));
  w.string(2, "testing");
  Bytes msg = w.take();
  // A fixed32 and a fixed64 field of an unknown number.
  for (auto b : hex("3d01020304")) msg.push_back(b);
  // A tag is number << 3 | wire type: 0x3d is 7 << 3 | 5 and 0x41 is 8 << 3 | 1, hence the 7 and 8
  // expected below.
  for (auto b : hex("410102030405060708")) msg.push_back(b);
  protobuf::Reader r(msg);
  std::vector<std::uint32_t> numbers;
  for (;;) {
    auto f = r.next();
    ASSERT_TRUE(f.has_value());
    // Two layers: the outer result fails on malformed input, the inner one is empty at the end of
    // the message.
    if (!*f) break;
    numbers.push_back((*f)->number);
    if ((*f)->number == 1) {
      EXPECT_EQ((*f)->value, 150u);
    }
    if ((*f)->number == 2) {
      EXPECT_EQ(as_text((*f)->bytes), "testing");
    }
  }
  // Unknown fields are still handed out, in wire order; ignoring them is left to the caller.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 9, 2, 7, 8}));
  EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 3), hex("089601"));
}

TEST(Protobuf, rejects_lengths_past_the_end_and_bad_wire_types) {
  // The first case announces five bytes and carries three; the second announces 2^32 - 1, which a
  // careless bounds sum could wrap.
  const struct { std::string_view name, bytes; } cases[] = {
      {"length past end", "0a05616263"},
      {"huge length", "0affffffff0f"},
      {"wire type 3", "0b"},
      {"field zero", "0001"},
      {"truncated fixed32", "3d0102"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes msg = hex(c.bytes);
    protobuf::Reader r(msg);
    EXPECT_FALSE(r.next().has_value());
  }
}

TEST(Base58, matches_the_bitcoin_alphabet_examples) {
  // Each leading zero byte becomes one "1", so 0000287fb4cd starts with "11".
  const struct { std::string_view bytes, text; } cases[] = {
      {"", ""},
      {"00", "1"},
      {"0000287fb4cd", "11233QC4"},
      {"48656c6c6f20576f726c6421", "2NEpo7TZRRrLZSi2U"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base58::encode(hex(c.bytes)), c.text);
    const auto back = base58::decode(c.text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, hex(c.bytes));
  }
  // These four characters are left out of the alphabet because they look alike.
  EXPECT_FALSE(base58::decode("0OIl").has_value());
}

TEST(IdentifyMessage, round_trips_and_ignores_unknown_fields) {
  IdentifyMessage m;
  // The inner length says 0x20 but two bytes follow, so this passes only while the decoder keeps
  // the key as plain bytes.
  m.public_key = hex("080112200102");
  m.listen_addrs = {hex("047f000001060fa1"), hex("047f000001060fa2")};
  m.protocols = {"/ipfs/id/1.0.0", "/tolvane/sesion/2.0.0"};
  m.observed_addr = hex("047f000001061234");
  m.protocol_version = "/pendrel-net/0.1.0";
  m.agent_version = "pendrel-net/0.1.0";
  Bytes wire = encode(m);
  for (auto b : hex("5203616263")) wire.push_back(b);  // field 10, unknown
  const auto back = decode_identify(wire);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m);
}

TEST(SignedEnvelope, opens_what_it_seals_and_refuses_tampering) {
  const auto key = Keypair::generate();
  const Bytes payload = hex("0a0b0c");
  const auto env = seal_envelope(key, kPeerRecordDomain, kPeerRecordType, payload);
  const auto decoded = decode_envelope(encode(env));
  ASSERT_TRUE(decoded.has_value());
  ASSERT_TRUE(open_envelope(*decoded, kPeerRecordDomain, kPeerRecordType).has_value());
  EXPECT_EQ(open_envelope(*decoded, kPeerRecordDomain, kPeerRecordType)->bytes, key.public_key().bytes);

  // The domain is part of the signed bytes, so another one fails as a bad signature.
  auto other_domain = open_envelope(*decoded, "libp2p-relay-rsvp", kPeerRecordType);
  ASSERT_FALSE(other_domain.has_value());
  EXPECT_EQ(other_domain.error().kind, ErrorKind::Crypto);
  auto tampered = *decoded;
  tampered.payload[0] ^= 1;
  EXPECT_EQ(open_envelope(tampered, kPeerRecordDomain, kPeerRecordType).error().kind, ErrorKind::Crypto);
  // Here the signature still holds; the envelope's own type just differs from the one asked for,
  // hence a different error kind.
  EXPECT_EQ(open_envelope(*decoded, kPeerRecordDomain, hex("0302")).error().kind, ErrorKind::Protocol);
  // Signing bytes: uvarint-prefixed domain, type, payload.
  EXPECT_EQ(envelope_signing_bytes("ab", hex("0301"), hex("ff")), hex("0261620203010" "1ff"));
}
}  // namespace
