#pragma once

#include <expected>
#include <span>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"

namespace format::tipos {
/// A content object: bytes plus the references (hashes) of the objects it links to.
struct Objeto {
  Bytes datos{};
  std::vector<Bytes32> enlaces{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<Objeto, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const Objeto&, const Objeto&) = default;
};
}  // namespace format::tipos
