/*
 * Checks the way from a text to a signing key: 32 bytes are parsed out of hex pairs, an Ed25519
 * identity is derived from them, and its signer and verifier must agree on a digest. The hex
 * constant and the byte array built beside it spell the same seed, so parsed seeds are compared
 * byte for byte and keys by their public half. A text that yields no seed still gives a key, a
 * different one on each call.
 */
#include "tolvane_app/llavero.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tolvane_net/ed25519.hpp"

namespace {
using namespace tolvane_app;

constexpr std::string_view kHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

format::Bytes32 cero_a_31() {
  format::Bytes32 s{};
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i);
  return s;
}

TEST(SemillaDeTexto, takes_exactly_32_parsed_pieces) {
  std::string mayusculas(kHex);
  for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string con_par_malo(kHex);
  // Position 10 is even, so "zz" is a piece of its own and the digits after it keep their pairs:
  // 33 pieces, one dropped, 32 bytes left.
  con_par_malo.insert(10, "zz");
  std::string con_signo(kHex);
  // The pair "01" becomes "+1", which parses to the same 1, so the expected seed does not change.
  con_signo.replace(2, 2, "+1");
  // "é" takes two bytes, so the pieces after it fall across characters and none of them parses.
  const std::string desalineado = "é" + std::string(kHex.substr(2));
  const struct {
    std::string_view name;
    std::string texto;
    bool semilla;
  } casos[] = {
      {"64 lower-case digits", std::string(kHex), true},
      {"64 upper-case digits", mayusculas, true},
      {"a bad pair among 66 characters is skipped", con_par_malo, true},
      {"a plus sign and one digit", con_signo, true},
      {"an odd final digit is ignored", std::string(kHex) + "f", true},
      {"63 digits give 31 bytes", std::string(kHex.substr(0, 63)), false},
      {"62 digits give 31 bytes", std::string(kHex.substr(0, 62)), false},
      {"66 digits give 33 bytes", std::string(kHex) + "ff", false},
      {"empty", "", false},
      {"a multi-byte character shifts the pieces", desalineado, false},
      {"a minus sign is no digit", "-1" + std::string(kHex.substr(2)), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.name);
    const auto semilla = semilla_de_texto(c.texto);
    ASSERT_EQ(semilla.has_value(), c.semilla);
    if (semilla) {
      EXPECT_EQ(*semilla, cero_a_31());
    }
  }
}

TEST(Llavero, a_seed_gives_the_same_key_every_time_and_anything_else_a_random_one) {
  const auto esperada = tolvane_net::ed25519::identidad(cero_a_31()).publica;
  for (int i = 0; i < 2; ++i) {
    const auto l = llavero_de(kHex, true);
    EXPECT_EQ(l.identidad.publica, esperada);
    EXPECT_FALSE(l.aviso.has_value());
  }
  // A warning is due only when the variable holds something that yields no seed; unset and empty
  // stay silent. In the last row the variable is set but there is no text to pass, which tells
  // undecodable bytes from an unset variable.
  const struct {
    std::string_view name;
    std::optional<std::string_view> valor;
    bool puesta;
    bool aviso;
  } casos[] = {
      {"unset", std::nullopt, false, false},
      {"set but empty", "", true, false},
      {"31 bytes", kHex.substr(0, 62), true, true},
      {"not a seed at all", "mi-clave", true, true},
      {"set but not valid UTF-8", std::nullopt, true, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.name);
    const auto una = llavero_de(c.valor, c.puesta);
    const auto otra = llavero_de(c.valor, c.puesta);
    // Both calls get the same input, so a fixed fallback key would fail here.
    EXPECT_NE(una.identidad.publica, otra.identidad.publica);
    EXPECT_NE(una.identidad.publica, esperada);
    EXPECT_EQ(una.aviso.has_value(), c.aviso);
  }
}

TEST(Llavero, the_signer_signs_the_digest_itself_and_the_verifier_checks_it) {
  const auto l = llavero_de(kHex, true);
  format::Bytes32 digest{};
  digest[5] = 9;
  const auto firma = (*l.identidad.firmar)(digest);
  EXPECT_TRUE(verificador_ed25519(l.identidad.publica, digest, firma));
  auto otro = digest;
  otro[0] ^= 1;
  EXPECT_FALSE(verificador_ed25519(l.identidad.publica, otro, firma));
  format::Bytes32 no_punto{};
  no_punto[0] = 2;  // y = 2 is not on the curve
  EXPECT_FALSE(verificador_ed25519(no_punto, digest, firma));
}
}  // namespace
