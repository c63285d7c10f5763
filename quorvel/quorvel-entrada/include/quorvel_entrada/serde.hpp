#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "quorvel_entrada/rueda.hpp"
#include "quorvel_entrada/teclado.hpp"

namespace quorvel_entrada::serde {
/// JSON forms of the input types: enumerations by variant name, variants carrying data as a
/// one-entry object keyed by the variant name, structures as objects by field name. A value of
/// the wrong form is an error that says what was expected ("expected struct KeyEvent").
using Json = nlohmann::json;
using Error = std::string;

Json to_json(NamedKey v);
Json to_json(const Key& v);
Json to_json(KeyState v);
Json to_json(const Modifiers& v);
Json to_json(const KeyEvent& v);
Json to_json(const ImeEvent& v);
Json to_json(FuenteRueda v);
Json to_json(SentidoRueda v);
Json to_json(const PoliticaRueda& v);
Json to_json(const WheelDelta& v);

[[nodiscard]] std::expected<NamedKey, Error> named_key_from_json(const Json& j);
[[nodiscard]] std::expected<Key, Error> key_from_json(const Json& j);
[[nodiscard]] std::expected<KeyState, Error> key_state_from_json(const Json& j);
[[nodiscard]] std::expected<Modifiers, Error> modifiers_from_json(const Json& j);
[[nodiscard]] std::expected<KeyEvent, Error> key_event_from_json(const Json& j);
[[nodiscard]] std::expected<ImeEvent, Error> ime_event_from_json(const Json& j);
[[nodiscard]] std::expected<FuenteRueda, Error> fuente_rueda_from_json(const Json& j);
[[nodiscard]] std::expected<SentidoRueda, Error> sentido_rueda_from_json(const Json& j);
[[nodiscard]] std::expected<PoliticaRueda, Error> politica_rueda_from_json(const Json& j);
[[nodiscard]] std::expected<WheelDelta, Error> wheel_delta_from_json(const Json& j);
}  // namespace quorvel_entrada::serde
