#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "format/cable/hash.hpp"
#include "hex.hpp"
#include "tolvane_net/confianza.hpp"
#include "tolvane_net/ed25519.hpp"
#include "tolvane_net/identidad.hpp"

namespace {
using namespace tolvane_net;
using tolvane_net::testing::array_from_hex;
using tolvane_net::testing::from_hex;
using Bytes = std::vector<std::uint8_t>;

// The first RFC 8032 test key; the expected envelope was produced with an independent Ed25519
// implementation and b3sum.
const auto kSemilla = array_from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const auto kPublica = array_from_hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const Presencia kAna{.nombre = "ana", .x = 1.5F, .y = -2, .color = {255, 0, 0, 255}, .dibujando = true};
const Bytes kSobreAna = from_hex(
    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"
    "120203616e610000c03f000000c0ff0000ff01"
    "3b751501d51d60d2cb24d2497a72680911fec98e471e9b5a0e4f77e118f021b9"
    "981b913bca6fe97f14ff6e6c08ab3e3d29627628ca78a952c778240e070a910f");

SobreFirmado firmado_sobre(const Bytes& cuerpo) {
  const auto yo = ed25519::identidad(kSemilla);
  return SobreFirmado{
      .autor = yo.publica, .cuerpo = cuerpo, .firma = (*yo.firmar)(format::cable::hash(cuerpo))};
}

TEST(SobreFirmado, sealing_a_presence_gives_the_exact_bytes) {
  const auto yo = ed25519::identidad(kSemilla);
  EXPECT_EQ(yo.publica, kPublica);
  const auto sobre = yo.sellar(kAna);
  EXPECT_EQ(sobre.a_bytes(), kSobreAna);
  EXPECT_EQ(sobre.id(),
            array_from_hex<32>("65a86ba45abd3ac4b0246923bbb78f7cbc523d1a9d27f124d8b2b21695db06ad"));
  EXPECT_EQ(yo.sellar(kAna), sobre);  // deterministic signatures

  const auto leido = SobreFirmado::desde_bytes(kSobreAna);
  ASSERT_TRUE(leido.has_value());
  EXPECT_EQ(*leido, sobre);
  const auto abierto = ed25519::confianza().abrir(*leido);
  ASSERT_TRUE(abierto.has_value());
  EXPECT_EQ(*abierto, Sobre{kAna});
}

TEST(SobreFirmado, rejects_truncated_envelopes) {
  for (std::size_t n = 0; n < kSobreAna.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(SobreFirmado::desde_bytes(std::span(kSobreAna).first(n)).has_value());
  }
  auto extra = kSobreAna;
  extra.push_back(0x00);
  EXPECT_TRUE(SobreFirmado::desde_bytes(extra).has_value());
}

TEST(Confianza, a_flipped_bit_anywhere_is_refused) {
  const auto confianza = ed25519::confianza();
  for (std::size_t i = 0; i < kSobreAna.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      auto bytes = kSobreAna;
      bytes[i] ^= static_cast<std::uint8_t>(1u << bit);
      const auto sobre = SobreFirmado::desde_bytes(bytes);
      if (sobre) {
        EXPECT_FALSE(confianza.abrir(*sobre).has_value()) << "byte " << i << " bit " << bit;
      }
    }
  }
}

