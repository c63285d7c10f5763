/*
 * Turns the configured seed text into an Ed25519 identity, falling back to a random seed when the
 * text gives none. The variable is read by `llavero`, decided on by `llavero_de` and decoded pair
 * by pair; a separate function checks signatures with the same library.
 */
#include "tolvane_app/llavero.hpp"

#include <charconv>
#include <vector>

#include "platform/env/env.hpp"
#include "platform/p2p/keys.hpp"
#include "tolvane_net/ed25519.hpp"

namespace tolvane_app {
namespace {
bool hexadecimal(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// One two-byte piece as an unsigned byte in base 16: two digits, or a plus sign and one digit.
std::optional<std::uint8_t> byte_de(char alto, char bajo) {
  // Checking both characters first leaves `from_chars` nothing to reject. It takes no plus sign,
  // so a leading one is stepped over: "+f" gives 15 and "a0" gives 160.
  if (!hexadecimal(bajo) || !(hexadecimal(alto) || alto == '+')) return std::nullopt;
  const char digitos[2] = {alto, bajo};
  const char* desde = alto == '+' ? digitos + 1 : digitos;
  std::uint8_t valor = 0;
  std::from_chars(desde, digitos + 2, valor, 16);
  return valor;
}

format::Bytes32 semilla_al_azar() {
  format::Bytes32 semilla{};
  platform::p2p::random_bytes(semilla);
  return semilla;
}
}  // namespace

std::optional<format::Bytes32> semilla_de_texto(std::string_view texto) {
  std::vector<std::uint8_t> bytes;
  // A pair that is not a byte adds nothing and a lone last character is not read; the count of
  // decoded bytes decides.
  for (std::size_t i = 0; i + 1 < texto.size(); i += 2) {
    if (const auto b = byte_de(texto[i], texto[i + 1])) bytes.push_back(*b);
  }
  if (bytes.size() != 32) return std::nullopt;
  format::Bytes32 semilla{};
  std::copy(bytes.begin(), bytes.end(), semilla.begin());
  return semilla;
}

Llavero llavero_de(std::optional<std::string_view> valor, bool puesta) {
  if (valor && !valor->empty()) {
    if (const auto semilla = semilla_de_texto(*valor)) return {tolvane_net::ed25519::identidad(*semilla), std::nullopt};
  }
  std::optional<std::string> aviso;
  // An empty value asks for a random key without a notice; a set variable that gave no seed gets
  // one.
  if (puesta && !(valor && valor->empty())) {
    aviso = "TOLVANE_SEED no da 32 bytes (64 dígitos hexadecimales): clave de sesión al azar";
  }
  return {tolvane_net::ed25519::identidad(semilla_al_azar()), std::move(aviso)};
}

Llavero llavero() {
  const auto valor = platform::env::var(kVariableSemilla);
  return llavero_de(valor ? std::optional<std::string_view>(*valor) : std::nullopt, platform::env::is_set(kVariableSemilla));
}

bool verificador_ed25519(const format::Bytes32& autor, const format::Bytes32& mensaje, const format::Bytes64& firma) {
  return tolvane_net::ed25519::verificar(autor, mensaje, firma);
}
}  // namespace tolvane_app
