/*
 * Pins how addresses are classed as relayed or direct, how a DHT key is laid out in bytes, and the
 * exact text of two node errors.
 */
#include <gtest/gtest.h>

#include "lumo_net/key.hpp"
#include "lumo_net/types.hpp"

namespace {
using namespace lumo_net;

TEST(Camino, relayed_addresses_are_relevo_and_plain_ones_directo) {
  const auto relay = PeerId::from_public_key(platform::p2p::Keypair::generate().public_key());
  const auto target = PeerId::from_public_key(platform::p2p::Keypair::generate().public_key());
  // The relayed address extends the plain one checked below with the relay's id, p2p-circuit and
  // the target's id.
  const auto relayed = Multiaddr::parse("/ip4/10.0.0.1/tcp/4001/p2p/" + relay.to_base58() + "/p2p-circuit/p2p/" +
                                        target.to_base58());
  ASSERT_TRUE(relayed.has_value());
  EXPECT_EQ(Camino::de_addr(*relayed), Camino::relevo());
  EXPECT_EQ(Camino::de_addr(*Multiaddr::parse("/ip4/10.0.0.1/tcp/4001")), Camino::directo());
}

TEST(DhtKey, kind_code_then_hash) {
  key::DhtKey k;
  k.hash.fill(0xab);
  k.kind = key::record_kind::Otro{5};
  // One kind byte plus 32 hash bytes make 33, so index 32 is the last hash byte.
  auto bytes = k.to_bytes();
  ASSERT_EQ(bytes.size(), 33u);
  EXPECT_EQ(bytes[0], 0x85);
  EXPECT_EQ(bytes[32], 0xab);
  // The named kinds have small codes, while Otro sets the top bit of its value: 5 gives 0x85 and
  // 0x7f gives 0xff. 0x80 already has that bit and stays 0x80, which adding 0x80 would not give.
  const struct { key::RecordKind kind; std::uint8_t code; } cases[] = {
      {key::record_kind::Sesion{}, 0x01}, {key::record_kind::Tablero{}, 0x02},
      {key::record_kind::Presencia{}, 0x03}, {key::record_kind::Perfil{}, 0x04},
      {key::record_kind::Otro{0x7f}, 0xff}, {key::record_kind::Otro{0x80}, 0x80},
  };
  for (const auto& c : cases) {
    k.kind = c.kind;
    bytes = k.to_bytes();
    EXPECT_EQ(bytes.size(), 33u);
    EXPECT_EQ(bytes[0], c.code);
  }
}

TEST(NodeError, display_texts) {
  EXPECT_EQ(to_string(NodeError(node_error::Transport{"sin ruido"})), "transport build failed: sin ruido");
  EXPECT_EQ(to_string(NodeError(node_error::Listen{"/ip4/1.2.3.4/tcp/1", "ocupado"})),
            "no se pudo escuchar en /ip4/1.2.3.4/tcp/1: ocupado");
}
}  // namespace
