/*
 * Looks up and edits the set of AI entries: one principal, held in `llm` and `principal_nombre`,
 * and the further ones in `ias`. Entries are identified by name, and `por_rol` and `por_app` refer
 * to them by that name too, so renaming or removing an entry also updates both maps. Lookups test
 * the principal's label before the list, which lets the principal win if a name occurs in both.
 * Operations that may find no target report it through their return value and then change nothing.
 */
#include <algorithm>

#include <fmt/format.h>

#include "nuro_config/ai.hpp"
#include "trim.hpp"

namespace nuro_config {
namespace {
constexpr std::string_view kBaseNueva = "IA";
constexpr std::string_view kPrincipalSinNombre = "principal";

NamedLlm* first_named(std::vector<NamedLlm>& ias, std::string_view name) {
  const auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == name; });
  return it == ias.end() ? nullptr : &*it;
}

// Works on the values, which are entry names; the keys are the roles or apps and stay.
void rename_values(std::map<std::string, std::string>& map, std::string_view from, const std::string& to) {
  for (auto& [key, value] : map) {
    if (value == from) value = to;
  }
}

void erase_values(std::map<std::string, std::string>& map, std::string_view name) {
  std::erase_if(map, [&](const auto& entry) { return entry.second == name; });
}
}  // namespace

// A blank principal name still needs something to be addressed by, so "principal" stands in for
// it. The other methods compare with this label and not with the raw field.
std::string AiConfig::principal_label() const {
  const std::string_view label = detail::trim(principal_nombre);
  return std::string(label.empty() ? kPrincipalSinNombre : label);
}

std::vector<std::string> AiConfig::nombres() const {
  std::vector<std::string> out{principal_label()};
  for (const auto& entry : ias) out.push_back(entry.nombre);
  return out;
}

// The pointer refers into this object: adding or removing entries can leave it dangling, and
// `hacer_principal` changes the settings it points at.
const LlmSettings* AiConfig::por_nombre(std::string_view name) const {
  if (name == principal_label()) return &llm;
  for (const auto& entry : ias) {
    if (entry.nombre == name) return &entry.settings;
  }
  return nullptr;
}

const LlmSettings& AiConfig::resolve(std::optional<std::string_view> rol,
                                     std::optional<std::string_view> app) const {
  // An app's choice goes before a role's. Once the app has an entry in the map, the role is not
  // consulted, even if that entry is blank or names nothing; both cases end at the principal.
  const std::string* chosen = nullptr;
  if (app) {
    if (const auto it = por_app.find(std::string(*app)); it != por_app.end()) chosen = &it->second;
  }
  if (chosen == nullptr && rol) {
    if (const auto it = por_rol.find(std::string(*rol)); it != por_rol.end()) chosen = &it->second;
  }
  if (chosen == nullptr || *chosen == principal_label() || detail::trim(*chosen).empty()) return llm;
  for (const auto& entry : ias) {
    if (entry.nombre == *chosen) return entry.settings;
  }
  return llm;
}

std::string AiConfig::nombre_ia_unico(std::string_view base) const {
  std::string_view trimmed = detail::trim(base);
  if (trimmed.empty()) trimmed = kBaseNueva;
  const std::string label = principal_label();
  const auto in_use = [&](std::string_view name) {
    return name == label ||
           std::any_of(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == name; });
  };
  if (!in_use(trimmed)) return std::string(trimmed);
  // Numbering starts at 2 because the plain name counts as the first. With "IA" and "IA 2" taken
  // the result is "IA 3". The loop ends because the list is finite.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = fmt::format("{} {}", trimmed, n);
    if (!in_use(candidate)) return candidate;
  }
}

std::string AiConfig::agregar_ia() {
  std::string name = nombre_ia_unico(kBaseNueva);
  ias.push_back(NamedLlm{name, {}});
  return name;
}

std::optional<std::string> AiConfig::duplicar_ia(std::string_view name) {
  const LlmSettings* found = por_nombre(name);
  if (found == nullptr) return std::nullopt;
  LlmSettings copy = *found;  // the push below may move the original
  // Duplicating "IA" gives "IA copia", and doing so again gives "IA copia 2".
  std::string new_name = nombre_ia_unico(fmt::format("{} copia", name));
  ias.push_back(NamedLlm{new_name, std::move(copy)});
  return new_name;
}

bool AiConfig::eliminar_ia(std::string_view name) {
  if (name == principal_label()) return false;
  const auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == name; });
  if (it == ias.end()) return false;
  // The name is copied first because `erase` destroys or overwrites the string, and `name` itself
  // may be a view of it. Roles and apps that used the entry lose their assignment and so resolve
  // to the principal.
  const std::string removed = it->nombre;
  ias.erase(it);
  erase_values(por_rol, removed);
  erase_values(por_app, removed);
  return true;
}

bool AiConfig::renombrar_ia(std::string_view old_name, std::string_view new_name) {
  const std::string trimmed(detail::trim(new_name));
  if (trimmed.empty()) return false;
  const std::string label = principal_label();
  // A name already in use is refused, but renaming an entry to its own name passes and returns
  // true.
  if (trimmed != old_name && (trimmed == label || first_named(ias, trimmed) != nullptr)) return false;
  // `old_name` may view the very string that is replaced below, and the maps still need the old
  // text afterwards.
  const std::string old(old_name);
  if (old == label) {
    // With a blank principal name, renaming "principal" to "casa" stores "casa" and also turns map
    // values of "principal" into "casa".
    principal_nombre = trimmed;
  } else if (NamedLlm* entry = first_named(ias, old)) {
    entry->nombre = trimmed;
  } else {
    return false;
  }
  rename_values(por_rol, old, trimmed);
  rename_values(por_app, old, trimmed);
  return true;
}

bool AiConfig::set_ia_campo(std::string_view name, std::string_view field, std::string_view value) {
  LlmSettings* target = nullptr;
  if (name == principal_label()) {
    target = &llm;
  } else if (NamedLlm* entry = first_named(ias, name)) {
    target = &entry->settings;
  }
  if (target == nullptr) return false;
  // Only the four fields named here can be set; another field name, "alcance" included, returns
  // false. The value is stored as given, without trimming.
  std::string* slot = nullptr;
  if (field == "backend") {
    slot = &target->backend;
  } else if (field == "model") {
    slot = &target->model;
  } else if (field == "api_key") {
    slot = &target->api_key;
  } else if (field == "endpoint") {
    slot = &target->endpoint;
  } else {
    return false;
  }
  *slot = std::string(value);
  return true;
}

bool AiConfig::hacer_principal(std::string_view name) {
  if (name == principal_label()) return false;
  const auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == name; });
  if (it == ias.end()) return false;
  NamedLlm promoted = std::move(*it);
  // Must come before `principal_nombre` is overwritten, since the label is derived from it. The
  // former principal takes the promoted entry's slot: with principal A and list B, C, promoting C
  // gives principal C and list B, A. The maps need no update, because names move together with
  // their settings; roles and apps without an assignment now get the new principal.
  NamedLlm former{principal_label(), std::move(llm)};
  llm = std::move(promoted.settings);
  principal_nombre = std::move(promoted.nombre);
  *it = std::move(former);
  return true;
}
}  // namespace nuro_config
