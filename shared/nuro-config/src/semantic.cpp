#include "nuro_config/semantic.hpp"

#include "lector.hpp"
#include "trim.hpp"

namespace nuro_config {
std::string_view VozSettings::effective_llamado() const {
  const std::string_view word = detail::trim(llamado);
  return word.empty() ? std::string_view("brovek") : word;
}

Json to_json(const SemanticSettings& v) {
  return Json::object({{"enabled", v.enabled}, {"socket", v.socket}, {"dim", detail::unsigned_json(v.dim)}});
}

Json to_json(const VozSettings& v) {
  return Json::object({{"stt", v.stt},
                       {"tts", v.tts},
                       {"llamado", v.llamado},
                       {"wake", v.wake},
                       {"manos_libres", v.manos_libres}});
}

Json to_json(const CuotaSettings& v) {
  return Json::object(
      {{"certificador_bin", v.certificador_bin}, {"historias", detail::unsigned_json(v.historias)}});
}

namespace detail {
Status read(SemanticSettings& out, const Node& node, const Ctx& ctx) {
  using R = SemanticSettings;
  static constexpr std::array<Field<R>, 3> kFields = {{
      {"enabled", [](R& r, const Node& n, const Ctx& c) { return read(r.enabled, n, c); }},
      {"socket", [](R& r, const Node& n, const Ctx& c) { return read(r.socket, n, c); }},
      {"dim", [](R& r, const Node& n, const Ctx& c) { return read(r.dim, n, c); }},
  }};
  return read_record(out, node, ctx, "struct SemanticSettings", kFields);
}

Status read(VozSettings& out, const Node& node, const Ctx& ctx) {
  using R = VozSettings;
  static constexpr std::array<Field<R>, 5> kFields = {{
      {"stt", [](R& r, const Node& n, const Ctx& c) { return read(r.stt, n, c); }},
      {"tts", [](R& r, const Node& n, const Ctx& c) { return read(r.tts, n, c); }},
      {"llamado", [](R& r, const Node& n, const Ctx& c) { return read(r.llamado, n, c); }},
      {"wake", [](R& r, const Node& n, const Ctx& c) { return read(r.wake, n, c); }},
      {"manos_libres", [](R& r, const Node& n, const Ctx& c) { return read(r.manos_libres, n, c); }},
  }};
  return read_record(out, node, ctx, "struct VozSettings", kFields);
}

Status read(CuotaSettings& out, const Node& node, const Ctx& ctx) {
  using R = CuotaSettings;
  static constexpr std::array<Field<R>, 2> kFields = {{
      {"certificador_bin", [](R& r, const Node& n, const Ctx& c) { return read(r.certificador_bin, n, c); }},
      {"historias", [](R& r, const Node& n, const Ctx& c) { return read(r.historias, n, c); }},
  }};
  return read_record(out, node, ctx, "struct CuotaSettings", kFields);
}
}  // namespace detail
}  // namespace nuro_config
