#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "format/bytes.hpp"
#include "format/fallo.hpp"
#include "format/tipos/objeto.hpp"

namespace format::grafo {
/// What a tree entry points to; wire indices 0 to 4 in this order.
enum class ModoEntrada : std::uint8_t { Archivo, Ejecutable, Enlace, Arbol, Submodulo };

/// One named entry of a tree.
struct EntradaArbol {
  std::string nombre{};
  ModoEntrada modo = ModoEntrada::Archivo;
  Bytes32 objeto{};
  friend bool operator==(const EntradaArbol&, const EntradaArbol&) = default;
};

/// A tree; version 1 is the only one read.
struct Arbol {
  std::uint32_t version = 1;
  std::vector<EntradaArbol> entradas{};

  [[nodiscard]] std::expected<Bytes, Fallo> serializar() const;
  [[nodiscard]] static std::expected<Arbol, Fallo> deserializar(std::span<const std::uint8_t> bytes);
  friend bool operator==(const Arbol&, const Arbol&) = default;
};

/// The content object of a tree: entries sorted by name bytes (stable, duplicates kept), linking to
/// every entry's object in that order.
[[nodiscard]] std::expected<tipos::Objeto, Fallo> objeto_arbol(std::vector<EntradaArbol> entradas);
}  // namespace format::grafo