TEST(Confianza, a_signed_body_must_still_decode) {
  const auto confianza = ed25519::confianza();
  const struct {
    std::string_view name;
    Bytes cuerpo;
    bool opens;
  } cases[] = {
      {"variant 3", {0x03}, false},
      {"drawing flag 2", {0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}, false},
      {"truncated map", {0x00, 0x02, 0x03, 0x01, 0x00, 0x07, 0x03}, false},
      {"empty body", {}, false},
      {"extra bytes after a whole content", {0x01, 0x00, 0xFF, 0xFF}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(confianza.abrir(firmado_sobre(c.cuerpo)).has_value(), c.opens);
  }
}

TEST(Confianza, the_ring_decides_who_is_admitted) {
  const auto ana = ed25519::identidad(kSemilla);
  const auto beto = ed25519::identidad(format::Bytes32{7});
  const auto de_ana = ana.sellar(kAna);
  const auto de_beto = beto.sellar(Delta{});

  auto confianza = ed25519::confianza();
  EXPECT_EQ(debug_string(confianza), "Confianza { anillo: 0 }");
  EXPECT_TRUE(confianza.abrir(de_ana).has_value());
  EXPECT_TRUE(confianza.abrir(de_beto).has_value());

  const auto abierta = confianza;  // a copy keeps its own ring
  EXPECT_TRUE(confianza.admitir(beto.publica));
  EXPECT_FALSE(confianza.admitir(beto.publica));
  EXPECT_EQ(debug_string(confianza), "Confianza { anillo: 1 }");
  EXPECT_FALSE(confianza.abrir(de_ana).has_value());
  EXPECT_TRUE(confianza.abrir(de_beto).has_value());
  EXPECT_TRUE(abierta.abrir(de_ana).has_value());

  auto cerrada = ed25519::confianza();
  cerrada.anillo.emplace();
  EXPECT_FALSE(cerrada.abrir(de_beto).has_value());
}

TEST(Confianza, the_ring_is_checked_before_the_signature) {
  std::atomic<int> llamadas = 0;
  auto confianza = Confianza::con_verificador([&](const auto&, const auto&, const auto&) {
    ++llamadas;
    return true;
  });
  confianza.admitir(format::Bytes32{1});
  EXPECT_FALSE(confianza.abrir(firmado_sobre({0x01, 0x00})).has_value());
  EXPECT_EQ(llamadas, 0);
}

TEST(Ed25519, verification_is_strict) {
  const auto digest = format::cable::hash(Bytes{0x01, 0x00});
  const auto yo = ed25519::identidad(kSemilla);
  const auto firma = (*yo.firmar)(digest);
  EXPECT_TRUE(ed25519::verificar(yo.publica, digest, firma));

  // The identity point as key with R = identity and S = 0 would verify every message under the
  // permissive, cofactorless rule.
  format::Bytes32 identidad{};
  identidad[0] = 1;
  format::Bytes64 forjada{};
  forjada[0] = 1;
  // y = 2 is not on the curve.
  format::Bytes32 no_punto{};
  no_punto[0] = 2;
  // S + L (the group order) is a non-canonical encoding of the same S.
  auto s_mas_l = firma;
  const auto orden = array_from_hex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned acarreo = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned suma = s_mas_l[32 + i] + orden[i] + acarreo;
    s_mas_l[32 + i] = static_cast<std::uint8_t>(suma);
    acarreo = suma >> 8;
  }
  const struct {
    std::string_view name;
    format::Bytes32 autor;
    format::Bytes64 firma;
  } cases[] = {
      {"small-order key with the universal forgery", identidad, forjada},
      {"key that is not a curve point", no_punto, firma},
      {"non-canonical S", yo.publica, s_mas_l},
      {"wrong digest", yo.publica, (*yo.firmar)(format::cable::hash(Bytes{0x01}))},
  };
  const auto confianza = ed25519::confianza();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ed25519::verificar(c.autor, digest, c.firma));
    EXPECT_FALSE(confianza.abrir(SobreFirmado{.autor = c.autor, .cuerpo = {0x01, 0x00}, .firma = c.firma})
                     .has_value());
  }
}

TEST(Ed25519, signing_and_checking_from_several_threads) {
  const auto yo = ed25519::identidad(kSemilla);
  const auto confianza = ed25519::confianza();
  std::atomic<int> abiertos = 0;
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h) {
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 50; ++i) {
        const auto sobre =
            yo.sellar(Presencia{.nombre = "h", .x = static_cast<float>(h), .y = static_cast<float>(i)});
        abiertos += confianza.abrir(sobre).has_value();
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(abiertos, 200);
}
}  // namespace
