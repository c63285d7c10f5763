#pragma once

#include "format/grafo/arbol.hpp"
#include "lector.hpp"
#include "platform/compact/writer.hpp"

namespace format::detail {
inline void put_modo(platform::compact::Writer& w, grafo::ModoEntrada modo) {
  w.variant(static_cast<std::uint32_t>(modo));
}

inline grafo::ModoEntrada read_modo(Lector& r) {
  const std::uint32_t index = r.variant();
  if (index > static_cast<std::uint32_t>(grafo::ModoEntrada::Submodulo)) {
    r.fail(DecodeError::BadEnum);
    return grafo::ModoEntrada::Archivo;
  }
  return static_cast<grafo::ModoEntrada>(index);
}
}  // namespace format::detail
