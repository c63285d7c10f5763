#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "format/bytes.hpp"
#include "tolvane_net/sobre.hpp"
#include "tolvane_net/sobre_firmado.hpp"

namespace tolvane_net {
/// Checks a signature (author key, digest, signature); must be safe to call from several threads.
using Verificador = std::function<bool(const format::Bytes32& autor, const format::Bytes32& digest,
                                       const format::Bytes64& firma)>;

/// The session's checking side: a signature verifier and an optional ring of admitted authors.
/// Copies share the verifier and duplicate the ring.
struct Confianza {
  std::shared_ptr<const Verificador> verificador{};
  /// Absent: every author passes. Present: exactly its members pass, so an empty ring admits nobody.
  std::optional<std::set<format::Bytes32>> anillo{};

  /// A check with `verificador` and an open ring.
  static Confianza con_verificador(Verificador verificador);

  /// The envelope's content when its author is admitted, its signature verifies over the digest of
  /// `cuerpo` and `cuerpo` decodes, checked in that order; nothing otherwise.
  std::optional<Sobre> abrir(const SobreFirmado& sobre) const;

  /// Admits `autor`, closing an open ring to everyone else; true when the key is new.
  bool admitir(const format::Bytes32& autor);
};

/// "Confianza { anillo: <number of admitted keys> }".
std::string debug_string(const Confianza& confianza);
}  // namespace tolvane_net
