#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "platform/compact/decode_error.hpp"

namespace tolvane_net {
/// A sealed envelope: the signer's Ed25519 public key, the encoded content, and the signature over
/// the content's BLAKE3 digest.
struct SobreFirmado {
  format::Bytes32 autor{};
  std::vector<std::uint8_t> cuerpo{};  ///< an encoded Sobre
  format::Bytes64 firma{};             ///< R then S

  /// The BLAKE3 digest of `cuerpo`: the envelope's identifier and what `firma` signs.
  format::Bytes32 id() const;

  /// The envelope's wire form: `autor` raw, `cuerpo` behind its varint length, `firma` raw.
  std::vector<std::uint8_t> a_bytes() const;
  /// Reads an envelope from the front of `bytes`; trailing bytes are ignored.
  [[nodiscard]] static std::expected<SobreFirmado, platform::compact::DecodeError> desde_bytes(
      std::span<const std::uint8_t> bytes);

  friend bool operator==(const SobreFirmado&, const SobreFirmado&) = default;
};
}  // namespace tolvane_net
