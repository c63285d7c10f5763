#pragma once

#include "format/bytes.hpp"
#include "tolvane_net/confianza.hpp"
#include "tolvane_net/identidad.hpp"

namespace tolvane_net::ed25519 {
/// The signing side of the key pair derived from a 32-byte seed.
Identidad identidad(const format::Bytes32& semilla);

/// Strict Ed25519 verification of `firma` by `autor` over the 32 digest bytes: keys that are not
/// curve points, small-order keys and R values, and non-canonical encodings are all refused.
bool verificar(const format::Bytes32& autor, const format::Bytes32& digest, const format::Bytes64& firma);

/// A trust check with strict verification and an open ring.
Confianza confianza();
}  // namespace tolvane_net::ed25519
