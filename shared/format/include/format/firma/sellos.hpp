#pragma once

#include <variant>

#include "format/bytes.hpp"

namespace format::firma {
/// One additional signature over a record, by the key that made it.
struct CoFirma {
  Bytes32 firmante{};
  Bytes64 firma{};
  friend bool operator==(const CoFirma&, const CoFirma&) = default;
};

namespace sello {
/// An author seal made with an Ed25519 key.
struct Murvale {
  Bytes32 clave{};
  Bytes64 firma{};
  friend bool operator==(const Murvale&, const Murvale&) = default;
};
}  // namespace sello

/// The seal an author puts on what they publish.
using SelloAutor = std::variant<sello::Murvale>;
}  // namespace format::firma
