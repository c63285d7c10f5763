#pragma once

#include "nuro_config/json_io.hpp"

namespace nuro_config {
/// What `value` holds that `base` does not: objects compared key by key, other values with kind-aware
/// equality (1 and 1.0 differ); an equal value gives an empty object. Nothing is ever removed.
Json diff_sparse(const Json& base, const Json& value);

/// Moves every value under a secret-bearing key ("token", "secret", "api_key", "password",
/// "passphrase") out of `value`, at any depth of objects and array elements, and returns them at
/// the same paths. Objects left empty are removed; array elements stay in place (as `{}` when
/// emptied), and the returned arrays hold `{}` for elements without secrets.
Json extraer_secretos(Json& value);
}  // namespace nuro_config
