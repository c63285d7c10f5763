/*
 * Converts the AI settings to and from JSON and tells whether a backend is configured. The
 * principal settings stand under "llm" and the further named ones in the array "ias", whose
 * elements are flat: the name sits beside the settings' own keys. Because of that form a named
 * entry is read by hand, by separating the name and passing the remainder to the reader of plain
 * settings, while the other two records read here use key tables.
 */
#include "nuro_config/ai.hpp"

#include "lector.hpp"
#include "trim.hpp"

namespace nuro_config {
// A backend of white space alone counts as not set. The other fields play no part, so a model and
// a key without a backend are not enough.
bool LlmSettings::is_set() const { return !detail::trim(backend).empty(); }

// The spelling "api_key" matters beyond this function: `extraer_secretos` finds secrets by key
// name when they are split off into the credentials file.
Json to_json(const LlmSettings& v) {
  return Json::object({{"backend", v.backend},
                       {"model", v.model},
                       {"api_key", v.api_key},
                       {"endpoint", v.endpoint},
                       {"alcance", v.alcance}});
}

Json to_json(const NamedLlm& v) {
  Json out = to_json(v.settings);
  out["nombre"] = v.nombre;
  return out;
}

Json to_json(const AiConfig& v) {
  Json out = Json::object();
  out["llm"] = to_json(v.llm);
  out["principal_nombre"] = v.principal_nombre;
  // An empty list or map leaves no key, whereas the nested records are written in any case.
  if (!v.ias.empty()) {
    Json ias = Json::array();
    for (const auto& entry : v.ias) ias.push_back(to_json(entry));
    out["ias"] = std::move(ias);
  }
  if (!v.por_rol.empty()) out["por_rol"] = v.por_rol;
  if (!v.por_app.empty()) out["por_app"] = v.por_app;
  out["semantic"] = to_json(v.semantic);
  out["voz"] = to_json(v.voz);
  return out;
}

namespace detail {
Status read(LlmSettings& out, const Node& node, const Ctx& ctx) {
  using R = LlmSettings;
  static constexpr std::array<Field<R>, 5> kFields = {{
      {"backend", [](R& r, const Node& n, const Ctx& c) { return read(r.backend, n, c); }},
      {"model", [](R& r, const Node& n, const Ctx& c) { return read(r.model, n, c); }},
      {"api_key", [](R& r, const Node& n, const Ctx& c) { return read(r.api_key, n, c); }},
      {"endpoint", [](R& r, const Node& n, const Ctx& c) { return read(r.endpoint, n, c); }},
      {"alcance", [](R& r, const Node& n, const Ctx& c) { return read(r.alcance, n, c); }},
  }};
  return read_record(out, node, ctx, "struct LlmSettings", kFields);
}

Status read(NamedLlm& out, const Node& node, const Ctx& ctx) {
  // The kind has to be checked here, since `rest` below is built as an object and the settings
  // reader could not notice a wrong kind.
  if (node.kind != Node::Kind::Object) return invalid_type(node, "struct NamedLlm", ctx);
  // "nombre" is read in place; every other member waits until the object ends, and the settings
  // are then read from those, so their keys may stand on either side of "nombre".
  Node rest;
  rest.kind = Node::Kind::Object;
  // Keeps the place of the real object for errors that concern the record as a whole.
  rest.pos = node.pos;
  bool seen_nombre = false;
  for (const auto& member : node.members) {
    if (member.key != "nombre") {
      rest.members.push_back(member);
      continue;
    }
    if (seen_nombre) {
      // A bare node with the key's position makes the error point at the second "nombre" instead
      // of at its value.
      Node at;
      at.pos = member.key_pos;
      return within(fail("duplicate field `nombre`", at, ctx), member.key);
    }
    seen_nombre = true;
    if (auto ok = within(read(out.nombre, member.value, ctx), member.key); !ok) return ok;
  }
  // For {"model": "m", "nombre": "IA", "backend": "b"}, `rest` holds "model" and "backend". As
  // this runs after the loop, a bad name is reported before a bad setting, even one that stands
  // earlier. Without a "nombre" the name in `out` stays as it was.
  return read(out.settings, rest, ctx);
}

Status read(AiConfig& out, const Node& node, const Ctx& ctx) {
  using R = AiConfig;
  static constexpr std::array<Field<R>, 7> kFields = {{
      {"llm", [](R& r, const Node& n, const Ctx& c) { return read(r.llm, n, c); }},
      {"principal_nombre", [](R& r, const Node& n, const Ctx& c) { return read(r.principal_nombre, n, c); }},
      {"ias", [](R& r, const Node& n, const Ctx& c) { return read(r.ias, n, c); }},
      {"por_rol", [](R& r, const Node& n, const Ctx& c) { return read(r.por_rol, n, c); }},
      {"por_app", [](R& r, const Node& n, const Ctx& c) { return read(r.por_app, n, c); }},
      {"semantic", [](R& r, const Node& n, const Ctx& c) { return read(r.semantic, n, c); }},
      {"voz", [](R& r, const Node& n, const Ctx& c) { return read(r.voz, n, c); }},
  }};
  return read_record(out, node, ctx, "struct AiConfig", kFields);
}
}  // namespace detail
}  // namespace nuro_config
