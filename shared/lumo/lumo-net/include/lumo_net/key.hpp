#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

namespace lumo_net::key {
namespace record_kind {
struct Sesion {
  friend bool operator==(Sesion, Sesion) = default;
};
struct Tablero {
  friend bool operator==(Tablero, Tablero) = default;
};
struct Presencia {
  friend bool operator==(Presencia, Presencia) = default;
};
struct Perfil {
  friend bool operator==(Perfil, Perfil) = default;
};
/// A kind outside the four fixed ones, named by its own code.
struct Otro {
  std::uint8_t code = 0;
  friend bool operator==(Otro, Otro) = default;
};
}  // namespace record_kind

/// What a DHT key names.
using RecordKind = std::variant<record_kind::Sesion, record_kind::Tablero, record_kind::Presencia,
                                record_kind::Perfil, record_kind::Otro>;

/// A kind-tagged 32-byte key.
struct DhtKey {
  RecordKind kind;
  std::array<std::uint8_t, 32> hash{};
  /// 33 bytes: the kind code (1–4 for the fixed kinds, the own code with the high bit set for
  /// `Otro`), then the hash.
  std::vector<std::uint8_t> to_bytes() const;
  friend bool operator==(const DhtKey&, const DhtKey&) = default;
};
}  // namespace lumo_net::key
