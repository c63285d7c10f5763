#pragma once

#include <cstdint>

#include "format/bytes.hpp"

namespace format::firma {
/// A signed root kept by a channel.
struct RaizFirmada {
  std::uint64_t numero = 0;
  Bytes32 raiz{};
  Bytes64 firma{};
  friend bool operator==(const RaizFirmada&, const RaizFirmada&) = default;
};
}  // namespace format::firma
