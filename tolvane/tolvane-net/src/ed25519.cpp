#include "tolvane_net/ed25519.hpp"

#include <sodium.h>

#include <array>
#include <memory>

#include "platform/diag/fatal.hpp"

namespace tolvane_net::ed25519 {
namespace {
void iniciar_sodium() {
  // sodium_init may be called again and from any thread; it fails only when no entropy source works.
  static const int estado = sodium_init();
  if (estado < 0) platform::diag::fatal("sodium_init");
}

// The secret key, wiped when the last signer holding it goes away.
struct ClaveSecreta {
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> bytes{};
  ClaveSecreta() = default;
  ClaveSecreta(const ClaveSecreta&) = delete;
  ClaveSecreta& operator=(const ClaveSecreta&) = delete;
  ~ClaveSecreta() { sodium_memzero(bytes.data(), bytes.size()); }
};
}  // namespace

Identidad identidad(const format::Bytes32& semilla) {
  iniciar_sodium();
  auto clave = std::make_shared<ClaveSecreta>();
  format::Bytes32 publica{};
  crypto_sign_seed_keypair(publica.data(), clave->bytes.data(), semilla.data());
  Firmante firmar = [clave](const format::Bytes32& digest) {
    format::Bytes64 firma{};
    crypto_sign_detached(firma.data(), nullptr, digest.data(), digest.size(), clave->bytes.data());
    return firma;
  };
  return Identidad{.firmar = std::make_shared<const Firmante>(std::move(firmar)), .publica = publica};
}

bool verificar(const format::Bytes32& autor, const format::Bytes32& digest, const format::Bytes64& firma) {
  iniciar_sodium();
  return crypto_sign_verify_detached(firma.data(), digest.data(), digest.size(), autor.data()) == 0;
}

Confianza confianza() { return Confianza::con_verificador(verificar); }
}  // namespace tolvane_net::ed25519
