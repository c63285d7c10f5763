#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nuro_config/json_io.hpp"
#include "nuro_config/semantic.hpp"

namespace nuro_config {
/// Settings of one language-model service.
struct LlmSettings {
  std::string backend;
  std::string model;
  std::string api_key;
  std::string endpoint;
  std::string alcance;

  /// `backend` is not blank.
  bool is_set() const;
  friend bool operator==(const LlmSettings&, const LlmSettings&) = default;
};

/// A further service under a name; its settings stand flattened beside `nombre` in JSON.
struct NamedLlm {
  std::string nombre;
  LlmSettings settings;
  friend bool operator==(const NamedLlm&, const NamedLlm&) = default;
};

/// The language-model services: a principal, further named ones, and who serves which role and app.
struct AiConfig {
  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;
  std::map<std::string, std::string> por_rol;
  std::map<std::string, std::string> por_app;
  SemanticSettings semantic;
  VozSettings voz;

  /// `principal_nombre` trimmed, or "principal" when blank.
  std::string principal_label() const;
  /// The principal's label, then every entry's name in list order.
  std::vector<std::string> nombres() const;
  /// The principal's settings when `name` is its label, else the first entry so named.
  const LlmSettings* por_nombre(std::string_view name) const;
  /// The settings serving an application (looked up first) or a role; the principal's otherwise.
  const LlmSettings& resolve(std::optional<std::string_view> rol, std::optional<std::string_view> app) const;
  /// `base` trimmed ("IA" when blank), numbered "base 2", "base 3", ... while it is in use.
  std::string nombre_ia_unico(std::string_view base) const;
  /// Appends an empty service under a fresh name and returns the name.
  std::string agregar_ia();
  /// Appends a copy of the named service as "<name> copia" (made unique); none when not found.
  std::optional<std::string> duplicar_ia(std::string_view name);
  /// Removes an entry (never the principal) and every mapping that points to it.
  bool eliminar_ia(std::string_view name);
  /// Renames the principal or an entry to the trimmed new name, rewriting the mappings.
  bool renombrar_ia(std::string_view old_name, std::string_view new_name);
  /// Sets "backend", "model", "api_key" or "endpoint" of a service.
  bool set_ia_campo(std::string_view name, std::string_view field, std::string_view value);
  /// Exchanges an entry with the principal, in place.
  bool hacer_principal(std::string_view name);

  friend bool operator==(const AiConfig&, const AiConfig&) = default;
};

Json to_json(const LlmSettings& value);
Json to_json(const NamedLlm& value);
/// "ias", "por_rol" and "por_app" are written only when not empty.
Json to_json(const AiConfig& value);
}  // namespace nuro_config
