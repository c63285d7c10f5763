#pragma once

namespace nuro_config {
/// The layer a load, save or partial merge names.
enum class Capa {
  Sistema,   ///< no file
  Usuario,   ///< "config.json"
  Contexto,  ///< "context.json"
};
}  // namespace nuro_config
