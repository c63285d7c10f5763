/*
 * Converts the agent settings record to and from JSON. The writer leaves out unset switches and
 * certain empty lists, so an absent key carries meaning of its own. The reader goes through a
 * table that pairs a key with a small function storing the value in its field. The two directions
 * share no list of keys, so a new field needs a line in the writer and a row in the table, spelled
 * the same in both.
 */
#include "nuro_config/agente.hpp"

#include "lector.hpp"

namespace nuro_config {
namespace {
// An unset switch writes no key, which keeps three states apart in the file: absent, false and
// true. Writing false for an unset switch would make it an explicit value that replaces the one
// from a lower layer when the layers are merged.
void put_switch(Json& out, const char* key, const std::optional<bool>& v) {
  if (v) out[key] = *v;
}
// Fields assigned directly in `to_json` are written even when empty; lists passed through here
// appear once they have an element.
void put_nonempty(Json& out, const char* key, const std::vector<std::string>& v) {
  if (!v.empty()) out[key] = v;
}
}  // namespace

Json to_json(const AgenteSettings& v) {
  Json out = Json::object();
  out["perfil"] = v.perfil;
  put_switch(out, "turno", v.turno);
  put_switch(out, "observe", v.observe);
  put_switch(out, "compositor", v.compositor);
  put_switch(out, "control_plane", v.control_plane);
  put_switch(out, "deploy", v.deploy);
  put_switch(out, "unit_restart", v.unit_restart);
  put_switch(out, "identity_bus", v.identity_bus);
  put_switch(out, "network", v.network);
  put_switch(out, "document_write", v.document_write);
  put_switch(out, "root", v.root);
  out["vencimiento"] = v.vencimiento;
  out["sesion"] = v.sesion;
  out["concedido_en"] = detail::unsigned_json(v.concedido_en);
  out["revocado"] = v.revocado;
  out["exigir_firma"] = v.exigir_firma;
  out["autoridades"] = v.autoridades;
  out["concesion_path"] = v.concesion_path;
  if (!v.escritorios.empty()) out["escritorios"] = v.escritorios;
  put_nonempty(out, "unidades", v.unidades);
  put_nonempty(out, "deploy_origenes", v.deploy_origenes);
  put_nonempty(out, "deploy_destinos", v.deploy_destinos);
  put_nonempty(out, "equipos", v.equipos);
  put_nonempty(out, "documentos", v.documentos);
  return out;
}

namespace detail {
Status read(AgenteSettings& out, const Node& node, const Ctx& ctx) {
  using R = AgenteSettings;
  // The functions capture nothing, so the table can be a compile-time constant shared by all
  // calls. In each row the type of the field selects the `read` overload; changing that type needs
  // no edit here as long as an overload for it exists. The array size must match the rows: a 25th
  // row without raising the count fails to compile, while a count raised without a row leaves a
  // blank entry at the end.
  static constexpr std::array<Field<R>, 24> kFields = {{
      {"perfil", [](R& r, const Node& n, const Ctx& c) { return read(r.perfil, n, c); }},
      {"turno", [](R& r, const Node& n, const Ctx& c) { return read(r.turno, n, c); }},
      {"observe", [](R& r, const Node& n, const Ctx& c) { return read(r.observe, n, c); }},
      {"compositor", [](R& r, const Node& n, const Ctx& c) { return read(r.compositor, n, c); }},
      {"control_plane", [](R& r, const Node& n, const Ctx& c) { return read(r.control_plane, n, c); }},
      {"deploy", [](R& r, const Node& n, const Ctx& c) { return read(r.deploy, n, c); }},
      {"unit_restart", [](R& r, const Node& n, const Ctx& c) { return read(r.unit_restart, n, c); }},
      {"identity_bus", [](R& r, const Node& n, const Ctx& c) { return read(r.identity_bus, n, c); }},
      {"network", [](R& r, const Node& n, const Ctx& c) { return read(r.network, n, c); }},
      {"document_write", [](R& r, const Node& n, const Ctx& c) { return read(r.document_write, n, c); }},
      {"root", [](R& r, const Node& n, const Ctx& c) { return read(r.root, n, c); }},
      {"vencimiento", [](R& r, const Node& n, const Ctx& c) { return read(r.vencimiento, n, c); }},
      {"sesion", [](R& r, const Node& n, const Ctx& c) { return read(r.sesion, n, c); }},
      {"concedido_en", [](R& r, const Node& n, const Ctx& c) { return read(r.concedido_en, n, c); }},
      {"revocado", [](R& r, const Node& n, const Ctx& c) { return read(r.revocado, n, c); }},
      {"exigir_firma", [](R& r, const Node& n, const Ctx& c) { return read(r.exigir_firma, n, c); }},
      {"autoridades", [](R& r, const Node& n, const Ctx& c) { return read(r.autoridades, n, c); }},
      {"concesion_path", [](R& r, const Node& n, const Ctx& c) { return read(r.concesion_path, n, c); }},
      {"escritorios", [](R& r, const Node& n, const Ctx& c) { return read(r.escritorios, n, c); }},
      {"unidades", [](R& r, const Node& n, const Ctx& c) { return read(r.unidades, n, c); }},
      {"deploy_origenes", [](R& r, const Node& n, const Ctx& c) { return read(r.deploy_origenes, n, c); }},
      {"deploy_destinos", [](R& r, const Node& n, const Ctx& c) { return read(r.deploy_destinos, n, c); }},
      {"equipos", [](R& r, const Node& n, const Ctx& c) { return read(r.equipos, n, c); }},
      {"documentos", [](R& r, const Node& n, const Ctx& c) { return read(r.documentos, n, c); }},
  }};
  return read_record(out, node, ctx, "struct AgenteSettings", kFields);
}
}  // namespace detail
}  // namespace nuro_config
