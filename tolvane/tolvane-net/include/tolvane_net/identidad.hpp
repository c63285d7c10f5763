#pragma once

#include <functional>
#include <memory>

#include "format/bytes.hpp"
#include "tolvane_net/sobre.hpp"
#include "tolvane_net/sobre_firmado.hpp"

namespace tolvane_net {
/// Signs a 32-byte digest; must be safe to call from several threads at once.
using Firmante = std::function<format::Bytes64(const format::Bytes32& digest)>;

/// The session's signing side.
struct Identidad {
  std::shared_ptr<const Firmante> firmar{};  ///< shared by every holder
  format::Bytes32 publica{};                 ///< the Ed25519 public key written as `autor`

  /// Encodes `sobre` and signs the BLAKE3 digest of the encoding. Encoding cannot fail.
  SobreFirmado sellar(const Sobre& sobre) const;
};
}  // namespace tolvane_net
