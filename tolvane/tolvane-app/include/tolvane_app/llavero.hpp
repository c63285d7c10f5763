#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/bytes.hpp"
#include "tolvane_net/identidad.hpp"

namespace tolvane_app {
/// The environment variable holding the session key seed as 64 hexadecimal digits.
inline constexpr const char* kVariableSemilla = "TOLVANE_SEED";

/// The seed a TOLVANE_SEED text gives: its consecutive two-byte pieces read as hexadecimal bytes (a
/// final odd byte ignored, pieces that do not parse skipped); a seed only when exactly 32 result.
std::optional<format::Bytes32> semilla_de_texto(std::string_view texto);

/// A session's signing identity, and why TOLVANE_SEED was passed over when it is set but unusable.
struct Llavero {
  tolvane_net::Identidad identidad{};
  std::optional<std::string> aviso{};
};

/// The signing identity from a TOLVANE_SEED value, or from 32 random bytes when the variable is
/// unset, empty or unusable; `valor` is its text when it is valid UTF-8, `puesta` whether it is set.
Llavero llavero_de(std::optional<std::string_view> valor, bool puesta);

/// `llavero_de` of the environment: the same seed gives the same author key at every session.
Llavero llavero();

/// Ed25519 verification of `firma` by `autor` over the 32 `mensaje` bytes; false for a key that is
/// not a curve point, a small-order key or R, and a non-canonical signature.
bool verificador_ed25519(const format::Bytes32& autor, const format::Bytes32& mensaje, const format::Bytes64& firma);
}  // namespace tolvane_app
